/*
 * Builds the pane's rows once, then keeps them in step with the application state. A switch or
 * menu choice writes its value to the state and then calls the matching action; the way back is
 * settingsChanged, which runs refresh() to load the controls from the state. A key takes a longer
 * path: "Change…" starts the row's recorder, whose listening signal swaps the key cap for the
 * listening chip, and the captured name goes to a callback that stores it. The recorders must be
 * in their key controls before the rows are built, and the controls must exist before refresh()
 * runs.
 */
#include "DictationPane.h"

#include "ChoiceChip.h"
#include "ListeningKbdChip.h"
#include "quorvel/core/audio/AudioInputWatch.h"
#include "quorvel/core/desktop/KeyRecorder.h"
#include "quorvel/core/desktop/QtLocalKeyMonitor.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/SelChip.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {

// The lock row's hint: one wrapping line whose middle run (the push-to-talk key's name) is bold. The
// name is laid out as text, never read as markup.
class LockHint : public QWidget {
public:
    explicit LockHint(QWidget* parent = nullptr) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The three pieces are kept apart because laidOut() finds the bold run from their lengths.
    // Another name can change the number of lines, so the layout is told to ask for the height
    // again, besides the repaint.
    void setKey(const QString& key) {
        before_ = u"Tap the lock key mid-dictation to go hands-free \u00B7 tap "_s;
        key_ = key;
        after_ = u" again to finish"_s;
        setAccessibleName(text());
        updateGeometry();
        update();
    }
    QString text() const { return before_ + key_ + after_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(laidOut(width).second)); }
    // The width is the whole sentence on a single line, measured in the regular weight. The height
    // is that of a block 400 wide, a nominal width, since the real one is settled through
    // heightForWidth().
    QSize sizeHint() const override {
        return {int(std::ceil(textSize(font(FontWeight::regular), text()).width())), heightForWidth(400)};
    }
    // A width of 40 lets a narrow row squeeze the hint into more lines. Before the widget has a
    // width, the height is again worked out for 400.
    QSize minimumSizeHint() const override { return {40, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Theme::muted);
        laidOut(width()).first->draw(&painter, QPointF(0, 0));
    }

private:
    static QFont font(FontWeight weight) { return Fonts::font(FontFamily::interface, 11.5, weight, 0.2); }

    // The laid-out text for `width` and its height.
    std::pair<std::unique_ptr<QTextLayout>, qreal> laidOut(int width) const {
        // A new layout is made for each measurement and each paint, so the height reported and the
        // lines drawn come from the same steps. The caller owns it through the returned pair.
        auto layout = std::make_unique<QTextLayout>(text(), font(FontWeight::regular));
        QTextCharFormat bold;
        bold.setFont(font(FontWeight::bold));
        // Start and length count UTF-16 units, as QString::size() does. The leading text is 54
        // units long, so for a key named "F5" the bold run starts at 54 and covers 2.
        layout->setFormats({{int(before_.size()), int(key_.size()), bold}});
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // The width is kept at 1 or more for a widget not yet laid out. Each line is placed
            // below the heights of those before it, so the final y is the total height.
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return {std::move(layout), y};
    }

    QString before_, key_, after_;
};

namespace {

QFont rowTitleFont() {
    return Fonts::font(FontFamily::interface, 13.5, FontWeight::semibold, 0.2);
}

// The lock row's own frame: padded as a settings row, with the row divider along its bottom.
class DividedRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, height() - 1.5, width(), 1.5), Theme::line);
    }
};

QHBoxLayout* rowOf(QWidget* owner, qreal spacing) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(spacing));
    return row;
}

} // namespace

