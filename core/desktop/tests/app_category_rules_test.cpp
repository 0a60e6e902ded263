/*
 * Checks how an application is sorted into a category from its identifier and window title. One
 * table covers browsers, where the title decides, and native applications, where the identifier
 * does; its rows run through category() with the application name held constant. A second test
 * covers the terminal check and the mapping of aliases to canonical identifiers. Identifiers come
 * in macOS bundle, desktop-file and window-class form.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/desktop/AppCategoryRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using Cat = AppCategory;

namespace {

struct CategoryCase {
    const char16_t* bundleID;
    const char16_t* title;
    // Nothing means the target belongs to no category, as for a browser on an ordinary page.
    std::optional<AppCategory> expected;
};

TEST(AppCategoryRulesTest, CategoryOfTheTarget) {
    // Several rows set the title against the identifier. Slack titled "Gmail" must stay messaging
    // and com.microsoft.VSCode titled "main.cpp - Gmail" must stay without a category, while
    // Chrome titled "general | Slack — Gmail" matches two categories and has to come out as mail.
    const CategoryCase cases[] = {
        // Browsers by their window title.
        {u"com.apple.Safari", u"Inbox (3) - someone@gmail.com - Gmail", Cat::mail},
        {u"com.apple.Safari", u"Weather today", std::nullopt},
        {u"com.apple.Safari", u"", std::nullopt},
        {u"com.google.Chrome", u"general | Slack — Gmail", Cat::mail}, // mail is tested first
        {u"com.google.Chrome", u"Project meeting - Outlook Calendar", Cat::mail},
        {u"org.mozilla.firefox", u"WhatsApp", Cat::messaging},
        {u"com.brave.Browser", u"Microsoft Teams", Cat::messaging},
        {u"com.vivaldi.Vivaldi", u"Home / X", Cat::social},
        {u"com.operasoftware.Opera", u"x.com/home", Cat::social},
        {u"company.thebrowser.Browser", u"Bluesky", Cat::social},
        {u"com.microsoft.edgemac", u"HEY \u00b7 Imbox", Cat::mail},
        {u"com.apple.SafariTechnologyPreview", u"hey \u2014 screener", Cat::mail},
        // Native applications by their identifier, whatever the title.
        {u"com.tinyspeck.slackmacgap", u"Gmail", Cat::messaging},
        {u"com.apple.mail", u"", Cat::mail},
        {u"com.apple.Mail", u"", std::nullopt}, // exact case only
        {u"notion.id", u"", Cat::docs},
        {u"xyz.blueskyweb.app", u"", Cat::social},
        {u"com.microsoft.VSCode", u"main.cpp - Gmail", std::nullopt},
        {u"unknown", u"", std::nullopt},
        // Linux applications under their desktop-file ids and window classes.
        {u"firefox-esr", u"Inbox - Proton Mail", Cat::mail},
        {u"Firefox-esr", u"The news", std::nullopt},
        {u"chromium", u"Discord | #general", Cat::messaging},
        {u"Google-chrome", u"Threads", Cat::social},
        {u"google-chrome.desktop", u"Fastmail", Cat::mail},
        {u"org.mozilla.firefox", u"Telegram Web", Cat::messaging},
        {u"Slack", u"Gmail", Cat::messaging},
        {u"com.slack.Slack", u"", Cat::messaging},
        {u"TelegramDesktop", u"", Cat::messaging},
        {u"org.telegram.desktop", u"", Cat::messaging},
        {u"signal-desktop", u"", Cat::messaging},
        {u"Signal", u"", Cat::messaging},
        {u"discord", u"", Cat::messaging},
        {u"thunderbird", u"Inbox - Local Folders", Cat::mail},
        {u"org.mozilla.Thunderbird", u"", Cat::mail},
        {u"libreoffice-writer", u"Untitled 1 - LibreOffice Writer", Cat::docs},
        {u"obsidian", u"", Cat::docs},
        {u"code", u"Gmail.ts - Visual Studio Code", std::nullopt},
        {u"org.gnome.Terminal", u"", std::nullopt},
        {u"XTerm", u"", std::nullopt},
    };
    for (const CategoryCase& c : cases) {
        const AppContext context{QString::fromUtf16(c.bundleID), u"App"_s, QString::fromUtf16(c.title)};
        // The message names the row, since the loop goes on after a failure.
        EXPECT_EQ(AppCategoryRules::category(context), c.expected)
            << context.bundleID.toStdString() << " / " << context.windowTitle.toStdString();
    }
    // The count is fixed here so that a browser added to or dropped from the list has to be
    // matched by a change to this test.
    EXPECT_EQ(AppCategoryRules::browserBundleIDs().size(), 11);
    EXPECT_EQ(AppCategoryRules::category(AppContext::unknown()), std::nullopt);
}

TEST(AppCategoryRulesTest, TerminalsAndCanonicalIDs) {
    // The names mix window classes with desktop-file ids, one of them with its .desktop suffix
    // still on.
    for (const char16_t* id : {u"XTerm", u"org.gnome.Terminal", u"konsole", u"org.kde.konsole.desktop",
                               u"kitty", u"Alacritty", u"xfce4-terminal", u"com.mitchellh.ghostty"}) {
        EXPECT_TRUE(AppCategoryRules::isTerminal(QString::fromUtf16(id)))
            << QString::fromUtf16(id).toStdString();
    }
    // The macOS terminal's identifier is expected to give false too, although its name suggests
    // otherwise.
    for (const char16_t* id : {u"firefox", u"code", u"unknown", u"com.apple.Terminal"}) {
        EXPECT_FALSE(AppCategoryRules::isTerminal(QString::fromUtf16(id)));
    }
    // An alias maps to the canonical identifier, a canonical one maps to itself, and an unknown
    // one comes back unchanged.
    EXPECT_EQ(AppCategoryRules::canonicalBundleID(u"Firefox"_s), u"org.mozilla.firefox"_s);
    EXPECT_EQ(AppCategoryRules::canonicalBundleID(u"com.google.Chrome"_s), u"com.google.Chrome"_s);
    EXPECT_EQ(AppCategoryRules::canonicalBundleID(u"gedit"_s), u"gedit"_s);
}

} // namespace
