/*
 * Starts from the table that acts on the state alone and overwrites the slots that need a service,
 * the pill or the login item. Dictation slots go to the coordinator, and key and microphone slots
 * go to the hotkeys and the recorder. Several slots also report back through the state, as a toast
 * or a stored value. The lambdas keep plain pointers to the caller's objects and their own copies
 * of the pill hooks.
 */
#include "quorvel/app/LiveActions.h"

#include "quorvel/core/audio/AudioInputDevices.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/desktop/LoginItem.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/dictation/FileTranscription.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/polish/PolishService.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/VocabStore.h"
#include "quorvel/road/SystemServices.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorvel {
// `parts` ends with this call, but its references do not: the addresses taken here are those of
// the caller's objects, so the lambdas may keep them.
EngineActions liveActions(LiveActionParts parts) {
    AppState* state = &parts.state;
    SystemServices* services = &parts.services;
    DictationCoordinator& dictation = services->dictation();
    dictation.setState(state);
    dictation.installDebugInjectionIfEnabled();

    // A slot assigned below replaces this one outright, so it has to make any state change itself,
    // as the pill slots do.
    EngineActions a = EngineActions::onState(parts.state, &services->pasteboard());
    DictationCoordinator* coordinator = &dictation;
    a.startDictation = [coordinator](TakeId take) { coordinator->start(take); };
    a.lockDictation = [] {}; // the pill and the hotkeys hold the lock themselves
    a.finishDictation = [coordinator] { coordinator->finish(); };
    a.cancelDictation = [coordinator] { coordinator->cancel(); };
    a.undoDictation = [coordinator] { coordinator->undo(); };
    a.discardDictation = [coordinator] { coordinator->discardHeld(); };

    // The new name comes from the argument and the other two values are read at the call, so
    // changing one key keeps the other as currently set.
    a.setPushToTalkKey = [state, services](const QString& name) {
        services->applyHotkeyConfig(name, state->lockKey(), state->lockKeyEnabled());
        state->showToast(u"Push-to-talk key set to "_s + name);
    };
    a.setLockKey = [state, services](const QString& name) {
        services->applyHotkeyConfig(state->pushToTalkKey(), name, state->lockKeyEnabled());
        state->showToast(u"Lock key set to "_s + name);
    };
    a.setLockEnabled = [services](bool on) { services->hotkeys().setLockEnabled(on); };
    // The devices are listed anew at each call, because the setting holds a name while the
    // recorder wants an id.
    a.setMicrophone = [services, devices = &parts.inputDevices](const QString& name) {
        services->recorder().setInputDevice(AudioInputDevices::idForName(devices->list(), name));
    };
    a.setPillVisibility = [state, pill = parts.pill](bool on) {
        state->setPillVisible(on);
        if (on && pill.showAtRest) pill.showAtRest();
        if (!on && pill.resetAndHide) pill.resetAndHide();
    };
    a.setPillRestHidden = [state, pill = parts.pill](bool hidden) {
        state->setPillRestHidden(hidden);
        if (pill.setRestHidden) pill.setRestHidden(hidden);
    };

    // The coordinator reads the sounds setting at each cue; lowering follows its setting at once, also
    // during a take.
    a.setSounds = [](bool) {};
    a.setLowerMusic = [coordinator](bool on) { coordinator->setLowerMusic(on); };

    // The manifest is loaded again first, so the tier is checked against the current one. If the
    // polish service refuses the tier, `||` stops there and the state keeps its old one.
    a.makePolishModelActive = [state, services](const QString& tierID) {
        PolishService& polish = services->polish();
        polish.setManifest(TierManifest::load());
        if (!polish.setActiveTier(tierID) || !state->setActiveTier(tierID)) {
            state->showToast(u"That model isn't available yet"_s);
            return;
        }
        // Set before the warm-up starts, so that even an immediate callback finds its own id to
        // clear. With A then B activated, A's callback sees B and leaves it.
        state->setActivatingTierID(tierID);
        polish.warmActiveTier([state = QPointer<AppState>(state), tierID] {
            // A later activation keeps its own marker.
            if (state && state->activatingTierID() == tierID) state->setActivatingTierID(std::nullopt);
        });
    };
    // Turning polish off unloads its model; turning it on loads nothing here.
    a.setPolishEnabled = [state, services](bool on) {
        if (!on) services->polish().unload();
        state->showToast(on ? u"Polish is back on"_s : u"Polish off, raw transcription only"_s);
    };
    a.transcribeFile = [services](const std::optional<QUrl>& file) {
        services->fileTranscription().transcribe(file);
    };
    auto refreshVocabulary = [state, services](const QString& toast) {
        services->refreshVocabulary();
        state->showToast(toast);
    };
    a.addVocabulary = [refreshVocabulary](const QString&) { refreshVocabulary(u"Added to vocabulary"_s); };
    a.removeVocabulary = [refreshVocabulary](const QUuid&) { refreshVocabulary(u"Removed"_s); };
    a.starVocabulary = [](const QUuid&) {}; // the order of the words changes nothing the pipeline reads

    a.setLaunchAtLogin = [state, item = &parts.loginItem](bool on) {
        const bool changed = item->setEnabled(on);
        // The entry on disk decides what the switch shows, after a failure too.
        state->setLaunchAtLogin(item->isEnabled());
        // If switching on fails and no entry exists, the switch falls back to off and this toast
        // says why.
        if (!changed) state->showToast(u"Couldn't change login item, check Settings"_s);
    };
    return a;
}

} // namespace quorvel
