/*
 * Tests SessionStore, which keeps the dictation history in one JSON file and the count of saved
 * keystrokes in another. Changes to the history reach the disk 400 ms later on the manual clock,
 * or at once through flush(), while the counter is written immediately. Most checks change a store
 * and then call open() again, because a second store on the same paths shows what really was
 * saved. The remaining tests cover order, word counts, averages, day filters and files that are
 * damaged or hold extreme numbers.
 */
#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "quorvel/core/stores/SessionStore.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

#include <climits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::utc;
using quorvel::test::writeAll;

namespace {

const QString dataDir = QStringLiteral(QV_CORE_TEST_DATA);

// Without `words` the entry has no stored count and is counted from its text. The id is random, so
// tests that compare with a golden file set their own.
DictationEntry entry(const QDateTime& date, const QString& polished,
                     std::optional<qint64> words = std::nullopt, double duration = 1) {
    DictationEntry e;
    e.id = QUuid::createUuid();
    e.date = date;
    e.durationSec = duration;
    e.polished = polished;
    e.raw = polished;
    e.wordCountStored = words;
    return e;
}

class SessionStoreTest : public ::testing::Test {
protected:
    QString sessions() const { return dir.path() + u"/history/sessions.json"_s; }
    QString counter() const { return dir.path() + u"/history/keystrokes.json"_s; }
    // Each call builds a new store from the files as they are on disk now, even while an earlier
    // store still lives. The history folder need not exist; saving creates it.
    std::unique_ptr<SessionStore> open() {
        return std::make_unique<SessionStore>(sessions(), counter(), clock);
    }
    // Here the folder has to be made by hand, as no store has saved yet.
    void copyGolden() {
        QDir().mkpath(dir.path() + u"/history"_s);
        ASSERT_TRUE(writeAll(sessions(), readAll(dataDir + u"/sessions.golden.json"_s)));
    }

