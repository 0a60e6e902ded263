#include "quorvel/core/AppState.h"

#include "quorvel/core/JsonFields.h"
#include "quorvel/core/KeySpec.h"
#include "quorvel/core/LoginItem.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel {
namespace {

AppStateEnvironment& sharedEnvironment() {
    static AppStateEnvironment environment;
    return environment;
}

AppState::CategoryStyles initialCategoryStyles() {
    return {{AppCategory::messaging, WritingStyle::casual},
            {AppCategory::mail, WritingStyle::formal},
            {AppCategory::docs, WritingStyle::general},
            {AppCategory::social, WritingStyle::excited}};
}

// A dictionary whose values are all texts; pairs naming no category or style are dropped.
std::optional<AppState::CategoryStyles> readCategoryStyles(const json& stored) {
    if (!stored.is_object()) return std::nullopt;
    AppState::CategoryStyles styles;
    for (const auto& [key, value] : stored.items()) {
        if (!value.is_string()) return std::nullopt;
        const auto category = AppCategories::fromRaw(QString::fromStdString(key));
        const auto style = WritingStyles::fromRaw(QString::fromStdString(value.get<std::string>()));
        if (category && style) styles[*category] = *style;
    }
    return styles;
}

} // namespace

AppState& AppState::shared() {
    static AppState* state = new AppState(sharedEnvironment()); // lives for the whole process
    return *state;
}

void AppState::setSharedEnvironment(AppStateEnvironment environment) {
    sharedEnvironment() = std::move(environment);
}

