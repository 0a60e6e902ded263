// The free space a download asks about before it starts, and the message when it is short.
#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/DiskSpace.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

TEST(DiskSpaceTest, WhatIsFreeWhereTheFilesWillGoAndAShortfallWithBothSizes) {
    QTemporaryDir dir;
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dir.path().toLocal8Bit().constData(), &fs), 0);
    const auto free = DiskSpace::available(dir.path());
    ASSERT_TRUE(free);
    // Other programs write meanwhile; the figure is the file system's, give or take.
    EXPECT_NEAR(double(*free), double(fs.f_bavail) * double(fs.f_frsize), 256.0 * 1024 * 1024);
    // A folder still to be made is on its nearest existing parent's file system.
    EXPECT_TRUE(DiskSpace::available(dir.path() + u"/models/llm/.download-flash.tar.gz"_s));

    EXPECT_EQ(DiskSpace::shortfall(dir.path(), 0), std::nullopt);
    const qint64 tooMuch = 1'000'000'000'000'000; // a petabyte
    const auto message = DiskSpace::shortfall(dir.path() + u"/not/yet"_s, tooMuch);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->startsWith(u"Not enough free disk space: "_s + ByteCountText::format(tooMuch) +
                                    u" needed, "_s))
        << message->toStdString();
    EXPECT_TRUE(message->endsWith(u" free."_s)) << message->toStdString();
}

TEST(DiskSpaceTest, AShortfallNamesWhatIsNeededAndWhatIsFree) {
    struct Case {
        qint64 needed;
        std::optional<qint64> available;
        QString detail;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {3'140'000'000, 1'200'000'000, u"2.51 GB download, 627.1 MB kept"_s,
         u"Not enough free disk space: 3.14\u00A0GB needed (2.51 GB download, 627.1 MB kept), 1.2\u00A0GB free."_s},
        {2'000'000, 0, {}, u"Not enough free disk space: 2\u00A0MB needed, 0\u00A0MB free."_s},
        {1000, 1000, {}, std::nullopt},         // exactly fits
        {1000, std::nullopt, {}, std::nullopt}, // not known: not refused
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskSpace::shortfall(c.needed, c.available, c.detail), c.message) << c.needed;
}

TEST(DiskSpaceTest, AFolderNotMadeYetIsAskedOfItsParentsFileSystem) {
    QTemporaryDir dir;
    const auto here = DiskSpace::available(dir.path());
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0);
    const auto later = DiskSpace::available(dir.path() + u"/models/llm/flash"_s);
    ASSERT_TRUE(later);
    EXPECT_NEAR(double(*later), double(*here), 64.0 * 1024 * 1024); // the same file system, give or take
}

} // namespace