DictationPane::DictationPane(const PaneServices& services, QWidget* parent)
    : QWidget(parent), services_(services),
      pttRecorder_(new KeyRecorder(std::make_unique<QtLocalKeyMonitor>(), this)),
      lockRecorder_(new KeyRecorder(std::make_unique<QtLocalKeyMonitor>(), this)) {
    AppState& state = services_.state;
    // keyControl() connects to the recorder it finds in the control, so both are filled in before
    // any row is built.
    ptt_.recorder = pttRecorder_;
    lock_.recorder = lockRecorder_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(u"Dictation"_s, u"The core loop: hold the key, talk, release."_s));

    auto* keys = new ToyCard();
    keys->body()->addWidget(new SettingsRow(u"Push-to-talk key"_s,
                                            u"Hold it down, talk, let go. That's the whole loop."_s, false,
                                            keyControl(ptt_, u"Change push-to-talk key"_s)));
    keys->body()->addWidget(lockRow());
    // The list is asked for through this callback, so it reads the watch's devices at that time
    // instead of a copy from construction. With no watch the list passed on is empty, which yields
    // the "System default" entry.
    microphone_ = new ChoiceChip(state.microphone(), [this] {
        return microphoneOptions(services_.microphones ? services_.microphones->devices()
                                                       : std::vector<AudioInputDevice>{});
    });
    microphone_->setAccessibleName(u"Microphone"_s);
    connect(microphone_, &ChoiceChip::chosen, this, [this](const QString& name) {
        services_.state.setMicrophone(name);
        services_.state.actions().setMicrophone(name);
    });
    keys->body()->addWidget(
        new SettingsRow(u"Microphone"_s, u"Auto-switches when you plug in headphones"_s, true, microphone_));
    column->addWidget(keys);

    auto* switches = new ToyCard();
    pill_ = toggle(state.pillVisible(), [this](bool on) {
        services_.state.setPillVisible(on);
        services_.state.actions().setPillVisibility(on);
    });
    sounds_ = toggle(state.soundsEnabled(), [this](bool on) {
        services_.state.setSoundsEnabled(on);
        services_.state.actions().setSounds(on);
    });
    lowerMusic_ = toggle(state.lowerMusic(), [this](bool on) {
        services_.state.setLowerMusic(on);
        services_.state.actions().setLowerMusic(on);
    });
    switches->body()->addWidget(new SettingsRow(u"Show the pill while dictating"_s,
                                                u"The little status capsule at the bottom of the screen"_s,
                                                false, pill_));
    switches->body()->addWidget(
        new SettingsRow(u"Sounds"_s, u"Soft tick on start, pop on insert"_s, false, sounds_));
    switches->body()->addWidget(new SettingsRow(
        u"Lower music while talking"_s, u"Playback volume dips while you dictate"_s, true, lowerMusic_));
    column->addWidget(switches);
    column->addStretch(1);

    // Connected once all the controls exist, because refresh() uses them without null checks.
    connect(&state, &AppState::settingsChanged, this, &DictationPane::refresh);
    if (AudioInputWatch* microphones = services_.microphones) {
        // Connected before the devices are refreshed below, so that a change signalled during that
        // call reaches the chip.
        connect(microphones, &AudioInputWatch::devicesChanged, microphone_, &ChoiceChip::optionsChanged);
        microphones->refresh();
    }
    refresh();
}

DictationPane::~DictationPane() = default;

QString DictationPane::systemDefault() {
    return u"System default"_s;
}

QStringList DictationPane::microphoneOptions(const std::vector<AudioInputDevice>& devices) {
    QStringList names;
    for (const AudioInputDevice& device : devices)
        names << device.name;
    if (names.isEmpty()) names << systemDefault();
    return names;
}

