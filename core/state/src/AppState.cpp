/*
 * Holds the application state and tells its observers when it changes. Construction resolves the
 * environment, builds the stores and loads the settings, and only then forwards the stores'
 * signals. Later changes to the published properties go through assign(), which stores the value,
 * emits the property's own signal, then changed(), and for a setting writes the settings out.
 * Loading uses the same setters, with a flag that keeps persist() quiet until every key has been
 * read.
 */
#include "quorvel/core/state/AppState.h"

#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/desktop/LoginItem.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel {
namespace {

// Built on first use, so it is ready even when another static initialiser asks for it.
AppStateEnvironment& sharedEnvironment() {
    static AppStateEnvironment environment;
    return environment;
}

} // namespace

AppState& AppState::shared() {
    static AppState* state = new AppState(sharedEnvironment()); // lives for the whole process
    return *state;
}

void AppState::setSharedEnvironment(AppStateEnvironment environment) {
    // Takes effect only before the first shared() call, which copies the environment into the
    // state; a later call leaves the existing state as it is.
    sharedEnvironment() = std::move(environment);
}

// The initialisers follow the declaration order in the class and depend on it: environment_ comes
// first because the rest read it, clock_ precedes the file and stores that receive it, and
// ownLoginItem_ precedes the pointer that may refer to it.
AppState::AppState(AppStateEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      clock_(environment_.clock ? *environment_.clock : Clock::system()),
      ownLoginItem_(environment_.loginItem ? nullptr : std::make_unique<XdgAutostartItem>()),
      loginItem_(environment_.loginItem ? environment_.loginItem : ownLoginItem_.get()),
      file_(environment_.settingsPath, clock_),
      sessions_(std::make_unique<SessionStore>(environment_.sessionsPath, environment_.counterPath, clock_)),
      transcripts_(std::make_unique<TranscriptStore>(environment_.transcriptsPath, clock_)),
      recordings_(std::make_unique<RecordingStore>(environment_.recordingsFolder, clock_)),
      ownVocabulary_(environment_.vocabularyPath
                         ? std::make_unique<VocabStore>(environment_.vocabularyPath, clock_)
                         : nullptr),
      polishTiers_(PolishTier::builtIn()) {
    loadSettings();
    // The vocabulary and the recordings have no such forwarding, so changed() does not report
    // them.
    connect(sessions_.get(), &SessionStore::entriesChanged, this, [this] {
        emit sessionsChanged();
        emit changed();
    });
    connect(sessions_.get(), &SessionStore::keystrokesSavedChanged, this, [this] {
        emit sessionsChanged();
        emit changed();
    });
    connect(transcripts_.get(), &TranscriptStore::itemsChanged, this, [this] {
        emit transcriptsChanged();
        emit changed();
    });
}

// Defined here because unique_ptr needs the complete LoginItem to destroy it, and the header only
// declares that class.
AppState::~AppState() = default;

// Emits even when the value is equal to the old one. Listeners run before persist(), so they
// already see the new value while the file may still hold the old one.
template <class T> void AppState::assign(T& member, T value, void (AppState::*signal)(), bool isSetting) {
    member = std::move(value);
    emit(this->*signal)();
    emit changed();
    if (isSetting) persist();
}

void AppState::setPane(Pane pane) {
    assign(pane_, pane, &AppState::paneChanged, false);
}
void AppState::setSidebarCollapsed(bool c) {
    assign(sidebarCollapsed_, c, &AppState::sidebarCollapsedChanged, false);
}
void AppState::setConfirm(std::optional<ConfirmRequest> r) {
    assign(confirm_, std::move(r), &AppState::confirmChanged, false);
}
void AppState::setMoreMenu(std::optional<MoreMenuRequest> r) {
    assign(moreMenu_, std::move(r), &AppState::moreMenuChanged, false);
}
void AppState::setPolishTiers(std::vector<PolishTier> t) {
    assign(polishTiers_, std::move(t), &AppState::polishTiersChanged, false);
}
std::optional<QString> AppState::activeTierID() const {
    const PolishTier* active = PolishTiers::active(polishTiers_);
    return active ? std::optional(active->id) : std::nullopt;
}

bool AppState::setActiveTier(const QString& tierID) {
    auto tiers = polishTiers_;
    // Works on a copy, so an unknown id leaves the published tiers untouched and emits nothing.
    if (!PolishTiers::makeActive(tiers, tierID)) return false;
    setPolishTiers(std::move(tiers));
    // Needed because setPolishTiers() does not count as a setting and writes nothing itself.
    persist();
    return true;
}

void AppState::setActivatingTierID(std::optional<QString> id) {
    assign(activatingTierID_, std::move(id), &AppState::activatingTierIDChanged, false);
}
void AppState::setActiveStyleOverride(std::optional<WritingStyle> s) {
    assign(activeStyleOverride_, s, &AppState::activeStyleOverrideChanged, false);
}
void AppState::setOnboardingActive(bool active) {
    // A repeated value is dropped here, so the signal marks a real start or end.
    if (onboardingActive_ != active)
        assign(onboardingActive_, active, &AppState::onboardingActiveChanged, false);
}

#define QV_SETTING_SETTER(name, Name, Type, key, ...)                                                        \
    void AppState::set##Name(SettingValue<Type>::Arg value) {                                                \
        assign(values_.name, Type(std::move(value)), &AppState::settingsChanged, true);                      \
    }
