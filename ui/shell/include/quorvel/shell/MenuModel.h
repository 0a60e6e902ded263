// What the tray menu shows, computed from the state at the moment it opens: a status line, update
// notices, the writing-style override, the pill switch, the five newest dictations (click to copy) and
// the entries that open the main window and the feedback window and quit. A plain value, built by a
// pure function, so every case can be checked without a menu on screen.
#pragma once

#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/core/state/PolishTier.h"
#include "quorvel/core/state/StateEnums.h"
#include "quorvel/core/stores/DictationEntry.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <span>
#include <vector>

namespace quorvel {

struct MenuItemModel {
    enum class Kind { item, separator, submenu };
    enum class Action {
        none,
        checkAppUpdate,
        openUpdates,
        selectAutomaticMode,
        selectMode,
        togglePill,
        copyRecent,
        openHistory,
        openApp,
        openSettings,
        sendFeedback,
        quit
    };

    Kind kind = Kind::item;
    QString title;
    Action action = Action::none; // none: shown disabled
    std::optional<bool> checked;  // none: no check mark column
    QString shortcut;             // portable key text ("Ctrl+,"), empty for none
    QString toolTip;
    std::optional<WritingStyle> style; // selectMode's style
    std::optional<QUuid> entry;        // copyRecent's dictation
    std::vector<MenuItemModel> children;

    bool enabled() const { return kind != Kind::item || action != Action::none; }
    friend bool operator==(const MenuItemModel&, const MenuItemModel&) = default;
};

// Everything the menu reads, as it is when the menu opens.
struct MenuInputs {
    bool pillVisible = true;
    bool pillRestHidden = false;
    // The hotkeys' status; none when the services are gone.
    std::optional<HotkeyManager::Status> hotkeys;
    // Whether a microphone answers, where the speech model stands, and whether the active polish
    // tier is on disk: the status line tells of what is really there.
    bool hasMicrophone = false;
    SpeechModelStatus speechModel{SpeechModelStatus::Kind::missing};
    bool activeTierInstalled = false;
    std::vector<PolishTier> tiers;
    std::optional<WritingStyle> styleOverride;
    std::span<const DictationEntry> entries; // newest first
    std::optional<QUuid> recentlyCopied;
    // Both false without an update controller.
    bool appUpdateAvailable = false;
    bool modelUpdateAvailable = false;
};

namespace MenuModel {

inline constexpr std::size_t recentCount = 5;
inline constexpr qsizetype titleLimit = 48; // characters; longer texts end in "…"

std::vector<MenuItemModel> build(const MenuInputs& inputs);

// "Mic ready · Flash model", "Pill hidden · No model", "No microphone · Downloading speech model 40%",
// ...: the microphone's text (the pill hidden, the hotkeys missing a permission, no microphone), then
// the model's (the speech model first, as nothing is transcribed without it; then the active polish
// tier, named only once it is installed).
QString statusLine(const MenuInputs& inputs);
// A dictation as the menu lists it: its displayed text trimmed, cut to 48 user-perceived characters
// followed by "…" when it has 49 or more.
QString recentTitle(const DictationEntry& entry);

} // namespace MenuModel
} // namespace quorvel
