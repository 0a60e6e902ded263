/*
 * Works out the whole tray menu as plain values from one MenuInputs snapshot, touching neither
 * widgets nor application state. Each item carries its action and whatever that needs later, such
 * as a style or an entry id. The list does not follow later changes, so a new one must be built
 * for them.
 */
#include "quorvel/shell/MenuModel.h"

#include "quorvel/core/base/UserCharacters.h"

using namespace Qt::StringLiterals;

namespace quorvel::MenuModel {
namespace {

using Item = MenuItemModel;
using Action = MenuItemModel::Action;

Item item(QString title, Action action) {
    Item i;
    i.title = std::move(title);
    i.action = action;
    return i;
}

Item separator() {
    Item i;
    i.kind = Item::Kind::separator;
    return i;
}

Item styleMenu(const std::optional<WritingStyle>& override) {
    Item menu;
    menu.kind = Item::Kind::submenu;
    menu.title = u"Writing style"_s;
    Item automatic = item(u"Automatic (by app)"_s, Action::selectAutomaticMode);
    automatic.checked = !override.has_value();
    menu.children.push_back(std::move(automatic));
    menu.children.push_back(separator());
    for (WritingStyle style : WritingStyles::allCases) {
        Item choice = item(WritingStyles::rawValue(style), Action::selectMode);
        choice.style = style;
        // An unset override equals no style, so exactly one of Automatic and the styles is ticked.
        choice.checked = override == style;
        menu.children.push_back(std::move(choice));
    }
    return menu;
}

} // namespace

QString statusLine(const MenuInputs& in) {
    QString mic;
    // The first match wins: a hidden pill masks any hotkey or microphone trouble.
    if (!in.pillVisible)
        mic = u"Pill hidden"_s;
    else if (in.hotkeys == HotkeyManager::Status::active)
        mic = in.hasMicrophone ? u"Mic ready"_s : u"No microphone"_s;
    else if (in.hotkeys == HotkeyManager::Status::needsPermission)
        mic = u"Needs permission"_s;
    else
        mic = u"Mic idle"_s;
    QString model;
    using Speech = SpeechModelStatus::Kind;
    switch (in.speechModel.kind) {
    case Speech::downloading:
        // A fraction of 0.426 reads as 43%.
        model = u"Downloading speech model %1%"_s.arg(qRound(in.speechModel.fraction * 100));
        break;
    case Speech::failed:
    case Speech::missing:
        model = u"No speech model"_s;
        break;
    case Speech::present: {
        const PolishTier* active = PolishTiers::active(in.tiers);
        // A speech model alone is not enough: without an installed active tier this still says "No
        // model".
        model = active && in.activeTierInstalled ? active->name + u" model"_s : u"No model"_s;
        break;
    }
    }
    return mic + u" · "_s + model;
}

QString recentTitle(const DictationEntry& entry) {
    const QString text = (entry.showRaw ? entry.raw : entry.polished).trimmed();
    // Trimming comes first, so outer blanks do not use up the limit. A text of exactly titleLimit
    // characters stays whole; a longer one is cut there and the ellipsis added on top.
    return UserCharacters::count(text) > titleLimit ? UserCharacters::first(text, titleLimit) + u"…"_s : text;
}

std::vector<MenuItemModel> build(const MenuInputs& in) {
    std::vector<Item> menu;
    menu.push_back(item(statusLine(in), Action::none));
    if (in.appUpdateAvailable) menu.push_back(item(u"Update available…"_s, Action::checkAppUpdate));
    if (in.modelUpdateAvailable) menu.push_back(item(u"New model available"_s, Action::openUpdates));
    menu.push_back(separator());

    menu.push_back(styleMenu(in.styleOverride));
    // The title names what a click will do, so this test must stay in step with
    // MenuBarController::togglePill().
    const bool shownAtRest = in.pillVisible && !in.pillRestHidden;
    menu.push_back(item(shownAtRest ? u"Hide pill"_s : u"Show pill"_s, Action::togglePill));
    menu.push_back(separator());

    menu.push_back(item(u"Recent dictations"_s, Action::none));
    // first() must not be asked for more entries than there are; with none, the loop is skipped
    // and "Nothing yet" follows.
    const std::size_t shown = std::min(in.entries.size(), recentCount);
    for (const DictationEntry& entry : in.entries.first(shown)) {
        const bool copied = in.recentlyCopied == entry.id;
        Item recent = item(copied ? u"Copied ✓"_s : recentTitle(entry), Action::copyRecent);
        recent.checked = copied;
        // The polished text even when the title shows the raw one.
        recent.toolTip = entry.polished;
        recent.entry = entry.id;
        menu.push_back(std::move(recent));
    }
    menu.push_back(shown > 0 ? item(u"See full history"_s, Action::openHistory)
                             : item(u"Nothing yet"_s, Action::none));
    menu.push_back(separator());

    menu.push_back(item(u"Open quorvel"_s, Action::openApp));
    Item settings = item(u"Settings…"_s, Action::openSettings);
    settings.shortcut = u"Ctrl+,"_s;
    menu.push_back(std::move(settings));
    menu.push_back(item(u"Send feedback…"_s, Action::sendFeedback));
    menu.push_back(separator());
    Item quit = item(u"Quit quorvel"_s, Action::quit);
    quit.shortcut = u"Ctrl+Q"_s;
    menu.push_back(std::move(quit));
    return menu;
}

} // namespace quorvel::MenuModel
