/*
 * Tests TranscriptStore, where a transcript is started with begin(), may report progress, and is
 * finished with complete() or dropped from the running ones with fail(). Only finished items
 * belong in the file, which is saved 400 ms later on the manual clock or at once by flush(). The
 * tests reopen the store to see what was saved, and they count pending timers to show that a call
 * scheduled no save. The last part checks how durations are turned into text.
 */
#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "quorvel/core/stores/TranscriptStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::utc;
using quorvel::test::writeAll;

namespace {

const QString dataDir = QStringLiteral(QV_CORE_TEST_DATA);

class TranscriptStoreTest : public ::testing::Test {
protected:
    QString file() const { return dir.path() + u"/transcripts.json"_s; }
    // A second call reads the file afresh, which stands for a restart of the program.
    std::unique_ptr<TranscriptStore> open() { return std::make_unique<TranscriptStore>(file(), clock); }

    QTemporaryDir dir;
    // One minute before noon in UTC; the name of a file kept aside and the word TODAY both depend
    // on this time.
    test::ManualClock clock{utc(2025, 3, 4, 11, 59)};
};

TEST_F(TranscriptStoreTest, WritesTheGoldenFileAndReadsItBack) {
    auto store = open();
    // Started first and never finished. Both items begin at the same instant, and the later one is
    // listed in front, so this one ends at index 1.
    const QUuid running = store->begin(u"other.wav"_s, 0, u"English"_s);
    const QUuid id = store->begin(u"talk/part 1.m4a"_s, 0, u"English"_s);
    store->updateProgress(id, 0.4);
    store->complete(id, u"Hello there."_s, 75.0);
    clock.advance(400ms);
    // Ids are random; the golden file pins everything else.
    QByteArray written = readAll(file());
    // Ids are written in upper case without braces. Were they written in another form, nothing
    // would be replaced and the comparison would fail.
    written.replace(id.toString(QUuid::WithoutBraces).toUpper().toLatin1(),
                    "2A3B4C5D-6E7F-4081-9A2B-3C4D5E6F7A8B");
    EXPECT_EQ(written, readAll(dataDir + u"/transcripts.golden.json"_s));
    EXPECT_EQ(store->items().size(), 2u); // the running one stays in memory only
    EXPECT_EQ(store->items()[1].id, running);

    ASSERT_TRUE(writeAll(file(), readAll(dataDir + u"/transcripts.golden.json"_s)));
    auto reopened = open();
    ASSERT_EQ(reopened->items().size(), 1u);
    const TranscriptItem& item = reopened->items()[0];
    EXPECT_TRUE(item.done);
    // Progress is not in the file; a loaded item counts as finished and so stands at 1.
    EXPECT_EQ(item.progress, 1.0);
    EXPECT_EQ(item.name, u"talk/part 1.m4a"_s);
    // 75 seconds read as 1:15, the duration passed to complete() having replaced the 0 from
    // begin().
    EXPECT_EQ(item.meta(clock.now()), u"1:15 · ENGLISH · TODAY"_s);
}

// Values are cut to the range 0 to 1. Reaching 1 does not finish the item, which still shows as
// transcribing until complete() is called.
TEST_F(TranscriptStoreTest, ProgressIsLimitedAndNeverSaved) {
    auto store = open();
    const QUuid id = store->begin(u"a.wav"_s, 0, u"English"_s);
    store->updateProgress(id, -0.2);
    EXPECT_EQ(store->items()[0].progress, 0.0);
    store->updateProgress(id, 1.7);
    EXPECT_EQ(store->items()[0].progress, 1.0);
    EXPECT_EQ(store->items()[0].meta(clock.now()), u"0:00 · TRANSCRIBING…"_s);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(TranscriptStoreTest, CompleteWithoutDurationKeepsTheOneFromBegin) {
    auto store = open();
    const QUuid id = store->begin(u"a.wav"_s, 12, u"English"_s);
    store->complete(id, u"x"_s, std::nullopt);
    EXPECT_EQ(store->items()[0].durationSec, 12.0);
}

// A duration that cannot be written is refused where it comes in: at the start the whole transcript,
// at completion only the duration. The file keeps saving.
TEST_F(TranscriptStoreTest, ADurationThatCannotBeStoredIsRefused) {
    auto store = open();
    test::LogCapture log("quorvel.stores");
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const QUuid id = store->begin(u"bad.wav"_s, bad, u"English"_s);
        EXPECT_TRUE(id.isNull());
        // A caller may go on with the null id it got: the call changes nothing and logs nothing,
        // as the single line counted below is the one from begin().
        store->complete(id, u"lost"_s, 1.0);
        EXPECT_TRUE(store->items().empty());
        EXPECT_EQ(log.take().size(), 1);
    }
    const QUuid id = store->begin(u"a.wav"_s, 12, u"English"_s);
    // The text is worth keeping even if the duration is not a number, so the 12 seconds from
    // begin() stay.
    store->complete(id, u"kept"_s, std::nan(""));
    EXPECT_EQ(log.take().size(), 1);
    EXPECT_EQ(store->items()[0].durationSec, 12.0);
    clock.advance(400ms);
    auto reopened = open();
    ASSERT_EQ(reopened->items().size(), 1u);
    EXPECT_EQ(reopened->items()[0].text, u"kept"_s);
}

TEST_F(TranscriptStoreTest, DeleteAllEmptiesAtOnceAndLateCompletionsChangeNothing) {
    auto store = open();
    std::vector<QUuid> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(store->begin(QString::number(i), 0, u"English"_s));
    // Three finished and two still running, so deleteAll() meets both kinds.
    for (int i = 0; i < 3; ++i)
        store->complete(ids[i], u"t"_s, 1.0);
    store->deleteAll();
    EXPECT_TRUE(store->items().empty());
    clock.advance(400ms);
    // An emptied list is written as an empty array; the file is not removed.
    EXPECT_EQ(readAll(file()), QByteArray("[]"));
    // The work behind a deleted item may still report back. Its id is unknown by then, so neither
    // call brings the item back or schedules a save.
    store->complete(ids[3], u"late"_s, 1.0);
    store->fail(ids[4]);
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(TranscriptStoreTest, ThreeCompletionsGiveOneWriteNewestFirst) {
    auto store = open();
    std::vector<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(store->begin(QString::number(i), 0, u"English"_s));
        // A second between the starts gives each item its own date, which decides the order after
        // loading.
        clock.advance(1s);
    }
    for (const auto& id : ids) {
        store->complete(id, u"t"_s, 1.0);
        // After the loop 300 ms have passed since the first completion, still short of the 400 ms,
        // so no file exists until the flush.
        clock.advance(100ms);
    }
    EXPECT_FALSE(QFileInfo::exists(file()));
    store->flush();
    auto reopened = open();
    ASSERT_EQ(reopened->items().size(), 3u);
    EXPECT_EQ(reopened->items()[0].name, u"2"_s);
    EXPECT_EQ(reopened->items()[2].name, u"0"_s);
}

TEST_F(TranscriptStoreTest, BeginThenQuitLeavesTheFileUnchanged) {
    {
        // The inner block destroys the store with one transcript still running, as quitting does.
        auto store = open();
        store->begin(u"a.wav"_s, 0, u"English"_s);
    }
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_TRUE(open()->items().empty());
}

TEST_F(TranscriptStoreTest, EqualDatesKeepTheirFileOrder) {
    // The newest entry stands last in the file and must come out first, while the two with equal
    // dates stay as written.
    ASSERT_TRUE(writeAll(file(), R"([
        {"date":"2025-03-04T10:00:00Z","durationSec":1,"id":"2A3B4C5D-6E7F-4081-9A2B-3C4D5E6F7A8B","language":"English","name":"first","text":""},
        {"date":"2025-03-04T10:00:00Z","durationSec":1,"id":"3A3B4C5D-6E7F-4081-9A2B-3C4D5E6F7A8B","language":"English","name":"second","text":""},
        {"date":"2025-03-04T11:00:00Z","durationSec":1,"id":"4A3B4C5D-6E7F-4081-9A2B-3C4D5E6F7A8B","language":"English","name":"newest","text":""}])"));
    auto store = open();
    ASSERT_EQ(store->items().size(), 3u);
    EXPECT_EQ(store->items()[0].name, u"newest"_s);
    EXPECT_EQ(store->items()[1].name, u"first"_s);
    EXPECT_EQ(store->items()[2].name, u"second"_s);
}

TEST_F(TranscriptStoreTest, ADamagedFileIsReplacedByTheNextSaveAndKeptAside) {
    ASSERT_TRUE(writeAll(file(), R"([{"name":"no other keys"}])"));
    auto store = open();
    EXPECT_TRUE(store->items().empty());
    // A finished item is needed here, as a running one would not be saved and the damaged file
    // would not be replaced.
    const QUuid id = store->begin(u"a.wav"_s, 0, u"English"_s);
    store->complete(id, u"t"_s, 2.0);
    store->flush();
    EXPECT_EQ(open()->items().size(), 1u);
    EXPECT_EQ(readAll(file() + u".corrupt-20250304T115900Z"_s), QByteArray(R"([{"name":"no other keys"}])"));
}

struct FormatCase {
    double seconds;
    const char* expected;
};

TEST(TranscriptItemTest, FormatDurations) {
    // Seconds are rounded before they are split, so 59.5 becomes 1:00 and not 0:60, and 3599.5
    // already shows hours. Negative values and NaN give 0:00. 1e300 is cut to 9223372036854775807
    // seconds, which is 2562047788015215 hours and 1807 seconds, or 30:07.
    const FormatCase cases[] = {
        {-5, "0:00"},           {0, "0:00"},
        {std::nan(""), "0:00"}, {0.4, "0:00"},
        {0.5, "0:01"},          {59.4, "0:59"},
        {59.5, "1:00"},         {61, "1:01"},
        {599.5, "10:00"},       {3599.4, "59:59"},
        {3599.5, "1:00:00"},    {3600, "1:00:00"},
        {36000, "10:00:00"},    {1e300, "2562047788015215:30:07"}, // clamped, never undefined
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptItem::format(c.seconds), QString::fromLatin1(c.expected)) << c.seconds;
}

} // namespace