// Fills in the control's key cap, listening chip and "Change…" chip; its recorder must be set
// already. `leading`, when given, stands before them inside the same fixed-size group.
QWidget* DictationPane::keyControl(KeyControl& control, const QString& changeName, QWidget* leading) {
    auto* group = new QWidget();
    QHBoxLayout* row = rowOf(group, Theme::s8);
    // Exactly as wide as its parts: a key cap giving way to the wider listening chip moves nothing else.
    row->setSizeConstraint(QLayout::SetFixedSize);
    if (leading) row->addWidget(leading, 0, Qt::AlignVCenter);
    control.chip = new KbdChip(QString());
    control.listening = new ListeningKbdChip();
    control.change = new SelChip(u"Change\u2026"_s);
    control.change->setAccessibleName(changeName);
    row->addWidget(control.chip, 0, Qt::AlignVCenter);
    row->addWidget(control.listening, 0, Qt::AlignVCenter);
    row->addWidget(control.change, 0, Qt::AlignVCenter);
    control.listening->hide();
    // Room on the leading side for the breathing chip, which grows past its own frame about its centre
    // (a group clips what its children draw outside it).
    row->setContentsMargins(
        int(std::ceil(control.listening->sizeHint().width() * (ListeningKbdChip::pulseScale - 1) / 2)), 0, 0,
        0);
    // The handlers keep this pointer after the call returns. That holds because the control is a
    // member of the pane, and the connections end with the pane, their context object.
    KeyControl* c = &control;
    const bool isPushToTalk = &control == &ptt_;
    // `state` is a local reference, but capturing it by reference binds the object it refers to,
    // so the stored callback stays usable after this handler returns, for as long as the state
    // lives.
    connect(control.change, &QAbstractButton::clicked, this, [this, c, isPushToTalk] {
        AppState& state = services_.state;
        if (isPushToTalk) {
            startRecording(*c, [&state](const QString& name) {
                state.setPushToTalkKey(name);
                state.actions().setPushToTalkKey(name);
            });
        } else {
            startRecording(*c, [&state](const QString& name) {
                state.setLockKey(name);
                state.actions().setLockKey(name);
            });
        }
    });
    connect(control.recorder, &KeyRecorder::listeningChanged, this, [c] {
        // The one going away first: showing a widget lays its group out at once, and with both shown
        // the group would keep the room of both.
        const bool listening = c->recorder->listening();
        (listening ? static_cast<QWidget*>(c->chip) : c->listening)->hide();
        (listening ? static_cast<QWidget*>(c->listening) : c->chip)->show();
    });
    connect(control.recorder, &KeyRecorder::refused, this,
            [this] { services_.state.showToast(u"Escape cancels dictation: choose another key"_s); });
    return group;
}

void DictationPane::startRecording(KeyControl& control, std::function<void(const QString&)> store) {
    // A second "Change…" while listening keeps the first capture in force (the recorder ignores it).
    control.recorder->begin(std::move(store));
}

QWidget* DictationPane::lockRow() {
    using namespace Theme::Metrics;
    auto* row = new DividedRow();
    QHBoxLayout* line = rowOf(row, srowGap);
    line->setContentsMargins(0, int(srowPadV), 0, int(srowPadV));
    auto* texts = new QWidget();
    auto* stack = new QVBoxLayout(texts);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(int(srowSubGap));
    stack->addWidget(new KitLabel(u"Lock while dictating"_s, rowTitleFont(), Theme::ink, true));
    lockHint_ = new LockHint();
    stack->addWidget(lockHint_);
    // The texts take all the spare width, while the key control keeps its fixed size; a narrow
    // pane therefore wraps the hint instead of squeezing the keys.
    line->addWidget(texts, 1, Qt::AlignVCenter);
    line->addSpacing(int(Theme::s8));
    lockToggle_ = toggle(services_.state.lockKeyEnabled(), [this](bool on) {
        services_.state.setLockKeyEnabled(on);
        services_.state.actions().setLockEnabled(on);
    });
    lockToggle_->setAccessibleName(u"Lock while dictating"_s);
    line->addWidget(keyControl(lock_, u"Change lock key"_s, lockToggle_), 0, Qt::AlignVCenter);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return row;
}

QVToggle* DictationPane::toggle(bool on, std::function<void(bool)> changed) {
    auto* t = new QVToggle(on);
    // The pane is the context object, so the handler, which uses the pane's state, is disconnected
    // when the pane goes.
    connect(t, &QVToggle::onChange, this, std::move(changed));
    return t;
}

// Loads everything rather than the one setting that changed, as nothing passed in here tells which
// it was.
void DictationPane::refresh() {
    const AppState& state = services_.state;
    ptt_.chip->setText(state.pushToTalkKey());
    lock_.chip->setText(state.lockKey());
    // The hint names the key that finishes a locked take, so it follows the push-to-talk setting
    // and not the lock key's.
    lockHint_->setKey(state.pushToTalkKey());
    microphone_->setValue(state.microphone());
    lockToggle_->setOn(state.lockKeyEnabled());
    pill_->setOn(state.pillVisible());
    sounds_->setOn(state.soundsEnabled());
    lowerMusic_->setOn(state.lowerMusic());
}

} // namespace quorvel
