/*
 * Turns a TrailingSpec into a row of child widgets and keeps them in step with later specs.
 * apply() compares the new spec with the stored one: if only the progress figures moved, the
 * existing bar is adjusted, otherwise rebuild() empties the row and fills it again for the spec's
 * kind. The stored spec is the base of that comparison and also what rebuild() draws from, so it
 * is replaced between the two steps. Button clicks run the actions handed to the constructor.
 */
#include "TrailingControl.h"

#include "LayoutItems.h"
#include "ModelRowParts.h"
#include "PaneText.h"
#include "quorvel/kit/DownloadBar.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

constexpr int shadowRoom = ModelRow::overhang;

// The same control with other figures: only the bar's fraction and caption differ.
bool sameShape(const TrailingSpec& a, const TrailingSpec& b) {
    // Blanks those figures in two copies and leaves the rest to TrailingSpec's own comparison.
    // Progress at 0.25 and at 0.5 match whatever their captions, while two failures with different
    // messages do not, so a new message is built anew.
    TrailingSpec x = a, y = b;
    x.fraction = y.fraction = 0;
    if (a.kind == TrailingSpec::Kind::progress) x.text = y.text = QString();
    return x == y;
}

} // namespace

TrailingControl::TrailingControl(const QString& modelName, Actions actions, QWidget* parent)
    : QWidget(parent), modelName_(modelName), actions_(std::move(actions)), row_(new QHBoxLayout(this)) {
    // Room for what a button draws outside itself (its hard shadow, the keyboard-focus ring), which
    // this widget would otherwise cut off.
    row_->setContentsMargins(0, shadowRoom, shadowRoom, shadowRoom);
    row_->setSpacing(int(Theme::s8));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void TrailingControl::apply(const TrailingSpec& spec) {
    // Has to be worked out before spec_ is overwritten. built_ forces the first build even when
    // the first spec equals the default one spec_ starts with.
    const bool rebuildNeeded = !built_ || !sameShape(spec, spec_);
    spec_ = spec;
    if (rebuildNeeded) return rebuild();
    // Null for the kinds without a bar, where an equal shape leaves nothing to change.
    if (bar_) {
        bar_->setFraction(spec_.fraction);
        bar_->setCaption(spec_.text);
    }
}

QAbstractButton* TrailingControl::button(const QString& text, const QString& spoken, int kind,
                                         const std::function<void()>& action) {
    auto* b = new ToyButton(text, ToyButtonKind(kind));
    b->setAccessibleName(spoken);
    // The lambda holds its own copy of the action, and with this control as context the connection
    // ends when the control is destroyed.
    connect(b, &QAbstractButton::clicked, this, [action] {
        if (action) action();
    });
    row_->addWidget(b, 0, Qt::AlignVCenter);
    return b;
}

void TrailingControl::rebuild() {
    built_ = true;
    // Cleared before the old items go, so that bar() does not hand out the bar of an earlier spec.
    bar_ = nullptr;
    discardItems(*row_);
    using Kind = TrailingSpec::Kind;
    using Tag = TrailingSpec::Tag;
    switch (spec_.kind) {
    case Kind::progress:
        bar_ = new DownloadBar(spec_.fraction, spec_.text);
        row_->addWidget(bar_, 0, Qt::AlignVCenter);
        break;
    case Kind::failed: {
        // A message from outside: plain text on one line, the whole of it for the pointer.
        auto* message =
            new PaneText(spec_.text, Fonts::font(FontFamily::mono, 9.5, FontWeight::bold), Theme::bad, 1);
        message->setToolTip(spec_.text);
        message->setMinimumWidth(40);
        row_->addWidget(message, 1, Qt::AlignVCenter);
        button(u"Retry"_s, u"Retry "_s + modelName_, int(ToyButtonKind::lite), actions_.download);
        break;
    }
    case Kind::installed:
        // The update offer does not depend on the tag, so "Update" can stand in front of one; the
        // tag has a single value, so at most one of the three branches after it runs.
        if (spec_.offerUpdate)
            button(u"Update"_s, u"Update "_s + modelName_, int(ToyButtonKind::yellow), actions_.update);
        if (spec_.tag == Tag::warming) row_->addWidget(new WarmingTag, 0, Qt::AlignVCenter);
        if (spec_.tag == Tag::active) row_->addWidget(new ActiveTag(u"ACTIVE"_s), 0, Qt::AlignVCenter);
        if (spec_.tag == Tag::makeActive) {
            QAbstractButton* make = button(u"Make active"_s, u"Make "_s + modelName_ + u" active"_s,
                                           int(ToyButtonKind::lite), actions_.makeActive);
            make->setEnabled(spec_.makeActiveEnabled);
            // The button has no disabled look of its own.
            if (auto* effect = qobject_cast<KitEffect*>(make->graphicsEffect()))
                effect->setOpacity(spec_.makeActiveEnabled ? 1 : 0.55);
        }
        break;
    case Kind::update:
        button(u"Update"_s, u"Update "_s + modelName_, int(ToyButtonKind::yellow), actions_.update);
        break;
    case Kind::upToDate:
        row_->addWidget(new PaneText(u"Up to date"_s,
                                     Fonts::font(FontFamily::interface, 11.5, FontWeight::regular, 0.2),
                                     Theme::muted),
                        0, Qt::AlignVCenter);
        break;
    case Kind::download:
        button(u"Download"_s, u"Download "_s + modelName_, int(ToyButtonKind::primary), actions_.download);
        break;
    }
    showItems(*row_);
    // Under the Maximum policy the size hint is the widest the control may get, so the parent
    // layout has to ask for it again.
    updateGeometry();
}

} // namespace quorvel
