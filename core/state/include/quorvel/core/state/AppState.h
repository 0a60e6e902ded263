// The single observable application state: every user setting (persisted in the settings file), the
// main window's transient requests, the polish tiers, the stores and the action table.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/state/EngineActions.h"
#include "quorvel/core/state/PolishTier.h"
#include "quorvel/core/state/SettingsTable.h"
#include "quorvel/core/state/StateEnums.h"
#include "quorvel/core/state/UiRequests.h"
#include "quorvel/core/stores/RecordingRetention.h"
#include "quorvel/core/stores/RecordingStore.h"
#include "quorvel/core/stores/SessionStore.h"
#include "quorvel/core/stores/SettingsFile.h"
#include "quorvel/core/stores/TranscriptStore.h"
#include "quorvel/core/stores/VocabStore.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class LoginItem;
class Pasteboard;

// Where the state keeps its files and what it talks to; the defaults are the real ones.
struct AppStateEnvironment {
    std::optional<QString> settingsPath;
    std::optional<QString> sessionsPath;
    std::optional<QString> counterPath;
    std::optional<QString> transcriptsPath;
    std::optional<QString> recordingsFolder;
    std::optional<QString> vocabularyPath; // none: the process's one store, VocabStore::shared()
    Clock* clock = nullptr;                // none: the system clock
    LoginItem* loginItem = nullptr;        // none: the XDG autostart entry
    Pasteboard* pasteboard = nullptr;      // none: copying in the demonstration table only confirms
};

class AppState : public QObject {
    Q_OBJECT
public:
    using CategoryStyles = quorvel::CategoryStyles;
    static constexpr std::chrono::milliseconds toastDuration{1700};

    // The one state of the process, created on first access with the environment given before.
    static AppState& shared();
    static void setSharedEnvironment(AppStateEnvironment environment);

    explicit AppState(AppStateEnvironment environment = {}, QObject* parent = nullptr);
    ~AppState() override;

    // Transient requests of the main window; never persisted.
    Pane pane() const { return pane_; }
    void setPane(Pane pane);
    bool sidebarCollapsed() const { return sidebarCollapsed_; }
    void setSidebarCollapsed(bool collapsed);
    const std::optional<QString>& toast() const { return toast_; }
    const std::optional<ConfirmRequest>& confirm() const { return confirm_; }
    void setConfirm(std::optional<ConfirmRequest> request);
    const std::optional<MoreMenuRequest>& moreMenu() const { return moreMenu_; }
    void setMoreMenu(std::optional<MoreMenuRequest> request);
    const std::vector<PolishTier>& polishTiers() const { return polishTiers_; }
    void setPolishTiers(std::vector<PolishTier> tiers);
    // The tier marked active, which the settings file keeps; none when no tier is.
    std::optional<QString> activeTierID() const;
    // Marks the tier active and writes the settings; false, changing nothing, for an unknown id.
    bool setActiveTier(const QString& tierID);
    const std::optional<QString>& activatingTierID() const { return activatingTierID_; }
    void setActivatingTierID(std::optional<QString> tierID);
    std::optional<WritingStyle> activeStyleOverride() const { return activeStyleOverride_; }
    void setActiveStyleOverride(std::optional<WritingStyle> style);
    // Whether the first-start flow has the screen: from the moment it is presented until it finishes or
    // its window closes. The hotkeys, the main window and the menu's pill switch hold still meanwhile.
    bool onboardingActive() const { return onboardingActive_; }
    void setOnboardingActive(bool active);

    SessionStore& sessions() { return *sessions_; }
    TranscriptStore& transcripts() { return *transcripts_; }
    RecordingStore& recordings() { return *recordings_; }
    VocabStore& vocabulary();
    // The typed settings file, shared with the other users of its keys (onboarding's flags).
    SettingsFile& settingsFile() { return file_; }

    // Settings, one getter and one setter each from the table in SettingsTable.h: every setter stores
    // the value and then writes all settings.
// clang-format off
#define QV_SETTING_ACCESSORS(name, Name, Type, key, ...)                                                    \
    SettingValue<Type>::Get name() const { return values_.name; }                                           \
    void set##Name(SettingValue<Type>::Arg value);
    // clang-format on
    QV_APP_SETTINGS(QV_SETTING_ACCESSORS)
#undef QV_SETTING_ACCESSORS

    // Writes every setting to the settings file (nothing while the settings are being loaded).
    void persist();
    // Shows the text at once and clears it 1.7 s after the last call.
    void showToast(const QString& text);
    // The override when set, else the category's entry, else the default style.
    WritingStyle resolvedStyle(std::optional<AppCategory> category) const;

    // The demonstration table until the live one is stored.
    EngineActions& actions();
    void setActions(EngineActions actions);

    // "Delete all data": the history and the file transcripts, written at once, and the whole
    // recording archive, removed on its worker after the takes handed over before.
    void deleteAllData();
    // Writes every store's pending save (history, transcripts, vocabulary) and waits for the archive;
    // the application calls it when it quits.
    void flush();

signals:
    void changed(); // any published property or either store
    void paneChanged();
    void sidebarCollapsedChanged();
    void toastChanged();
    void confirmChanged();
    void moreMenuChanged();
    void polishTiersChanged();
    void activatingTierIDChanged();
    void activeStyleOverrideChanged();
    void onboardingActiveChanged();
    void settingsChanged(); // any of the persisted settings
    void sessionsChanged();
    void transcriptsChanged();

private:
    void loadSettings();
    template <class T> void assign(T& member, T value, void (AppState::*signal)(), bool isSetting);

    AppStateEnvironment environment_;
    Clock& clock_;
    std::unique_ptr<LoginItem> ownLoginItem_;
    LoginItem* loginItem_;
    SettingsFile file_;

    Pane pane_ = Pane::home;
    bool sidebarCollapsed_ = false;
    std::optional<QString> toast_;
    std::optional<ConfirmRequest> confirm_;
    std::optional<MoreMenuRequest> moreMenu_;
    std::unique_ptr<TimerHandle> toastTimer_;
    std::unique_ptr<SessionStore> sessions_;
    std::unique_ptr<TranscriptStore> transcripts_;
    std::unique_ptr<RecordingStore> recordings_;
    std::unique_ptr<VocabStore> ownVocabulary_; // only with a path of its own
    bool isRestoringSettings_ = false;
    std::vector<PolishTier> polishTiers_;
    std::optional<QString> activatingTierID_;
    std::optional<WritingStyle> activeStyleOverride_;
    bool onboardingActive_ = false;
    std::optional<EngineActions> actions_;

    // The settings' values, each starting at its default.
    struct Settings {
#define QV_SETTING_FIELD(name, Name, Type, key, ...) Type name = __VA_ARGS__;
        QV_APP_SETTINGS(QV_SETTING_FIELD)
#undef QV_SETTING_FIELD
    };
    Settings values_;
};

} // namespace quorvel