    // Stores in the tests are locals and so are destroyed before this folder and the clock they
    // use.
    QTemporaryDir dir;
    test::ManualClock clock{utc(2025, 3, 4, 12)};
};

// The clock moves only through advance(), so all three changes fall on one instant: nothing is
// written at 399 ms, and the file is there at 400 ms.
TEST_F(SessionStoreTest, SavesTheGoldenFileOnceAfterTheQuietTime) {
    auto store = open();
    DictationEntry older = entry(utc(2025, 3, 3, 8, 30), u"hello  world"_s, std::nullopt, 2);
    older.id = QUuid::fromString(u"1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f"_s);
    older.isRawBorn = true;
    // The 750 ms are not kept in the file; the test that loads the golden file reads 11:00:00.
    DictationEntry newer = entry(utc(2025, 3, 4, 11, 0, 0, 750), u"Meet at 3/4 — Grüße."_s, 5, 3.5);
    newer.id = QUuid::fromString(u"0b9e4a3c-1d2e-4f50-8a6b-7c8d9e0f1a2b"_s);
    newer.raw = u"meet at three quarters"_s;
    store->add(newer);
    store->add(older); // placed by its date, not at the top
    store->toggleStar(newer.id);
    clock.advance(399ms);
    EXPECT_FALSE(QFileInfo::exists(sessions()));
    clock.advance(1ms);
    EXPECT_EQ(readAll(sessions()), readAll(dataDir + u"/sessions.golden.json"_s));
}

// An entry that cannot be written is refused where it is added, with a logged error; before, it was
// kept and every later save of the whole history failed without a word.
TEST_F(SessionStoreTest, AnEntryThatCannotBeStoredIsRefused) {
    // One entry for each way to be unwritable: no valid date, a year with five digits, and
    // durations that JSON has no number for.
    const DictationEntry bad[] = {
        entry(QDateTime(), u"no date"_s),
        entry(utc(2025, 3, 4, 11).addYears(8000), u"year 10025"_s),
        entry(utc(2025, 3, 4, 11), u"nan"_s, std::nullopt, std::nan("")),
        entry(utc(2025, 3, 4, 11), u"infinite"_s, std::nullopt, HUGE_VAL),
    };
    auto store = open();
    test::LogCapture log("quorvel.stores");
    for (const auto& e : bad) {
        store->add(e);
        EXPECT_TRUE(store->entries().empty()) << e.polished.toStdString();
        // Taking the lines also empties the capture, so each round sees only its own error.
        const QStringList lines = log.take();
        ASSERT_EQ(lines.size(), 1) << e.polished.toStdString();
        EXPECT_TRUE(lines[0].startsWith(u"E history: refused an entry"_s)) << lines[0].toStdString();
    }
    // A good entry after four refusals must still be saved, which shows that none of them stayed
    // behind.
    store->add(entry(utc(2025, 3, 4, 11), u"kept"_s));
    clock.advance(400ms);
    auto reopened = open();
    ASSERT_EQ(reopened->entries().size(), 1u);
    EXPECT_EQ(reopened->entries()[0].polished, u"kept"_s);
}

TEST_F(SessionStoreTest, LoadsTheGoldenFileAndWritesItBackUnchanged) {
    copyGolden();
    auto store = open();
    ASSERT_EQ(store->entries().size(), 2u);
    const DictationEntry& first = store->entries()[0];
    EXPECT_EQ(first.date, utc(2025, 3, 4, 11));
    EXPECT_EQ(first.polished, u"Meet at 3/4 — Grüße."_s);
    EXPECT_EQ(first.wordCountStored, 5);
    EXPECT_TRUE(first.starred);
    EXPECT_FALSE(first.showRaw);
    store->deleteEntry(QUuid::createUuid()); // unknown id: the unchanged list is written
    store->flush();
    EXPECT_EQ(readAll(sessions()), readAll(dataDir + u"/sessions.golden.json"_s));
}

TEST_F(SessionStoreTest, EntriesStayNewestFirstAndEqualDatesKeepTheirOrder) {
    auto store = open();
    // a and b share a date. The later added b goes in front of a, so the order is d, b, a, c.
    const auto a = entry(utc(2025, 3, 4, 10), u"a"_s), b = entry(utc(2025, 3, 4, 10), u"b"_s),
               c = entry(utc(2025, 3, 2, 10), u"c"_s), d = entry(utc(2025, 3, 4, 11), u"d"_s);
    for (const auto& e : {a, b, c, d})
        store->add(e);
    std::vector<QString> order;
    for (const auto& e : store->entries())
        order.push_back(e.polished);
    EXPECT_EQ(order, (std::vector<QString>{u"d"_s, u"b"_s, u"a"_s, u"c"_s}));

    store->flush();
    // A file out of date order loads sorted; equal dates keep the file's order.
    auto reopened = open();
    // Loading must not insert entries the way add() does: with the file's b before a, that would
    // put a in front again.
    order.clear();
    for (const auto& e : reopened->entries())
        order.push_back(e.polished);
    EXPECT_EQ(order, (std::vector<QString>{u"d"_s, u"b"_s, u"a"_s, u"c"_s}));
}

// Runs of spaces count as one gap and spaces at the ends add nothing, so "  two  words " has 2
// words. A stored count wins over the text, even when it is 0.
TEST_F(SessionStoreTest, WordCounts) {
    EXPECT_EQ(DictationEntry::creationWordCount(u"two  words"_s), 2);
    EXPECT_EQ(DictationEntry::creationWordCount(u"a\nb\tc d"_s), 4);
    // Without a stored count the text is counted as a new entry's is, line breaks and tabs included.
    EXPECT_EQ(entry({}, u"two\nwords"_s).wordCount(), 2);
    EXPECT_EQ(entry({}, u"three  short\nwords"_s).wordCount(), 3);
    EXPECT_EQ(entry({}, u"a\tb"_s).wordCount(), 2);
    EXPECT_EQ(entry({}, u"  two  words "_s).wordCount(), 2);
    EXPECT_EQ(entry({}, u"x"_s, 0).wordCount(), 0);
    // The statistics sum the same counts.
    auto store = open();
    store->add(entry(utc(2025, 3, 4), u"one\ntwo"_s));
    store->add(entry(utc(2025, 3, 4), u"x"_s, 5));
    // Two words counted from the text plus the stored 5.
    EXPECT_EQ(store->totalWords(), 7);
    EXPECT_EQ(entry({}, u"x"_s, 7).wordCount(), 7);
}

struct WpmCase {
    const char* name;
    std::vector<std::pair<qint64, double>> entries; // words, seconds
    // Empty when no entry has a duration above zero, which is different from an average of 0.
    std::optional<qint64> expected;
};

TEST_F(SessionStoreTest, WordsPerMinute) {
    // The average is the sum of words over the sum of seconds, times 60: 7 words in 4 s give 105,
    // and 5 words in 120 s give 2.5, rounded to 3. An entry without duration adds no words either,
    // otherwise 57 words in 4 s would give 855. In the last two cases the doubles run to infinity:
    // a huge quotient ends at LLONG_MAX, and two durations of 1e308 sum to infinity and give 0.
    const WpmCase cases[] = {
        {"no entries", {}, std::nullopt},
        {"only zero durations", {{50, 0}}, std::nullopt},
        {"120 words over two 30 s takes", {{60, 30}, {60, 30}}, 120},
        {"7 words in 4 s", {{7, 4}}, 105},
        {"2.5 per minute rounds up", {{5, 120}}, 3},
        {"a zero duration counts nowhere", {{7, 4}, {50, 0}}, 105},
        {"tiny duration saturates", {{INT_MAX, 1e-300}}, LLONG_MAX},
        {"huge duration", {{1, 1e308}, {1, 1e308}}, 0},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so no entries carry over from the one before.
        QTemporaryDir d;
        SessionStore store(d.path() + u"/s.json"_s, d.path() + u"/k.json"_s, clock);
        for (const auto& [words, seconds] : c.entries)
            store.add(entry(utc(2025, 3, 4), u"x"_s, words, seconds));
        EXPECT_EQ(store.wpmAverage(), c.expected) << c.name;
    }
}

TEST_F(SessionStoreTest, KeystrokesAreWrittenAtOnceAndNeverLowered) {
    auto store = open();
    // Zero and negative amounts are ignored and do not even create the file.
    store->addKeystrokesSaved(0);
    store->addKeystrokesSaved(-4);
    EXPECT_FALSE(QFileInfo::exists(counter()));
    store->addKeystrokesSaved(12);
    // The clock has not moved and nothing was flushed, so the write came from the call itself.
    EXPECT_EQ(readAll(counter()), readAll(dataDir + u"/keystrokes.golden.json"_s));
    store->add(entry(utc(2025, 3, 4), u"x"_s));
    store->deleteAll();
    store->flush();
    EXPECT_EQ(store->keystrokesSaved(), 12);
    EXPECT_EQ(open()->keystrokesSaved(), 12);
    // 12 plus LLONG_MAX would overflow; the sum stops at the maximum instead.
    store->addKeystrokesSaved(LLONG_MAX);
    EXPECT_EQ(store->keystrokesSaved(), LLONG_MAX);
}

TEST_F(SessionStoreTest, RawPolishToggleIsNotSaved) {
    auto store = open();
    const auto e = entry(utc(2025, 3, 4), u"x"_s);
    store->add(e);
    store->flush();
    const QByteArray before = readAll(sessions());
    // Each call returns the new state. The odd number of calls leaves the raw text switched on in
    // memory, so the last check can tell that the reopened store did not get it.
    EXPECT_EQ(store->toggleRawPolish(e.id), true);
    EXPECT_EQ(store->toggleRawPolish(e.id), false);
    EXPECT_EQ(store->toggleRawPolish(e.id), true);
    // No timer means that no save was scheduled.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_EQ(store->toggleRawPolish(QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(store->toggleStar(QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(readAll(sessions()), before);
    EXPECT_FALSE(open()->entries()[0].showRaw);
}

// One day means today, seven days mean today and the six before it, back to 26 February. There is
// no upper end, so the entry dated tomorrow is in both lists. The total ignores the filter and
// counts all five one-word entries.
TEST_F(SessionStoreTest, FilterByCalendarDays) {
    auto store = open(); // now: 4 March 2025, 13:00 in Berlin
    for (int days : {-1, 0, 1, 6, 7})
        store->add(entry(utc(2025, 3, 4, 10).addDays(-days), QString::number(days)));
    auto names = [](const std::vector<DictationEntry>& list) {
        std::vector<QString> out;
        for (const auto& e : list)
            out.push_back(e.polished);
        return out;
    };
    EXPECT_EQ(names(store->entriesFiltered(1)), (std::vector<QString>{u"-1"_s, u"0"_s}));
    EXPECT_EQ(names(store->entriesFiltered(7)), (std::vector<QString>{u"-1"_s, u"0"_s, u"1"_s, u"6"_s}));
    EXPECT_EQ(store->totalWords(), 5);
}

struct BadFileCase {
    const char* name;
    const char* text;
};

TEST_F(SessionStoreTest, ABadFileGivesAnEmptyHistoryAndIsKeptAside) {
    // One missing key or one bad date discards the whole file, not just its entry. In the last
    // case 23:30 at one hour behind UTC is 00:30 on 1 January of the year 10000.
    const BadFileCase cases[] = {
        {"missing wordCount",
         R"([{"date":"2025-03-04T11:00:00Z","durationSec":1,"id":"0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B",
             "isRawBorn":false,"polished":"a","raw":"a","starred":false}])"},
        {"fraction of a second",
         R"([{"date":"2025-03-04T11:00:00.5Z","durationSec":1,"id":"0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B",
             "isRawBorn":false,"polished":"a","raw":"a","starred":false,"wordCount":1}])"},
        {"not json", "{{{"},
        // Readable, but no save could write it back: every later save of the history would fail.
        {"date beyond year 9999 in UTC",
         R"([{"date":"9999-12-31T23:30:00-01:00","durationSec":1,"id":"0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B",
             "isRawBorn":false,"polished":"a","raw":"a","starred":false,"wordCount":1}])"},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        const QString file = d.path() + u"/s.json"_s;
        ASSERT_TRUE(writeAll(file, c.text));
        SessionStore store(file, d.path() + u"/k.json"_s, clock);
        EXPECT_TRUE(store.entries().empty()) << c.name;
        // A save follows, since that is when the bad text would be overwritten; its copy must hold
        // the same bytes, under a name that carries the clock's time in UTC.
        store.add(entry(utc(2025, 3, 4), u"new"_s));
        store.flush();
        EXPECT_EQ(readAll(file + u".corrupt-20250304T120000Z"_s), QByteArray(c.text)) << c.name;
    }
}

// Unlike a missing key, a number that is too large does not discard the file: it is cut to the
// largest value its type holds. The duration of 1e308 is finite and stays, which presses the
// average down to 0.
TEST_F(SessionStoreTest, HandEditedNumbersAreClamped) {
    QDir().mkpath(dir.path() + u"/history"_s);
    ASSERT_TRUE(writeAll(sessions(), R"([{"date":"2025-03-04T11:00:00Z","durationSec":1e308,
        "id":"0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B","isRawBorn":false,"polished":"a","raw":"a",
        "starred":false,"wordCount":1e300}])"));
    ASSERT_TRUE(writeAll(counter(), R"({"keystrokesSaved": 1e300})"));
    auto store = open();
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].wordCount(), INT_MAX);
    EXPECT_EQ(store->keystrokesSaved(), LLONG_MAX);
    EXPECT_EQ(store->wpmAverage(), 0);
}

TEST_F(SessionStoreTest, FlushWritesAChangeMadeJustBefore) {
    auto store = open();
    store->add(entry(utc(2025, 3, 4), u"last words"_s));
    // Without this the entry would wait for a timer that the unmoved clock does not fire.
    store->flush();
    EXPECT_EQ(open()->entries().size(), 1u);
}

} // namespace
