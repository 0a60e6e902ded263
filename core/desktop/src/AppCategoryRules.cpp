/*
 * Decides which category an application falls in, from its identifier and, for browsers, from the
 * window title. Static tables hold the knowledge, and category() ties them together. An identifier
 * is first brought to the form the browser set and nativeApps use, through linuxApps where needed.
 * A browser is then judged by its title, any other application by nativeApps and last by the
 * category in its Linux row. Identifiers in the browser set and nativeApps are compared exactly,
 * while Linux ids are lower-cased and lose a ".desktop" suffix before their lookup.
 */
#include "quorvel/core/desktop/AppCategoryRules.h"

#include <QHash>

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// A category with the title fragments that indicate it. Only the title is lower-cased before the
// search, so a keyword with a capital letter would never match.
struct TitleGroup {
    AppCategory category;
    std::initializer_list<const char16_t*> keywords; // lower case
};

// The order of the groups decides when a title fits several: "Slack digest - Gmail" holds both
// "slack" and "gmail" and counts as mail, because that group is searched first. A keyword matches
// anywhere in the title, even inside a longer word, so a short one needs its neighbouring
// characters, as "hey" has its separator here.
const TitleGroup titleGroups[] = {
    {AppCategory::mail,
     {u"gmail", u"outlook", u"proton mail", u"protonmail", u"fastmail", u"yahoo mail", u"icloud mail",
      u"zoho mail", u"hey \u00b7", u"hey \u2014"}},
    {AppCategory::messaging,
     {u"slack", u"microsoft teams", u"discord", u"whatsapp", u"telegram", u"messenger"}},
    {AppCategory::social, {u"threads", u"bsky", u"bluesky", u" / x", u"x.com"}},
};

// An application by its exact, case-sensitive identifier. A row here also makes the identifier a
// known one, which canonicalBundleID returns unchanged and linuxAppCategory leaves alone.
struct NativeApp {
    const char16_t* bundleID;
    AppCategory category;
};

const NativeApp nativeApps[] = {
    {u"com.apple.MobileSMS", AppCategory::messaging},
    {u"net.whatsapp.WhatsApp", AppCategory::messaging},
    {u"desktop.WhatsApp", AppCategory::messaging},
    {u"ph.telegra.Telegraph", AppCategory::messaging},
    {u"org.telegram.desktop", AppCategory::messaging},
    {u"org.whispersystems.signal-desktop", AppCategory::messaging},
    {u"org.signal.signal-mac", AppCategory::messaging},
    {u"com.hnc.Discord", AppCategory::messaging},
    {u"com.tinyspeck.slackmacgap", AppCategory::messaging},
    {u"com.microsoft.teams", AppCategory::messaging},
    {u"com.microsoft.teams2", AppCategory::messaging},
    {u"com.facebook.archon", AppCategory::messaging},
    {u"com.apple.mail", AppCategory::mail},
    {u"com.microsoft.Outlook", AppCategory::mail},
    {u"com.readdle.smartemail-Mac", AppCategory::mail},
    {u"com.apple.iWork.Pages", AppCategory::docs},
    {u"com.microsoft.Word", AppCategory::docs},
    {u"notion.id", AppCategory::docs},
    {u"md.obsidian", AppCategory::docs},
    {u"com.apple.Notes", AppCategory::docs},
    {u"maccatalyst.com.atebits.Tweetie2", AppCategory::social},
    {u"com.twitter.twitter-mac", AppCategory::social},
    {u"xyz.blueskyweb.app", AppCategory::social},
};

// Linux applications under their desktop-file ids and window classes (compared in lower case). A row
// names either the identifier the tables above know the application by, or, for applications they
// have none for, the category itself; terminals are marked for the paste shortcut.
struct LinuxApp {
    // Lower case and without the ".desktop" ending, since findLinuxApp brings the id it looks up
    // to that form.
    std::initializer_list<const char16_t*> ids;
    // Null leaves the application under its own id in canonicalBundleID. When set, it must match
    // the spelling in the browser set or nativeApps for those tables to apply.
    const char16_t* bundleID = nullptr;
    // Needed only where bundleID leads to no category: Slack's row leaves it empty, because its
    // bundleID already finds messaging in nativeApps.
    std::optional<AppCategory> category = std::nullopt;
    bool terminal = false;
};