AppState::AppState(AppStateEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      clock_(environment_.clock ? *environment_.clock : Clock::system()),
      ownLoginItem_(environment_.loginItem ? nullptr : std::make_unique<XdgAutostartItem>()),
      loginItem_(environment_.loginItem ? environment_.loginItem : ownLoginItem_.get()),
      settings_(environment_.settingsPath, clock_),
      sessions_(std::make_unique<SessionStore>(environment_.sessionsPath, environment_.counterPath, clock_)),
      transcripts_(std::make_unique<TranscriptStore>(environment_.transcriptsPath, clock_)),
      recordings_(std::make_unique<RecordingStore>(environment_.recordingsFolder, clock_)),
      pushToTalkKey_(HotkeyDefaults::pushToTalkName), lockKey_(HotkeyDefaults::lockKeyName),
      microphone_(u"Built-in Audio Analog Stereo"_s), language_(u"English"_s),
      polishTiers_(PolishTier::builtIn()), categoryStyles_(initialCategoryStyles()),
      appLanguage_(u"English"_s) {
    loadSettings();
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

AppState::~AppState() = default;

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
void AppState::setActivatingTierID(std::optional<QString> id) {
    assign(activatingTierID_, std::move(id), &AppState::activatingTierIDChanged, false);
}
void AppState::setActiveStyleOverride(std::optional<WritingStyle> s) {
    assign(activeStyleOverride_, s, &AppState::activeStyleOverrideChanged, false);
}

void AppState::setPushToTalkKey(const QString& v) {
    assign(pushToTalkKey_, v, &AppState::settingsChanged, true);
}
void AppState::setLockKey(const QString& v) {
    assign(lockKey_, v, &AppState::settingsChanged, true);
}
void AppState::setLockKeyEnabled(bool v) {
    assign(lockKeyEnabled_, v, &AppState::settingsChanged, true);
}
void AppState::setMicrophone(const QString& v) {
    assign(microphone_, v, &AppState::settingsChanged, true);
}
void AppState::setLanguage(const QString& v) {
    assign(language_, v, &AppState::settingsChanged, true);
}
void AppState::setPillVisible(bool v) {
    assign(pillVisible_, v, &AppState::settingsChanged, true);
}
void AppState::setPillRestHidden(bool v) {
    assign(pillRestHidden_, v, &AppState::settingsChanged, true);
}
void AppState::setSoundsEnabled(bool v) {
    assign(soundsEnabled_, v, &AppState::settingsChanged, true);
}
void AppState::setLowerMusic(bool v) {
    assign(lowerMusic_, v, &AppState::settingsChanged, true);
}
void AppState::setPolishEnabled(bool v) {
    assign(polishEnabled_, v, &AppState::settingsChanged, true);
}
void AppState::setDefaultStyle(WritingStyle v) {
    assign(defaultStyle_, v, &AppState::settingsChanged, true);
}
void AppState::setCategoryStyles(CategoryStyles v) {
    assign(categoryStyles_, std::move(v), &AppState::settingsChanged, true);
}
void AppState::setInsertMethod(InsertMethod v) {
    assign(insertMethod_, v, &AppState::settingsChanged, true);
}
void AppState::setLaunchAtLogin(bool v) {
    assign(launchAtLogin_, v, &AppState::settingsChanged, true);
}
void AppState::setShowDockIcon(bool v) {
    assign(showDockIcon_, v, &AppState::settingsChanged, true);
}
void AppState::setAppLanguage(const QString& v) {
    assign(appLanguage_, v, &AppState::settingsChanged, true);
}
void AppState::setSaveRecordings(bool v) {
    assign(saveRecordings_, v, &AppState::settingsChanged, true);
}
void AppState::setRecordingRetention(RecordingRetention v) {
    assign(recordingRetention_, v, &AppState::settingsChanged, true);
}

void AppState::loadSettings() {
    isRestoringSettings_ = true;
    const SettingsFile& s = settings_;
    if (auto v = s.text("qv.pushToTalkKey")) setPushToTalkKey(*v);
    if (auto v = s.text("qv.lockKey")) setLockKey(*v);
    if (auto v = s.boolean("qv.lockKeyEnabled")) setLockKeyEnabled(*v);
    if (auto v = s.text("qv.microphone")) setMicrophone(*v);
    if (auto v = s.text("qv.language")) setLanguage(*v);
    if (auto v = s.boolean("qv.pillVisible")) setPillVisible(*v);
    if (auto v = s.boolean("qv.pillRestHidden")) setPillRestHidden(*v);
    if (auto v = s.boolean("qv.soundsEnabled")) setSoundsEnabled(*v);
    if (auto v = s.boolean("qv.lowerMusic")) setLowerMusic(*v);
    if (auto v = s.boolean("qv.polishEnabled")) setPolishEnabled(*v);
    if (auto v = s.text("qv.defaultStyle"))
        if (auto style = WritingStyles::fromRaw(*v)) setDefaultStyle(*style);
    if (auto v = s.text("qv.insertMethod"))
        if (auto method = InsertMethods::fromRaw(*v)) setInsertMethod(*method);
    setLaunchAtLogin(loginItem_->isEnabled()); // the entry on disk decides, not the stored key
    if (auto v = s.boolean("qv.showDockIcon")) setShowDockIcon(*v);
    if (auto v = s.text("qv.appLanguage")) setAppLanguage(*v);
    if (auto v = readCategoryStyles(s.value("qv.categoryStyles"))) setCategoryStyles(std::move(*v));
    if (auto v = s.boolean("qv.saveRecordings")) setSaveRecordings(*v);
    if (auto v = s.text("qv.recordingRetention"))
        if (auto retention = RecordingRetentions::fromRaw(*v)) setRecordingRetention(*retention);
    if (auto v = s.text("qv.activeTierID")) {
        auto tiers = polishTiers_;
        if (std::any_of(tiers.begin(), tiers.end(), [&](const PolishTier& t) { return t.id == *v; })) {
            for (auto& t : tiers)
                t.active = t.id == *v;
            setPolishTiers(std::move(tiers));
        }
    }
    isRestoringSettings_ = false;
}

void AppState::persist() {
    if (isRestoringSettings_) return;
    using JsonFields::utf8;
    SettingsFile& s = settings_;
    s.set("qv.pushToTalkKey", utf8(pushToTalkKey_));
    s.set("qv.lockKey", utf8(lockKey_));
    s.set("qv.lockKeyEnabled", lockKeyEnabled_);
    s.set("qv.microphone", utf8(microphone_));
    s.set("qv.language", utf8(language_));
    s.set("qv.pillVisible", pillVisible_);
    s.set("qv.pillRestHidden", pillRestHidden_);
    s.set("qv.soundsEnabled", soundsEnabled_);
    s.set("qv.lowerMusic", lowerMusic_);
    s.set("qv.polishEnabled", polishEnabled_);
    s.set("qv.defaultStyle", utf8(WritingStyles::rawValue(defaultStyle_)));
    s.set("qv.insertMethod", utf8(InsertMethods::rawValue(insertMethod_)));
    s.set("qv.launchAtLogin", launchAtLogin_);
    s.set("qv.showDockIcon", showDockIcon_);
    s.set("qv.appLanguage", utf8(appLanguage_));
    json styles = json::object();
    for (const auto& [category, style] : categoryStyles_)
        styles[utf8(AppCategories::rawValue(category))] = utf8(WritingStyles::rawValue(style));
    s.set("qv.categoryStyles", std::move(styles));
    s.set("qv.saveRecordings", saveRecordings_);
    s.set("qv.recordingRetention", utf8(RecordingRetentions::rawValue(recordingRetention_)));
    const auto active =
        std::find_if(polishTiers_.begin(), polishTiers_.end(), [](const auto& t) { return t.active; });
    if (active != polishTiers_.end()) s.set("qv.activeTierID", utf8(active->id));
    s.save();
}

void AppState::showToast(const QString& text) {
    toastTimer_.reset();
    assign(toast_, std::optional(text), &AppState::toastChanged, false);
    // The handle is owned by the state, so the timer dies with it and never touches a gone state.
    toastTimer_ = clock_.startTimer(
        toastDuration, [this] { assign(toast_, std::optional<QString>(), &AppState::toastChanged, false); });
}

WritingStyle AppState::resolvedStyle(std::optional<AppCategory> category) const {
    if (activeStyleOverride_) return *activeStyleOverride_;
    if (category)
        if (const auto it = categoryStyles_.find(*category); it != categoryStyles_.end()) return it->second;
    return defaultStyle_;
}

EngineActions& AppState::actions() {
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
    sessions_->discardKeptAside();
    transcripts_->discardKeptAside();
    sessions_->flush();
    transcripts_->flush();
}

void AppState::flush() {
    sessions_->flush();
    transcripts_->flush();
    recordings_->waitForIdle();
}

} // namespace quorvel