QV_APP_SETTINGS(QV_SETTING_SETTER)
#undef QV_SETTING_SETTER

void AppState::loadSettings() {
    // Without the flag, the first setter would persist all values: loading pushToTalkKey would put
    // the default of lockKey into the file before that key had been read.
    isRestoringSettings_ = true;
#define QV_LOAD_SETTING(name, Name, Type, key, ...)                                                          \
    if (auto value = SettingValue<Type>::read(file_, key)) set##Name(std::move(*value));
    QV_APP_SETTINGS(QV_LOAD_SETTING)
#undef QV_LOAD_SETTING
    setLaunchAtLogin(loginItem_->isEnabled()); // the entry on disk decides, not the stored key
    // An id that matches no tier is ignored, and the built-in active tier stays.
    if (auto v = file_.text("qv.activeTierID")) setActiveTier(*v);
    isRestoringSettings_ = false;
}

void AppState::persist() {
    if (isRestoringSettings_) return;
#define QV_SAVE_SETTING(name, Name, Type, key, ...) file_.set(key, SettingValue<Type>::write(values_.name));
    QV_APP_SETTINGS(QV_SAVE_SETTING)
#undef QV_SAVE_SETTING
    // The active tier is kept with the tiers, not in a field of its own.
    if (const auto active = activeTierID()) file_.set("qv.activeTierID", JsonFields::utf8(*active));
    file_.save();
}

void AppState::showToast(const QString& text) {
    // Dropping the old timer first keeps it from clearing the new text: with toasts at 0 and 1000
    // ms, the text goes at 2700 ms, not at 1700.
    toastTimer_.reset();
    assign(toast_, std::optional(text), &AppState::toastChanged, false);
    // The handle is owned by the state, so the timer dies with it and never touches a gone state.
    toastTimer_ = clock_.startTimer(
        toastDuration, [this] { assign(toast_, std::optional<QString>(), &AppState::toastChanged, false); });
}

WritingStyle AppState::resolvedStyle(std::optional<AppCategory> category) const {
    if (activeStyleOverride_) return *activeStyleOverride_;
    // No category and a category without an entry both end at the default style.
    if (category)
        if (const auto it = values_.categoryStyles.find(*category); it != values_.categoryStyles.end())
            return it->second;
    return values_.defaultStyle;
}

EngineActions& AppState::actions() {
    // Built on first access only, so a table stored earlier through setActions() is kept.
    if (!actions_) actions_ = EngineActions::mock(*this, environment_.pasteboard);
    return *actions_;
}

void AppState::setActions(EngineActions actions) {
    actions_ = std::move(actions);
}

void AppState::deleteAllData() {
    sessions_->deleteAll();
    transcripts_->deleteAll();
    recordings_->deleteAll(); // queued after earlier takes; the caller does not wait for it
    // Vocabulary and settings are left alone. The two flushes come last, so that they write the
    // emptied stores.
    sessions_->discardKeptAside();
    transcripts_->discardKeptAside();
    sessions_->flush();
    transcripts_->flush();
}

VocabStore& AppState::vocabulary() {
    // Without a path of its own, flush() therefore writes the store shared by the process.
    return ownVocabulary_ ? *ownVocabulary_ : VocabStore::shared();
}

void AppState::flush() {
    sessions_->flush();
    transcripts_->flush();
    vocabulary().flush();
    // This wait blocks, so it comes after the other stores have been written.
    recordings_->waitForIdle();
}

} // namespace quorvel
