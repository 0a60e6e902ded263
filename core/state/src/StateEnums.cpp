/*
 * Maps panes, pill states and writing styles to their raw texts, and panes and styles back again.
 * The lookups by enumerator use its value as an index, so the tables must follow the order in
 * which the enumerators are declared.
 */
#include "quorvel/core/state/StateEnums.h"

#include "quorvel/core/base/RawValues.h"

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

struct PaneInfo {
    const char16_t* raw;
    const char16_t* title;
    QVIcon icon;
};

// Turns one pane of the list into a table row. The enumerator home becomes the raw text "home", so
// renaming an enumerator changes its raw value.
#define QV_PANE_INFO(name, title, icon) {u## #name, title, icon},
constexpr PaneInfo paneInfo[] = {QV_PANES(QV_PANE_INFO)};
#undef QV_PANE_INFO

const PaneInfo& info(Pane pane) {
    return paneInfo[static_cast<int>(pane)];
}

} // namespace

QString Panes::rawValue(Pane pane) {
    return QString::fromUtf16(info(pane).raw);
}
QString Panes::title(Pane pane) {
    return QString::fromUtf16(info(pane).title);
}
QVIcon Panes::icon(Pane pane) {
    return info(pane).icon;
}
std::optional<Pane> Panes::fromRaw(const QString& raw) {
    return fromRawValue(allCases, &rawValue, raw);
}

QString PillStates::rawValue(PillState state) {
    static const char16_t* const names[] = {u"micro", u"prompt", u"rec",   u"lock",
                                            u"stt",   u"polish", u"paste", u"cancel"};
    return QString::fromUtf16(names[static_cast<int>(state)]);
}

QString WritingStyles::rawValue(WritingStyle style) {
    // The category styles in the settings file use these spellings, so a changed one makes styles
    // saved earlier unreadable.
    static const char16_t* const names[] = {u"General", u"Casual", u"Excited", u"Formal"};
    return QString::fromUtf16(names[static_cast<int>(style)]);
}
std::optional<WritingStyle> WritingStyles::fromRaw(const QString& raw) {
    return fromRawValue(allCases, &rawValue, raw);
}

} // namespace quorvel
