// The free space a download asks about before it starts, and the message when it is short.
#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/DiskSpace.h"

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

} // namespace
