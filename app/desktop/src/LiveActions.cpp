#include "quorvel/app/LiveActions.h"

#include "quorvel/core/AppState.h"
#include "quorvel/core/AudioInputDevices.h"
#include "quorvel/core/AudioRecorder.h"
#include "quorvel/core/DictationCoordinator.h"
#include "quorvel/core/HotkeyManager.h"
#include "quorvel/core/LoginItem.h"
#include "quorvel/core/PolishService.h"
#include "quorvel/core/TierManifest.h"
#include "quorvel/core/VocabStore.h"
#include "quorvel/road/SystemServices.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

QuorvelPipeline pipelineWithVocabulary() {
    std::vector<std::string> words;
    for (const VocabRow& row : VocabStore::shared().rows())
        words.push_back(row.word.toStdString());
    return QuorvelPipeline(std::move(words));
}

} // namespace

EngineActions liveActions(LiveActionParts parts) {
    AppState* state = &parts.state;
    SystemServices* services = &parts.services;
    DictationCoordinator& dictation = services->dictation();
    dictation.setState(state);
    dictation.installDebugInjectionIfEnabled();

    EngineActions a = EngineActions::mock(parts.state, &services->pasteboard());
    DictationCoordinator* coordinator = &dictation;
    a.startDictation = [coordinator](TakeId take) { coordinator->start(take); };
    a.lockDictation = [] {}; // the pill and the hotkeys hold the lock themselves
    a.finishDictation = [coordinator] { coordinator->finish(); };
    a.cancelDictation = [coordinator] { coordinator->cancel(); };
    a.undoDictation = [coordinator] { coordinator->undo(); };
    a.discardDictation = [coordinator] { coordinator->discardHeld(); };

    // Neither has a service behind it yet: say so rather than claim a success.
    a.retryTranscription = [state](const QUuid&) { state->showToast(u"Retrying isn't available yet"_s); };
    a.extractAudio = [state](const QUuid&) { state->showToast(u"Extracting audio isn't available yet"_s); };
    a.deleteEntry = [state](const QUuid& id) {
        state->sessions().deleteEntry(id);
        state->showToast(u"Deleted"_s);
    };
    // Everything goes (history, transcripts, the recording archive) before the toast says so.
    a.deleteAllData = [state] {
        state->deleteAllData();
        state->showToast(u"Deleted everything"_s);
    };

    a.setPushToTalkKey = [state, services](const QString& name) {
        services->applyHotkeyConfig(name, state->lockKey(), state->lockKeyEnabled());
        state->showToast(u"Push-to-talk key set to "_s + name);
    };
    a.setLockKey = [state, services](const QString& name) {
        services->applyHotkeyConfig(state->pushToTalkKey(), name, state->lockKeyEnabled());
        state->showToast(u"Lock key set to "_s + name);
    };
    a.setLockEnabled = [services](bool on) { services->hotkeys().setLockEnabled(on); };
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

    a.makePolishModelActive = [state, services](const QString& tierID) {
        PolishService& polish = services->polish();
        polish.setManifest(TierManifest::load());
        if (!polish.setActiveTier(tierID)) {
            state->showToast(u"That model isn't available yet"_s);
            return;
        }
        std::vector<PolishTier> tiers = state->polishTiers();
        for (PolishTier& tier : tiers)
            tier.active = tier.id == tierID;
        state->setPolishTiers(std::move(tiers));
        state->persist();
        state->setActivatingTierID(tierID);
        polish.warmActiveTier([state = QPointer<AppState>(state), tierID] {
            // A later activation keeps its own marker.
            if (state && state->activatingTierID() == tierID) state->setActivatingTierID(std::nullopt);
        });
    };
    a.setPolishEnabled = [state, services](bool on) {
        if (!on) services->polish().unload();
        state->showToast(on ? u"Polish is back on"_s : u"Polish off, raw transcription only"_s);
    };
    auto refreshVocabulary = [state, services](const QString& toast) {
        services->setPipeline(pipelineWithVocabulary());
        services->polish().setSandwich(ServingSandwich(services->pipeline()));
        state->showToast(toast);
    };
    a.addVocabulary = [refreshVocabulary](const QString&) { refreshVocabulary(u"Added to vocabulary"_s); };
    a.removeVocabulary = [refreshVocabulary](const QUuid&) { refreshVocabulary(u"Removed"_s); };

    a.setInsertMethod = [state](InsertMethod method) {
        state->setInsertMethod(method);
        state->showToast(u"Insert method: "_s + (method == InsertMethod::paste ? u"Paste"_s : u"Type"_s));
    };
    a.setLaunchAtLogin = [state, item = &parts.loginItem](bool on) {
        const bool changed = item->setEnabled(on);
        // The entry on disk decides what the switch shows, after a failure too.
        state->setLaunchAtLogin(item->isEnabled());
        if (!changed) state->showToast(u"Couldn't change login item, check Settings"_s);
    };
    a.setShowDockIcon = [state](bool on) { state->setShowDockIcon(on); };
    a.setAppLanguage = [state](const QString& language) { state->setAppLanguage(language); };
    return a;
}

} // namespace quorvel
