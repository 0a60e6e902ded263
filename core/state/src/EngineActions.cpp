/*
 * Builds two tables of callbacks through which user actions reach the application state. The first
 * does the work where the state alone can do it and answers the other slots with a toast that the
 * feature isn't available yet. The demonstration table mainly shows toasts or does nothing in
 * place of the services. Both take their history and style slots from one shared helper. The
 * callbacks hold plain pointers to the state and the pasteboard, so these must outlive the table
 * and its copies.
 */
#include "quorvel/core/state/EngineActions.h"

#include "quorvel/core/desktop/Pasteboard.h"
#include "quorvel/core/state/AppState.h"

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// What every table does the same way: the history's rows and the styles live in the state alone.
void setHistoryAndStyles(EngineActions& a, AppState* s, Pasteboard* pasteboard) {
    a.copyText = [s, pasteboard](const QString& text) {
        if (pasteboard) pasteboard->setPlainText(text);
        s->showToast(u"Copied to clipboard"_s);
    };
    // The result is empty for an unknown id, and then no toast appears. Otherwise it tells whether
    // the row now shows the raw words.
    a.toggleRawPolish = [s](const QUuid& id) {
        const auto showsRaw = s->sessions().toggleRawPolish(id);
        if (showsRaw)
            s->showToast(*showsRaw ? u"AI polish removed, your exact words"_s : u"Polish re-applied"_s);
    };
    // An unknown id gives an empty result, which counts as not starred and so reads Unstarred.
    a.starEntry = [s](const QUuid& id) {
        s->showToast(s->sessions().toggleStar(id).value_or(false) ? u"Starred"_s : u"Unstarred"_s);
    };
    a.deleteEntry = [s](const QUuid& id) {
        s->sessions().deleteEntry(id);
        s->showToast(u"Deleted"_s);
    };
    a.setDefaultStyle = [s](WritingStyle style) { s->setDefaultStyle(style); };
    // Changes a copy of the map and hands it back whole through the setter, so that the state sees
    // one complete change. An empty style erases the category's entry, which makes it follow the
    // default style again.
    a.setCategoryStyle = [s](AppCategory category, std::optional<WritingStyle> style) {
        auto styles = s->categoryStyles();
        if (style)
            styles[category] = *style;
        else
            styles.erase(category);
        s->setCategoryStyles(std::move(styles));
    };
}

} // namespace

EngineActions EngineActions::onState(AppState& state, Pasteboard* pasteboard) {
    AppState* s = &state;
    // A slot without a service behind it says so rather than claim a success.
    auto unavailable = [s](QString what) {
        // The parameter pack lets one lambda fit slots of different signatures, as it ignores its
        // arguments. The text is joined once, here: Retrying becomes "Retrying isn't available
        // yet".
        return [s, text = QString(what + u" isn't available yet"_s)](auto&&...) { s->showToast(text); };
    };
    EngineActions a;
    a.startDictation = unavailable(u"Dictating"_s);
    a.lockDictation = unavailable(u"Dictating"_s);
    a.finishDictation = unavailable(u"Dictating"_s);
    a.cancelDictation = unavailable(u"Dictating"_s);
    a.undoDictation = unavailable(u"Dictating"_s);
    a.discardDictation = unavailable(u"Dictating"_s);
    setHistoryAndStyles(a, s, pasteboard);
    a.retryTranscription = unavailable(u"Retrying"_s);
    a.extractAudio = unavailable(u"Extracting audio"_s);
    a.setPushToTalkKey = unavailable(u"Changing the push-to-talk key"_s);
    a.setLockKey = unavailable(u"Changing the lock key"_s);
    a.setLockEnabled = unavailable(u"Changing the lock key"_s);
    a.setMicrophone = unavailable(u"Choosing a microphone"_s);
    a.setPillVisibility = [s](bool on) { s->setPillVisible(on); };
    a.setPillRestHidden = [s](bool hidden) { s->setPillRestHidden(hidden); };
    a.setSounds = unavailable(u"Playing sounds"_s);
    a.setLowerMusic = unavailable(u"Lowering music"_s);
    a.makePolishModelActive = unavailable(u"Switching models"_s);
    a.setPolishEnabled = unavailable(u"Turning polish on and off"_s);
    a.transcribeFile = unavailable(u"Transcribing files"_s);
    a.addVocabulary = unavailable(u"Adding words"_s);
    a.removeVocabulary = unavailable(u"Removing words"_s);
    a.starVocabulary = unavailable(u"Starring words"_s);
    a.setInsertMethod = [s](InsertMethod method) {
        s->setInsertMethod(method);
        s->showToast(u"Insert method: "_s + (method == InsertMethod::paste ? u"Paste"_s : u"Type"_s));
    };
    a.setLaunchAtLogin = unavailable(u"Launching at login"_s);
    a.setShowDockIcon = [s](bool on) { s->setShowDockIcon(on); };
    a.setAppLanguage = [s](const QString& language) { s->setAppLanguage(language); };
    // Everything goes (history, transcripts, the recording archive) before the toast says so.
    a.deleteAllData = [s] {
        s->deleteAllData();
        s->showToast(u"Deleted everything"_s);
    };
    return a;
}

