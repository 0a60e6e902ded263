#include "quorvel/core/StateEnums.h"

#include "RawValues.h"

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

struct PaneInfo {
    const char16_t* raw;
    const char16_t* title;
    QVIcon icon;
};

constexpr PaneInfo paneInfo[] = {
    {u"home", u"Home", QVIcon::home},
    {u"dictation", u"Dictation", QVIcon::dictation},
    {u"models", u"Models", QVIcon::models},
    {u"transcribe", u"Transcribe", QVIcon::transcribe},
    {u"vocabulary", u"Vocabulary", QVIcon::vocabulary},
    {u"history", u"History", QVIcon::history},
    {u"style", u"Style", QVIcon::cleanup},
    {u"apps", u"By app", QVIcon::modes},
    {u"advanced", u"Advanced", QVIcon::advanced},
    {u"updates", u"Updates", QVIcon::sparkle},
    {u"privacy", u"Data & privacy", QVIcon::privacy},
};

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

QString AppCategories::rawValue(AppCategory category) {
    static const char16_t* const names[] = {u"Messages & chat", u"Mail", u"Docs & notes", u"Social"};
    return QString::fromUtf16(names[static_cast<int>(category)]);
}
std::optional<AppCategory> AppCategories::fromRaw(const QString& raw) {
    return fromRawValue(allCases, &rawValue, raw);
}

QString WritingStyles::rawValue(WritingStyle style) {
    static const char16_t* const names[] = {u"General", u"Casual", u"Excited", u"Formal"};
    return QString::fromUtf16(names[static_cast<int>(style)]);
}
std::optional<WritingStyle> WritingStyles::fromRaw(const QString& raw) {
    return fromRawValue(allCases, &rawValue, raw);
}

QString InsertMethods::rawValue(InsertMethod method) {
    return method == InsertMethod::paste ? u"Paste"_s : u"Type"_s;
}
std::optional<InsertMethod> InsertMethods::fromRaw(const QString& raw) {
    return fromRawValue(allCases, &rawValue, raw);
}

} // namespace quorvel
