/*
 * Lays out two cards of controls on one AppState and keeps both sides in step. A user's change
 * goes from the control's onChange or chosen signal to the state's setter, and for the controls of
 * the first card on to the action table. When the state emits settingsChanged, refresh() puts the
 * current values back into the controls. The static functions translate between enum values and
 * segment positions, so labels, indexes and values have to be changed together.
 */
#include "AdvancedPane.h"

#include "ChoiceChip.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/SegControl.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {

// Keeps a reference to the state, which must outlive the pane. The control pointers have no
// initial value, so refresh() is connected only at the end, once each one it uses has been
// created.
AdvancedPane::AdvancedPane(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(u"Advanced"_s, u"The expert drawer."_s));

    insert_ = new SegControl(insertSegments(), insertIndex(state.insertMethod()));
    connect(insert_, &SegControl::onChange, this, [this](int index) {
        const InsertMethod method = insertMethodAt(index);
        // The setting is written first, so an action that looks at the state finds the new value
        // there.
        state_.setInsertMethod(method);
        state_.actions().setInsertMethod(method);
    });
    login_ = new QVToggle(state.launchAtLogin());
    connect(login_, &QVToggle::onChange, this, [this](bool on) {
        state_.setLaunchAtLogin(on);
        state_.actions().setLaunchAtLogin(on);
    });
    taskbar_ = new QVToggle(state.showDockIcon());
    connect(taskbar_, &QVToggle::onChange, this, [this](bool on) {
        state_.setShowDockIcon(on);
        state_.actions().setShowDockIcon(on);
    });
    language_ = new ChoiceChip(state.appLanguage(), [] { return languages(); });
    language_->setAccessibleName(u"App language"_s);
    // The chip does not change its own value on a pick; its text and check move when refresh()
    // hands it the state's language. Picking the current language again also runs both calls.
    connect(language_, &ChoiceChip::chosen, this, [this](const QString& language) {
        state_.setAppLanguage(language);
        state_.actions().setAppLanguage(language);
    });
    auto* insertion = new ToyCard();
    insertion->body()->addWidget(new SettingsRow(
        u"Insert method"_s, u"Paste is instant; Type works in stubborn apps"_s, false, insert_));
    insertion->body()->addWidget(new SettingsRow(u"Launch at login"_s, std::nullopt, false, login_));
    insertion->body()->addWidget(
        new SettingsRow(u"Show app in taskbar"_s, u"Off = lives in the tray only"_s, false, taskbar_));
    // The flag before the control is true for the last row of each card, so a row added below this
    // one has to take it over.
    insertion->body()->addWidget(new SettingsRow(u"App language"_s, std::nullopt, true, language_));
    column->addWidget(insertion);

    // Neither recording setting calls an action: the next take's archiving reads them.
    save_ = new QVToggle(state.saveRecordings());
    connect(save_, &QVToggle::onChange, this, [this](bool on) { state_.setSaveRecordings(on); });
    retention_ = new SegControl(retentionSegments(), retentionIndex(state.recordingRetention()));
    connect(retention_, &SegControl::onChange, this,
            [this](int index) { state_.setRecordingRetention(retentionAt(index)); });
    folder_ = new ArrowChip(u"Open"_s, u"\u25B8"_s);
    folder_->setAccessibleName(u"Open recordings folder"_s);
    connect(folder_, &QAbstractButton::clicked, this, [this] { openRecordingsFolder(state_); });
    auto* recordings = new ToyCard();
    recordings->body()->addWidget(new SettingsRow(
        u"Save recordings"_s, u"Keep a 16 kHz WAV of each take (faithful to what the model hears)"_s, false,
        save_));
    recordings->body()->addWidget(new SettingsRow(u"Keep recordings for"_s, std::nullopt, false, retention_));
    recordings->body()->addWidget(new SettingsRow(
        u"Recordings folder"_s, u"Each take + a log of which app/settings/output"_s, true, folder_));
    column->addWidget(recordings);
    // Takes up the spare height, so the cards stay at the top in a tall window.
    column->addStretch(1);

    connect(&state_, &AppState::settingsChanged, this, &AdvancedPane::refresh);
}

QStringList AdvancedPane::insertSegments() {
    return {u"Paste"_s, u"Type"_s};
}

int AdvancedPane::insertIndex(InsertMethod method) {
    return method == InsertMethod::paste ? 0 : 1;
}

// Undoes insertIndex(): paste gives 0 and 0 gives paste. Any other index, even -1, means type.
InsertMethod AdvancedPane::insertMethodAt(int index) {
    return index == 0 ? InsertMethod::paste : InsertMethod::type;
}

QStringList AdvancedPane::retentionSegments() {
    return {u"Week"_s, u"Month"_s, u"Forever"_s};
}

// Without a default label, a compiler that checks switches can point out an enumerator added
// later. Forever leaves the switch and gets 2, the last segment.
int AdvancedPane::retentionIndex(RecordingRetention retention) {
    switch (retention) {
    case RecordingRetention::week:
        return 0;
    case RecordingRetention::month:
        return 1;
    case RecordingRetention::forever:
        break;
    }
    return 2;
}

// Undoes retentionIndex(): month gives 1 and 1 gives month. An index other than 0 or 1 means
// forever, the choice that sets no limit of a week or a month.
RecordingRetention AdvancedPane::retentionAt(int index) {
    return index == 0   ? RecordingRetention::week
           : index == 1 ? RecordingRetention::month
                        : RecordingRetention::forever;
}

// These names are themselves the values handed to the setting and compared with it for the menu's
// check, so a changed spelling would no longer match a language stored earlier.
QStringList AdvancedPane::languages() {
    return {u"English"_s, u"Svenska"_s, u"Deutsch"_s, u"Fran\u00E7ais"_s, u"Espa\u00F1ol"_s};
}

void AdvancedPane::openRecordingsFolder(AppState& state) {
    // The path opened is the one ensure() returns, and it runs first so that the desktop is not
    // sent to a folder still to be made.
    const QString folder = RecordingStore::ensure(state.recordings().recordingsFolder());
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Sets all six controls whichever setting changed, since the signal's handler takes no hint of
// which one it was. The folder button shows no setting and is left out.
void AdvancedPane::refresh() {
    insert_->setSelection(insertIndex(state_.insertMethod()));
    login_->setOn(state_.launchAtLogin());
    taskbar_->setOn(state_.showDockIcon());
    language_->setValue(state_.appLanguage());
    save_->setOn(state_.saveRecordings());
    retention_->setSelection(retentionIndex(state_.recordingRetention()));
}

} // namespace quorvel