EngineActions EngineActions::mock(AppState& state, Pasteboard* pasteboard) {
    AppState* s = &state;
    // Gives a callback without parameters, so a slot that receives arguments wraps it in a lambda
    // that drops them. The text is captured by value because the slot can run after this function
    // has returned.
    auto toast = [s](QString text) { return [s, text] { s->showToast(text); }; };
    auto none = [] {};
    EngineActions a;
    a.startDictation = [](TakeId) {};
    a.lockDictation = none;
    a.finishDictation = none;
    a.cancelDictation = none;
    a.undoDictation = none;
    a.discardDictation = none;
    setHistoryAndStyles(a, s, pasteboard);
    a.retryTranscription = [show = toast(u"Retrying transcription (mock)"_s)](const QUuid&) { show(); };
    a.extractAudio = [show = toast(u"Audio extracted to Downloads (mock)"_s)](const QUuid&) { show(); };
    a.setPushToTalkKey = [s](const QString& key) { s->showToast(u"Push-to-talk key set to "_s + key); };
    a.setLockKey = [s](const QString& key) { s->showToast(u"Lock key set to "_s + key); };
    a.setLockEnabled = [](bool) {};
    a.setMicrophone = [](const QString&) {};
    a.setPillVisibility = [](bool) {};
    a.setPillRestHidden = [](bool) {};
    a.setSounds = [](bool) {};
    a.setLowerMusic = [](bool) {};
    // Goes to the state for real, so the choice is saved; an unknown tier id changes nothing.
    a.makePolishModelActive = [s](const QString& tierID) { s->setActiveTier(tierID); };
    a.setPolishEnabled = [s](bool on) {
        s->showToast(on ? u"Polish is back on"_s : u"Polish off, raw transcription only"_s);
    };
    a.transcribeFile = [show = toast(u"Transcribing, all on this computer"_s)](const std::optional<QUrl>&) {
        show();
    };
    a.addVocabulary = [show = toast(u"Added to vocabulary"_s)](const QString&) { show(); };
    a.removeVocabulary = [show = toast(u"Removed"_s)](const QUuid&) { show(); };
    a.starVocabulary = [](const QUuid&) {};
    a.setInsertMethod = [](InsertMethod) {};
    a.setLaunchAtLogin = [](bool) {};
    a.setShowDockIcon = [](bool) {};
    a.setAppLanguage = [](const QString&) {};
    // Empties the history alone, where the other table has the state delete everything, so file
    // transcripts stay.
    a.deleteAllData = [s] {
        s->sessions().deleteAll();
        s->showToast(u"Deleted everything (mock)"_s);
    };
    return a;
}

} // namespace quorvel
