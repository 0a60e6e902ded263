// The enumerations of the application state. Those the user sees carry their display text as raw
// value, which is also what is stored; building one from a text compares the whole text exactly.
#pragma once

#include "quorvel/core/state/UiRequests.h"

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

// Every pane of the main window, in the order of the enumeration: identifier, title and icon. A new
// pane is one row here (and, when the sidebar shows it, one entry in the sidebar's groups).
#define QV_PANES(X)                                                                                          \
    X(home, u"Home", QVIcon::home)                                                                           \
    X(dictation, u"Dictation", QVIcon::dictation)                                                            \
    X(models, u"Models", QVIcon::models)                                                                     \
    X(transcribe, u"Transcribe", QVIcon::transcribe)                                                         \
    X(vocabulary, u"Vocabulary", QVIcon::vocabulary)                                                         \
    X(history, u"History", QVIcon::history)                                                                  \
    X(style, u"Style", QVIcon::cleanup)                                                                      \
    X(apps, u"By app", QVIcon::modes)                                                                        \
    X(advanced, u"Advanced", QVIcon::advanced)                                                               \
    X(updates, u"Updates", QVIcon::sparkle)                                                                  \
    X(privacy, u"Data & privacy", QVIcon::privacy)

#define QV_PANE_CASE(name, title, icon) name,
enum class Pane { QV_PANES(QV_PANE_CASE) };
#undef QV_PANE_CASE
enum class PillState { micro, prompt, rec, lock, stt, polish, paste, cancel };
enum class WritingStyle { general, casual, excited, formal };

namespace Panes {
#define QV_PANE_CASE(name, title, icon) Pane::name,
inline constexpr std::array allCases{QV_PANES(QV_PANE_CASE)};
#undef QV_PANE_CASE
QString rawValue(Pane pane); // also its identifier
QString title(Pane pane);
QVIcon icon(Pane pane);
std::optional<Pane> fromRaw(const QString& raw);
} // namespace Panes

namespace PillStates {
QString rawValue(PillState state);
} // namespace PillStates

namespace WritingStyles {
inline constexpr std::array allCases{WritingStyle::general, WritingStyle::casual, WritingStyle::excited,
                                     WritingStyle::formal};
QString rawValue(WritingStyle style);
std::optional<WritingStyle> fromRaw(const QString& raw);
} // namespace WritingStyles

} // namespace quorvel
