#include "quorvel/core/EngineActions.h"

#include "quorvel/core/AppState.h"
#include "quorvel/core/Pasteboard.h"

using namespace Qt::StringLiterals;

namespace quorvel {

EngineActions EngineActions::mock(AppState& state, Pasteboard* pasteboard) {
    AppState* s = &state;
    auto toast = [s](QString text) { return [s, text] { s->showToast(text); }; };
    auto none = [] {};
    EngineActions a;
    a.startDictation = [](TakeId) {};
    a.lockDictation = none;
    a.finishDictation = none;
    a.cancelDictation = none;
    a.undoDictation = none;
    a.discardDictation = none;
    a.copyText = [s, pasteboard](const QString& text) {
        if (pasteboard) pasteboard->setPlainText(text);
        s->showToast(u"Copied to clipboard"_s);
    };
    a.toggleRawPolish = [s](const QUuid& id) {
        const auto showsRaw = s->sessions().toggleRawPolish(id);
        if (showsRaw)
            s->showToast(*showsRaw ? u"AI polish removed, your exact words"_s : u"Polish re-applied"_s);
    };
    a.starEntry = [s](const QUuid& id) {
        s->showToast(s->sessions().toggleStar(id).value_or(false) ? u"Starred"_s : u"Unstarred"_s);
    };
    a.retryTranscription = [show = toast(u"Retrying transcription (mock)"_s)](const QUuid&) { show(); };
    a.extractAudio = [show = toast(u"Audio extracted to Downloads (mock)"_s)](const QUuid&) { show(); };
    a.deleteEntry = [s](const QUuid& id) {
        s->sessions().deleteEntry(id);
        s->showToast(u"Deleted"_s);
    };
    a.setPushToTalkKey = [s](const QString& key) { s->showToast(u"Push-to-talk key set to "_s + key); };
    a.setLockKey = [s](const QString& key) { s->showToast(u"Lock key set to "_s + key); };
    a.setLockEnabled = [](bool) {};
    a.setMicrophone = [](const QString&) {};
    a.setPillVisibility = [](bool) {};
    a.setPillRestHidden = [](bool) {};
    a.setSounds = [](bool) {};
    a.setLowerMusic = [](bool) {};
    a.makePolishModelActive = [s](const QString& tierID) {
        auto tiers = s->polishTiers();
        for (auto& t : tiers)
            t.active = t.id == tierID;
        s->setPolishTiers(std::move(tiers)); // persisted with the next change of a setting
    };
    a.setPolishEnabled = [s](bool on) {
        s->showToast(on ? u"Polish is back on"_s : u"Polish off, raw transcription only"_s);
    };
    a.transcribeFile = [show = toast(u"Transcribing, all on this computer"_s)](const std::optional<QUrl>&) {
        show();
    };
    a.addVocabulary = [show = toast(u"Added to vocabulary"_s)](const QString&) { show(); };
    a.removeVocabulary = [show = toast(u"Removed"_s)](const QUuid&) { show(); };
    a.starVocabulary = [](const QUuid&) {};
    a.setDefaultStyle = [s](WritingStyle style) { s->setDefaultStyle(style); };
    a.setCategoryStyle = [s](AppCategory category, std::optional<WritingStyle> style) {
        auto styles = s->categoryStyles();
        if (style)
            styles[category] = *style;
        else
            styles.erase(category);
        s->setCategoryStyles(std::move(styles));
    };
    a.setInsertMethod = [](InsertMethod) {};
    a.setLaunchAtLogin = [](bool) {};
    a.setShowDockIcon = [](bool) {};
    a.setAppLanguage = [](const QString&) {};
    a.deleteAllData = [s] {
        s->sessions().deleteAll();
        s->showToast(u"Deleted everything (mock)"_s);
    };
    return a;
}

} // namespace quorvel
