// A settings file that cannot be written says why, in the system's words, so that the user can be told.
#include "quorvel/core/stores/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

TEST(SettingsFileTest, AFailedSaveSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder)>
            arrange;    // the settings go to <folder>/quorvel/settings.json
        QString reason; // empty: the save works
    };
    const Case cases[] = {
        {"writable", [](const QString&) {}, {}},
        // Tests run as root, whom no file mode stops: a file stands where the folder belongs instead.
        {"a file where the folder belongs",
         [](const QString& folder) {
             QFile blocker(folder + u"/quorvel"_s);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         u"Not a directory"_s},
        {"a folder where the file belongs",
         [](const QString& folder) { ASSERT_TRUE(QDir().mkpath(folder + u"/quorvel/settings.json"_s)); },
         u"Is a directory"_s},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        c.arrange(folder.path());
        SettingsFile settings(folder.path() + u"/quorvel/settings.json"_s);
        settings.set("completedOnboarding", true);
        EXPECT_EQ(settings.save(), c.reason.isEmpty()) << c.name;
        EXPECT_EQ(settings.saveError(), c.reason) << c.name;
    }
    // A save that works after one that failed leaves no reason behind.
    QTemporaryDir folder;
    QFile blocker(folder.path() + u"/quorvel"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    SettingsFile settings(folder.path() + u"/quorvel/settings.json"_s);
    EXPECT_FALSE(settings.save());
    ASSERT_TRUE(blocker.remove());
    EXPECT_TRUE(settings.save());
    EXPECT_TRUE(settings.saveError().isEmpty());
}

} // namespace
