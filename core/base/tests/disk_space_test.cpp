#include "quorvel/core/base/DiskSpace.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

TEST(DiskSpaceTest, AShortfallNamesWhatIsNeededAndWhatIsFree) {
    struct Case {
        qint64 needed;
        std::optional<qint64> available;
        QString detail;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {3'140'000'000, 1'200'000'000, u"2.51 GB download, 627.1 MB kept"_s,
         u"Not enough free disk: 3.14 GB needed (2.51 GB download, 627.1 MB kept), 1.2 GB free."_s},
        {2'000'000, 0, {}, u"Not enough free disk: 2 MB needed, 0 MB free."_s},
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