const LinuxApp linuxApps[] = {
    // Browsers, so that their window titles are read.
    {{u"firefox", u"firefox-esr", u"org.mozilla.firefox", u"librewolf", u"io.gitlab.librewolf-community"},
     u"org.mozilla.firefox"},
    {{u"chromium", u"chromium-browser", u"org.chromium.chromium", u"google-chrome", u"google-chrome-stable",
      u"com.google.chrome"},
     u"com.google.Chrome"},
    {{u"google-chrome-beta"}, u"com.google.Chrome.beta"},
    {{u"google-chrome-unstable", u"google-chrome-canary"}, u"com.google.Chrome.canary"},
    {{u"microsoft-edge", u"microsoft-edge-stable", u"com.microsoft.edge"}, u"com.microsoft.edgemac"},
    {{u"brave-browser", u"com.brave.browser"}, u"com.brave.Browser"},
    {{u"opera", u"com.opera.opera"}, u"com.operasoftware.Opera"},
    {{u"vivaldi", u"vivaldi-stable", u"com.vivaldi.vivaldi"}, u"com.vivaldi.Vivaldi"},
    // Messaging.
    {{u"slack", u"com.slack.slack"}, u"com.tinyspeck.slackmacgap"},
    {{u"telegram-desktop", u"telegramdesktop", u"org.telegram.desktop"}, u"org.telegram.desktop"},
    {{u"signal", u"signal-desktop", u"org.signal.signal"}, u"org.whispersystems.signal-desktop"},
    {{u"discord", u"com.discordapp.discord"}, u"com.hnc.Discord"},
    {{u"teams-for-linux", u"com.github.ismaelmartinez.teams_for_linux"}, u"com.microsoft.teams"},
    {{u"whatsapp-for-linux", u"com.github.eneshecan.whatsappforlinux"}, u"net.whatsapp.WhatsApp"},
    {{u"caprine", u"com.sindresorhus.caprine"}, u"com.facebook.archon"},
    {{u"element", u"element-desktop", u"im.riot.riot"}, nullptr, AppCategory::messaging},
    // Mail.
    {{u"thunderbird", u"org.mozilla.thunderbird", u"net.thunderbird.thunderbird", u"betterbird",
      u"eu.betterbird.betterbird"},
     nullptr,
     AppCategory::mail},
    {{u"evolution", u"org.gnome.evolution"}, nullptr, AppCategory::mail},
    {{u"geary", u"org.gnome.geary"}, nullptr, AppCategory::mail},
    {{u"kmail", u"kmail2", u"org.kde.kmail2"}, nullptr, AppCategory::mail},
    {{u"mailspring", u"com.getmailspring.mailspring"}, nullptr, AppCategory::mail},
    // Documents and notes.
    {{u"libreoffice-writer", u"org.libreoffice.libreoffice.writer"}, nullptr, AppCategory::docs},
    {{u"abiword", u"com.abisource.abiword"}, nullptr, AppCategory::docs},
    {{u"onlyoffice-desktopeditors", u"org.onlyoffice.desktopeditors"}, nullptr, AppCategory::docs},
    {{u"obsidian"}, u"md.obsidian"},
    {{u"notion-app", u"notion-app-enhanced"}, u"notion.id"},
    {{u"joplin", u"net.cozic.joplin_desktop"}, nullptr, AppCategory::docs},
    {{u"org.gnome.notes", u"bijiben"}, nullptr, AppCategory::docs},
    // Social.
    {{u"tuba", u"dev.geopjr.tuba"}, nullptr, AppCategory::social},
    {{u"tokodon", u"org.kde.tokodon"}, nullptr, AppCategory::social},
    // Code editors: known, and of no category.
    {{u"code", u"code-oss", u"codium", u"com.visualstudio.code", u"com.vscodium.codium"},
     u"com.microsoft.VSCode"},
    // Terminals.
    {{u"xterm", u"uxterm", u"debian-xterm", u"debian-uxterm"}, nullptr, std::nullopt, true},
    {{u"org.gnome.terminal", u"gnome-terminal", u"gnome-terminal-server", u"org.gnome.console", u"kgx",
      u"org.gnome.ptyxis", u"ptyxis"},
     nullptr,
     std::nullopt,
     true},
    {{u"org.kde.konsole", u"konsole", u"org.kde.yakuake", u"yakuake"}, nullptr, std::nullopt, true},
    {{u"xfce4-terminal", u"lxterminal", u"mate-terminal", u"qterminal", u"terminator", u"tilix",
      u"com.gexperts.tilix", u"guake"},
     nullptr,
     std::nullopt,
     true},
    {{u"alacritty", u"org.alacritty.alacritty", u"kitty", u"foot", u"footclient", u"org.wezfurlong.wezterm",
      u"wezterm", u"urxvt", u"rxvt", u"st", u"st-256color", u"com.mitchellh.ghostty", u"ghostty"},
     nullptr,
     std::nullopt,
     true},
};

