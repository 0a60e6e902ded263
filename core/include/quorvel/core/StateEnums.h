// The enumerations of the application state. Those the user sees carry their display text as raw
// value, which is also what is stored; building one from a text compares the whole text exactly.
#pragma once

#include "quorvel/core/UiRequests.h"

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

enum class Pane {
    home,
    dictation,
    models,
    transcribe,
    vocabulary,
    history,
    style,
    apps,
    advanced,
    updates,
    privacy
};
enum class PillState { micro, prompt, rec, lock, stt, polish, paste, cancel };
enum class AppCategory { messaging, mail, docs, social };
enum class WritingStyle { general, casual, excited, formal };
enum class InsertMethod { paste, type };

namespace Panes {
inline constexpr std::array allCases{Pane::home,       Pane::dictation, Pane::models, Pane::transcribe,
                                     Pane::vocabulary, Pane::history,   Pane::style,  Pane::apps,
                                     Pane::advanced,   Pane::updates,   Pane::privacy};
QString rawValue(Pane pane); // also its identifier
QString title(Pane pane);
QVIcon icon(Pane pane);
std::optional<Pane> fromRaw(const QString& raw);
} // namespace Panes

namespace PillStates {
QString rawValue(PillState state);
} // namespace PillStates

namespace AppCategories {
inline constexpr std::array allCases{AppCategory::messaging, AppCategory::mail, AppCategory::docs,
                                     AppCategory::social};
QString rawValue(AppCategory category);
std::optional<AppCategory> fromRaw(const QString& raw);
} // namespace AppCategories

namespace WritingStyles {
inline constexpr std::array allCases{WritingStyle::general, WritingStyle::casual, WritingStyle::excited,
                                     WritingStyle::formal};
QString rawValue(WritingStyle style);
std::optional<WritingStyle> fromRaw(const QString& raw);
} // namespace WritingStyles

namespace InsertMethods {
inline constexpr std::array allCases{InsertMethod::paste, InsertMethod::type};
QString rawValue(InsertMethod method);
std::optional<InsertMethod> fromRaw(const QString& raw);
} // namespace InsertMethods

} // namespace quorvel
