#include "CoreTestSupport.h"
#include "ManualClock.h"
#include "quorvel/core/stores/VocabStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::writeAll;

namespace {

const QString dataDir = QStringLiteral(QV_CORE_TEST_DATA);

class VocabStoreTest : public ::testing::Test {
protected:
    QString file() const { return dir.path() + u"/vocabulary.json"_s; }
    std::unique_ptr<VocabStore> open() { return std::make_unique<VocabStore>(file(), clock); }

    QTemporaryDir dir;
    test::ManualClock clock;
};

TEST_F(VocabStoreTest, AValidFileLoadsInOrderAndIsRewrittenUnchanged) {
    const QByteArray golden = readAll(dataDir + u"/vocabulary.golden.json"_s);
    ASSERT_TRUE(writeAll(file(), golden));
    auto store = open();
    ASSERT_EQ(store->rows().size(), 3u);
    EXPECT_EQ(store->rows()[0].word, u"Kubernetes"_s);
    EXPECT_EQ(store->rows()[1].word, store->rows()[2].word); // duplicates survive
    ASSERT_TRUE(writeAll(file(), "changed"));
    clock.advance(400ms);
    EXPECT_EQ(readAll(file()), golden);
}

TEST_F(VocabStoreTest, WithoutAFileNothingIsWrittenUntilTheFirstChange) {
    auto store = open();
    clock.advance(1s);
    EXPECT_FALSE(QFileInfo::exists(file()));
    store->setRows({{QUuid::createUuid(), u"Quorvel"_s, u"just now"_s, false}});
    clock.advance(400ms);
    EXPECT_TRUE(QFileInfo::exists(file()));
}

TEST_F(VocabStoreTest, AppendThenStarGivesOneWriteWithTheStarredRowOnTop) {
    auto store = open();
    store->setRows({{QUuid::createUuid(), u"first"_s, u"2d"_s, false}});
    store->flush();
    auto rows = store->rows();
    rows.push_back({QUuid::createUuid(), u"second"_s, u"just now"_s, false});
    store->setRows(rows);
    clock.advance(200ms);
    rows.back().starred = true;
    store->setRows(rows);
    std::rotate(rows.begin(), rows.end() - 1, rows.end());
    store->setRows(rows);
    clock.advance(399ms);
    EXPECT_EQ(open()->rows().size(), 1u);
    clock.advance(1ms);
    const auto saved = open()->rows();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].word, u"second"_s);
    EXPECT_TRUE(saved[0].starred);
}

TEST_F(VocabStoreTest, ARowWithoutAgeMakesTheWholeFileEmpty) {
    ASSERT_TRUE(
        writeAll(file(), R"([{"id":"3B4C5D6E-7F80-4192-8B3C-4D5E6F7A8B9C","starred":true,"word":"x"}])"));
    auto store = open();
    EXPECT_TRUE(store->rows().empty());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

} // namespace