// The Linux row for an id, or null when there is none. The hash is built on the first call and
// points into linuxApps, which lives as long as the program, so the returned pointer stays valid.
// If two rows listed the same id, the later one would win, since insert replaces the earlier
// entry.
const LinuxApp* findLinuxApp(const QString& id) {
    static const QHash<QString, const LinuxApp*> byID = [] {
        QHash<QString, const LinuxApp*> table;
        for (const LinuxApp& app : linuxApps) {
            for (const char16_t* name : app.ids)
                table.insert(QString::fromUtf16(name), &app);
        }
        return table;
    }();
    QString key = id.toLower();
    // Eight characters are ".desktop". The check comes after lower-casing, so
    // "Org.Gnome.Terminal.Desktop" also becomes "org.gnome.terminal".
    if (key.endsWith(u".desktop"_s)) key.chop(8);
    return byID.value(key);
}

// True for identifiers already in the form the browser set and nativeApps use. Case counts:
// "com.google.Chrome" is known, "com.google.chrome" is not and goes through linuxApps.
bool isKnownBundleID(const QString& id) {
    if (AppCategoryRules::browserBundleIDs().contains(id)) return true;
    for (const NativeApp& app : nativeApps) {
        if (id == QStringView(app.bundleID)) return true;
    }
    return false;
}

} // namespace

// Membership is what makes category() read the window title. A Linux browser gets there only if
// the bundleID of its row is spelled exactly as it is here.
const QSet<QString>& AppCategoryRules::browserBundleIDs() {
    static const QSet<QString> ids{
        u"com.apple.Safari"_s,       u"com.apple.SafariTechnologyPreview"_s,
        u"com.google.Chrome"_s,      u"com.google.Chrome.canary"_s,
        u"com.google.Chrome.beta"_s, u"com.microsoft.edgemac"_s,
        u"com.brave.Browser"_s,      u"company.thebrowser.Browser"_s,
        u"org.mozilla.firefox"_s,    u"com.operasoftware.Opera"_s,
        u"com.vivaldi.Vivaldi"_s,
    };
    return ids;
}

// The first group with a matching keyword wins; an empty title or one without a match gives none.
std::optional<AppCategory> AppCategoryRules::webAppCategory(const QString& title) {
    const QString lowered = title.toLower();
    if (lowered.isEmpty()) return std::nullopt;
    for (const TitleGroup& group : titleGroups) {
        for (const char16_t* keyword : group.keywords) {
            if (lowered.contains(QStringView(keyword))) return group.category;
        }
    }
    return std::nullopt;
}

std::optional<AppCategory> AppCategoryRules::appCategory(const QString& bundleID) {
    for (const NativeApp& app : nativeApps) {
        if (bundleID == QStringView(app.bundleID)) return app.category;
    }
    return std::nullopt;
}

// "Slack.desktop" is looked up as "slack" and becomes "com.tinyspeck.slackmacgap". An id without a
// row, or whose row has no bundleID, comes back as it was given, with its case and suffix kept.
QString AppCategoryRules::canonicalBundleID(const QString& id) {
    if (isKnownBundleID(id)) return id;
    const LinuxApp* app = findLinuxApp(id);
    return app && app->bundleID ? QString::fromUtf16(app->bundleID) : id;
}

// Gives none for a known identifier, whose category is appCategory's to tell, and also for rows
// that carry no category, such as terminals and those that name a bundleID.
std::optional<AppCategory> AppCategoryRules::linuxAppCategory(const QString& id) {
    if (isKnownBundleID(id)) return std::nullopt;
    const LinuxApp* app = findLinuxApp(id);
    return app ? app->category : std::nullopt;
}

// Takes the raw id or the canonical one alike: terminal rows have no bundleID, so
// canonicalBundleID leaves their ids unchanged.
bool AppCategoryRules::isTerminal(const QString& id) {
    const LinuxApp* app = findLinuxApp(id);
    return app && app->terminal;
}

// Firefox showing a title with "Discord" gives messaging. "thunderbird" has no bundleID in its
// row, so it stays as it is, is not found in nativeApps and gets mail from the last step. A code
// editor or a terminal ends with none.
std::optional<AppCategory> AppCategoryRules::category(const AppContext& context) {
    const QString bundleID = canonicalBundleID(context.bundleID);
    if (browserBundleIDs().contains(bundleID)) {
        if (auto category = webAppCategory(context.windowTitle)) return category;
        // No browser has a row in nativeApps at present, so a page whose title matches nothing
        // gets no category.
        return appCategory(bundleID);
    }
    if (auto category = appCategory(bundleID)) return category;
    return linuxAppCategory(context.bundleID);
}

} // namespace quorvel
