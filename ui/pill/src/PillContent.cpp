// What the capsule holds in each state.
#include "LiveEqualizer.h"
#include "PillControls.h"
#include "PillGlyphs.h"
#include "PillView.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>

namespace quorvel {
namespace {

constexpr QSizeF glyphSize{15, 15};
// Between glyph and label in stt, polish and paste.
constexpr int processingGap = 7;
// With the glyph and the gap, a short label makes a group of 15 + 7 + 52 = 74, which the stretches
// on both sides centre in the capsule.
constexpr int labelWidth = 52;

// The layout installs itself on `content`, so widgets added to it become children of `content` and
// are deleted with it. The content must not have a layout yet.
QHBoxLayout* row(QWidget* content, int spacing, int left, int right) {
    auto* layout = new QHBoxLayout(content);
    layout->setSpacing(spacing);
    layout->setContentsMargins(left, 0, right, 0);
    return layout;
}

// Has no parent: whoever receives the content must take it over. `name` is read as Latin-1.
QWidget* newContent(const char* name) {
    auto* content = new QWidget();
    content->setObjectName(QString::fromLatin1(name));
    return content;
}

// The processing label: "Inter" 10 regular, leading-aligned in a box 52 wide, or as wide as the text
// where it is longer ("warming up…" is): cut short, it would lose a word.
KitLabel* smallLabel(const QString& text, const QColor& color) {
    auto* label = new KitLabel(text, Fonts::font(FontFamily::interface, 10, FontWeight::regular), color);
    label->setObjectName(QStringLiteral("label"));
    // The Fixed policy holds the label to its size hint and this minimum raises a smaller one: a
    // text 30 wide takes 52, one 70 wide takes 70. Labels that fit in 52 therefore all get the
    // same box, and the row does not shift between them.
    label->setMinimumWidth(labelWidth);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return label;
}

} // namespace

// The row offered on hover. Dictating from here starts locked, which takes the controller straight
// to the lock state without passing through rec.
QWidget* PillView::promptContent() {
    QWidget* content = newContent("prompt");
    QHBoxLayout* layout = row(content, 0, 9, 13);
    auto* dictate = new DictateButton([this] { controller_.startRecording(true); });
    dictate->setObjectName(QStringLiteral("dictate"));
    auto* hide = new HidePillText([this] {
        // The setting first: the pill then returns to rest already hidden and never shows the
        // translucent resting capsule on the way.
        if (controller_.engine().setPillRestHidden) controller_.engine().setPillRestHidden(true);
        // Runs even when the setting's slot is empty; the click then just brings the pill back to
        // rest.
        controller_.reset();
    });
    hide->setObjectName(QStringLiteral("hidePill"));
    layout->addWidget(dictate, 0, Qt::AlignVCenter);
    layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(hide, 0, Qt::AlignVCenter);
    return content;
}

// One builder for both recording states: they share the equalizer between two equal stretches and
// differ in what stands at the ends, a dot for rec, a stop button and a padlock for lock.
QWidget* PillView::recContent(bool locked) {
    QWidget* content = newContent(locked ? "lock" : "rec");
    QHBoxLayout* layout = row(content, 0, 6, 6);
    if (locked) {
        layout->addSpacing(6);
        // Ends the take by cancelling it, so the pill goes on to the cancel state with its undo
        // offer and not to stt.
        auto* stop = new LockStopButton([this] { controller_.cancelRecording(); });
        stop->setObjectName(QStringLiteral("stop"));
        layout->addWidget(stop, 0, Qt::AlignVCenter);
    } else {
        layout->addSpacing(7);
        layout->addWidget(new RecordingDot(QSizeF(5.5, 5.5)), 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    // The content owns the equalizer; equalizer_ only points to the one built last, so each call
    // redirects it to the new row.
    equalizer_ = new LiveEqualizer(7, 4.2, 3, 2, 16);
    equalizer_->setObjectName(QStringLiteral("equalizer"));
    // A new equalizer starts at 0; giving it the present level at once makes the bars rise without
    // waiting for the next level report.
    equalizer_->setLevel(audio_.level());
    layout->addWidget(equalizer_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (locked) {
        layout->addWidget(new PadlockIcon(QSizeF(18, 18)), 0, Qt::AlignVCenter);
        layout->addSpacing(6);
    } else {
        layout->addSpacing(7); // the invisible box that balances the dot
    }
    return content;
}

// `pen` chooses between the stt row with its wiggling pen and the polish row with its pulsing
// chip; the rest of the layout is common to both.
QWidget* PillView::processingContent(bool pen, const QString& label) {
    QWidget* content = newContent(pen ? "stt" : "polish");
    QHBoxLayout* layout = row(content, processingGap, 0, 0);
    layout->addStretch(1);
    if (pen)
        layout->addWidget(new WiggleIcon(PillGlyphs::paintMiniPen, glyphSize), 0, Qt::AlignVCenter);
    else
        layout->addWidget(new PulseIcon(PillGlyphs::paintMiniChip, glyphSize), 0, Qt::AlignVCenter);
    KitLabel* text = smallLabel(label, Theme::muted);
    // Warming and polishing share the polish state, so a switch between them changes the
    // controller's warming flag but reports no new state. Keeping the label lets its text follow
    // without a rebuilt row.
    if (!pen) polishText_ = text;
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return content;
}

QWidget* PillView::pasteContent() {
    QWidget* content = newContent("paste");
    QHBoxLayout* layout = row(content, processingGap, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new MiniChipIcon(glyphSize), 0, Qt::AlignVCenter);
    layout->addWidget(smallLabel(QStringLiteral("done"), Theme::ok), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return content;
}

QWidget* PillView::cancelContent() {
    QWidget* content = newContent("cancel");
    QHBoxLayout* layout = row(content, 8, 12, 12);
    auto* canceled =
        new KitLabel(QStringLiteral("canceled"),
                     Fonts::font(FontFamily::interface, 11, FontWeight::semibold, 0.2), Theme::bad);
    layout->addWidget(canceled, 0, Qt::AlignVCenter);
    layout->addSpacerItem(new QSpacerItem(6, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Undo sends the take on to stt, while dismiss discards it and returns to rest. The controller
    // ignores both once the state is no longer cancel, for instance after the offer has expired.
    auto* undo = new PillChipButton(QStringLiteral("undo"), true, [this] { controller_.undoCancel(); });
    undo->setObjectName(QStringLiteral("undo"));
    auto* dismiss = new PillChipButton(QStringLiteral("✕"), false, [this] { controller_.dismissCancel(); });
    dismiss->setObjectName(QStringLiteral("dismiss"));
    // Read by its label, the mark would be spoken as a multiplication sign.
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    layout->addWidget(undo, 0, Qt::AlignVCenter);
    layout->addWidget(dismiss, 0, Qt::AlignVCenter);
    return content;
}

} // namespace quorvel
