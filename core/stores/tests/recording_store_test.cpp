/*
 * Tests RecordingStore against real files in a temporary folder: a take goes in through record(),
 * and the WAV, the JSON beside it and the line in activity.jsonl are checked afterwards. The
 * fixture's take() waits until the store is idle, so the assertions after it see finished files.
 * File ages are set against a manual clock, so pruning does not depend on the day the tests run.
 * Golden files pin exact bytes for the values in sampleRecord(), so the two must change together.
 * Failing disks are imitated by a file size limit and by plain files standing where folders
 * belong.
 */
#include "CoreTestSupport.h"
#include "ManualClock.h"
#include "quorvel/core/stores/RecordingStore.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::local;
using quorvel::test::readAll;
using quorvel::test::utc;
using quorvel::test::writeAll;

namespace {

// QStringLiteral takes only a string literal, so the build must define this macro as a quoted
// path.
const QString dataDir = QStringLiteral(QV_CORE_TEST_DATA);
// The file name stem for the default time of sampleRecord(): local time, zero-padded, down to the
// millisecond.
const QString goldenStamp = u"2025-03-04_09-05-07-123"_s;

// The default time carries 123 ms on purpose of the file names, which keep them; the timestamp in
// the JSON holds whole seconds.
DictationRecord sampleRecord(const QDateTime& timestamp = local(2025, 3, 4, 9, 5, 7, 123)) {
    DictationRecord r;
    r.timestamp = timestamp;
    r.durationSec = 1;
    r.appBundleID = u"org.gnome.TextEditor"_s;
    r.appName = u"Text Editor"_s;
    r.windowTitle = u"notes.txt"_s;
    r.mode = u"personal"_s;
    r.style = u"casual"_s;
    r.cleanup = u"light"_s;
    r.polishEnabled = true;
    r.detectedLanguage = u"de"_s;
    r.modelRan = true;
    r.polishPath = u"model"_s;
    r.tier = u"fast"_s;
    r.generateMs = 120.5;
    r.transcribeMs = 88;
    r.raw = u"grüße halber tag"_s;
    r.polished = u"Grüße, 1/2 Tag."_s;
    return r;
}

// Makes regular files of this process stop growing past `bytes`, as a full disk does: a write that
// crosses the limit is cut short and the next one fails.
class FileSizeLimit {
public:
    // The limit holds for the whole process, other threads included, until the object goes out of
    // scope. The old values are read first because both the new limit and the destructor are built
    // on them.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default this signal ends the process, so it has to be ignored before the limit is
        // lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN); // the failed write reports EFBIG instead
        // Only the soft limit drops. A process without privileges could not raise a lowered hard
        // limit again in the destructor.
        const rlimit limited{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is lifted before the handler returns, so no write can meet the low limit while the
    // signal is deadly again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// Every line of the activity log, each of which must read back as a record.
std::vector<DictationRecord> activityRecords(const QByteArray& log) {
    std::vector<DictationRecord> out;
    for (const QByteArray& line : log.split('\n')) {
        if (line.isEmpty()) continue;
        // With exceptions switched off, bad JSON comes back as a discarded value instead of a
        // throw, and the check below handles it like a record that does not fit.
        auto r = DictationRecord::fromJson(nlohmann::json::parse(line.toStdString(), nullptr, false));
        // One unreadable line empties the whole result, so a caller that checks the size also
        // learns that each line was readable.
        if (!r) return {};
        out.push_back(std::move(*r));
    }
    return out;
}

class RecordingStoreTest : public ::testing::Test {
protected:
    QString root() const { return dir.path() + u"/recordings"_s; }
    QString audio(const QString& name = {}) const { return root() + u"/audio/"_s + name; }
    QString meta(const QString& name = {}) const { return root() + u"/meta/"_s + name; }
    QString activity() const { return root() + u"/activity.jsonl"_s; }
    // Hidden files are listed too, so a leftover temporary shows up in a comparison. A folder that
    // does not exist gives an empty list, so emptiness does not prove that the folder is there.
    QStringList names(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The samples are handed over even when saveAudio is false, so leaving out the WAV is the
    // store's own decision.
    void take(DictationRecord r, bool saveAudio, RecordingRetention retention = RecordingRetention::month) {
        store.record(std::move(r), std::vector<float>(16000, 0.25f), saveAudio, retention);
        store.waitForIdle();
    }
    // A file aged to `secondsOld` before the clock's now.
    void oldFile(const QString& path, qint64 secondsOld) {
        // The folders may not exist yet, as tests place old files before their first take.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(writeAll(path, "x"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set after the write, which would itself renew it, and on an open file, as
        // setFileTime() requires.
        ASSERT_TRUE(f.setFileTime(clock.now().addSecs(-secondsOld), QFileDevice::FileModificationTime));
    }

    // The order of these three matters: the store is built from the folder's path and the clock,
    // so it comes last, and it is destroyed first, while both still exist.
    QTemporaryDir dir;
    test::ManualClock clock{utc(2025, 3, 4, 12)};
    RecordingStore store{root(), clock};
};

TEST_F(RecordingStoreTest, ANormalTakeWritesItsPairAndTheSameObjectAsOneLine) {
    take(sampleRecord(), true);
    EXPECT_EQ(names(audio()), QStringList{goldenStamp + u".wav"_s});
    EXPECT_EQ(readAll(meta(goldenStamp + u".json"_s)), readAll(dataDir + u"/meta.golden.json"_s));
    EXPECT_EQ(readAll(activity()), readAll(dataDir + u"/activity.golden.jsonl"_s));
    // 16000 samples of 2 bytes make 32000 bytes, and the WAV header adds 44.
    EXPECT_EQ(QFileInfo(audio(goldenStamp + u".wav"_s)).size(), 32044);
}

TEST_F(RecordingStoreTest, SavingOffAddsOnlyTheActivityLineWithoutWavFile) {
    take(sampleRecord(), false);
    // The audio folder may be missing or empty; both count as no audio saved.
    EXPECT_FALSE(QFileInfo::exists(audio()) && !names(audio()).isEmpty());
    EXPECT_TRUE(names(meta()).isEmpty());
    const QByteArray line = readAll(activity());
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_FALSE(line.contains("wavFile"));
    const auto record = DictationRecord::fromJson(nlohmann::json::parse(line.toStdString()));
    ASSERT_TRUE(record);
    // 09:05:07.123 local time is stored as 08:05:07 UTC: the zone is one hour ahead in March, and
    // the milliseconds are dropped.
    EXPECT_EQ(record->timestamp, utc(2025, 3, 4, 8, 5, 7));
}

// Only the archive knows whether it wrote the audio; a path that came with the record names nothing.
TEST_F(RecordingStoreTest, AWavFileThatCameWithTheRecordIsNotWritten) {
    DictationRecord r = sampleRecord();
    r.wavFile = u"../../elsewhere.wav"_s;
    take(r, false);
    EXPECT_FALSE(readAll(activity()).contains("wavFile"));
}

TEST_F(RecordingStoreTest, TakesAreAppendedInTheOrderOfTheCalls) {
    for (int i = 0; i < 20; ++i) {
        // The milliseconds differ from take to take, which gives each its own file name; with
        // equal stamps the ten saved pairs could not be counted below.
        DictationRecord r = sampleRecord(local(2025, 3, 4, 9, 5, 7, i));
        r.raw = QString::number(i);
        // No wait between the calls: the takes may queue up, and the log must still show them in
        // call order.
        store.record(r, std::vector<float>(160, 0.1f), i % 2 == 0, RecordingRetention::month);
    }
    store.waitForIdle();
    const QList<QByteArray> lines = readAll(activity()).split('\n');
    ASSERT_EQ(lines.size(), 21); // and a final line feed
    for (int i = 0; i < 20; ++i) {
        const auto r = DictationRecord::fromJson(nlohmann::json::parse(lines[i].toStdString()));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->raw, QString::number(i));
        EXPECT_EQ(r->wavFile.has_value(), i % 2 == 0);
    }
    EXPECT_EQ(names(audio()).size(), 10);
    EXPECT_EQ(names(meta()).size(), 10);
}

TEST_F(RecordingStoreTest, AWavThatCannotBeWrittenLeavesNoPartnerAndIsNotNamed) {
    QDir().mkpath(root());
    // A plain file at the folder's path makes creating anything below it fail, whatever rights the
    // user has.
    ASSERT_TRUE(writeAll(root() + u"/audio"_s, "a file where the folder should be"));
    take(sampleRecord(), true);
    EXPECT_TRUE(names(meta()).isEmpty()); // written, then removed as it has no partner
    EXPECT_FALSE(readAll(activity()).contains("wavFile"));
}

// The activity line must not name a WAV file that the reconciliation removes.
TEST_F(RecordingStoreTest, AMetadataFileThatCannotBeWrittenUnnamesTheWav) {
    QDir().mkpath(root());
    ASSERT_TRUE(writeAll(root() + u"/meta"_s, "a file where the folder should be"));
    take(sampleRecord(), true);
    EXPECT_TRUE(names(audio()).isEmpty());
    EXPECT_FALSE(readAll(activity()).contains("wavFile"));
}

// A full disk stops the append part-way; the part that reached the file must not glue the next
// take's line to it.
TEST_F(RecordingStoreTest, AnAppendThatFailsPartWayLeavesNoPartOfItsLine) {
    take(sampleRecord(), false);
    const QByteArray before = readAll(activity());
    {
        // Room for ten bytes more than the log holds, so the next line starts to be written and is
        // then cut. The block ends the limit before the following take, which must succeed.
        const FileSizeLimit diskFull(rlim_t(before.size()) + 10);
        DictationRecord lost = sampleRecord();
        lost.raw = u"lost"_s;
        take(lost, false);
    }
    // The lost take leaves no trace: the log is back to the bytes it had before.
    EXPECT_EQ(readAll(activity()), before);
    DictationRecord next = sampleRecord();
    next.raw = u"next"_s;
    take(next, false);
    // Two records mean that the first and the third take are both whole lines.
    const auto records = activityRecords(readAll(activity()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].raw, u"next"_s);
}

// A crash during an append (or an older log) can leave a last line without its line feed.
TEST_F(RecordingStoreTest, ALineLeftUnfinishedDoesNotSwallowTheNextTake) {
    QDir().mkpath(root());
    // Cut in the middle of a key and without a line feed, so a plain append would continue this
    // very line.
    const QByteArray unfinished = R"({"appBundleID":"org.gnome.TextEditor","appNa)";
    ASSERT_TRUE(writeAll(activity(), unfinished));
    take(sampleRecord(), false);
    const QList<QByteArray> lines = readAll(activity()).split('\n');
    ASSERT_EQ(lines.size(), 3); // and a final line feed
    // The broken line stays as it was; only a line feed separates it from the new record.
    EXPECT_EQ(lines[0], unfinished);
    EXPECT_EQ(activityRecords(lines[1]).size(), 1u);
}

struct PruneCase {
    const char* name;
    qint64 secondsOld;
    RecordingRetention retention;
    bool kept;
};

// A week is 7 * 86400 = 604800 seconds, and a file of exactly that age stays; one second more and
// it goes. For a month only 29 days (kept) and 31 days (removed) are pinned. Each case makes both
// the WAV and its JSON, since a single file would be removed for want of a partner and hide what
// pruning did.
TEST_F(RecordingStoreTest, PruningByModificationDate) {
    const PruneCase cases[] = {
        {"week, one second past", 604801, RecordingRetention::week, false},
        {"week, exactly at the cutoff", 604800, RecordingRetention::week, true},
        {"month, 29 days", 29 * 86400, RecordingRetention::month, true},
        {"month, 31 days", 31 * 86400, RecordingRetention::month, false},
        {"forever", 3650 * 86400, RecordingRetention::forever, true},
    };
    for (const auto& c : cases) {
        const QString stamp = QString::fromLatin1(c.name).replace(u' ', u'_');
        oldFile(audio(stamp + u".wav"_s), c.secondsOld);
        oldFile(meta(stamp + u".json"_s), c.secondsOld);
        // Pruning runs with a take even when that take saves no audio.
        take(sampleRecord(), false, c.retention);
        EXPECT_EQ(QFileInfo::exists(audio(stamp + u".wav"_s)), c.kept) << c.name;
        EXPECT_EQ(QFileInfo::exists(meta(stamp + u".json"_s)), c.kept) << c.name;
    }
}

// At ten days the hidden files are past the week and have survived. LOUD.WAV has no partner but
// stays while it is young, so the reconciliation passes it over; at eight days pruning takes it,
// so pruning does not depend on the case of the extension.
TEST_F(RecordingStoreTest, HiddenFilesAreNeverPrunedAndCapitalExtensionsNeverReconciled) {
    oldFile(audio(u".hidden.wav"_s), 10 * 86400);
    oldFile(meta(u".hidden.json"_s), 10 * 86400);
    oldFile(audio(u"LOUD.WAV"_s), 1);
    take(sampleRecord(), false, RecordingRetention::week);
    EXPECT_TRUE(QFileInfo::exists(audio(u".hidden.wav"_s)));
    EXPECT_TRUE(QFileInfo::exists(audio(u"LOUD.WAV"_s)));
    // Writes the same file again, this time with an age past the week.
    oldFile(audio(u"LOUD.WAV"_s), 8 * 86400);
    take(sampleRecord(), false, RecordingRetention::week);
    EXPECT_FALSE(QFileInfo::exists(audio(u"LOUD.WAV"_s)));
}

// A write killed before its rename leaves a hidden temporary that neither pruning nor the
// reconciliation sees; it holds a take's audio or text and must not stay for good.
TEST_F(RecordingStoreTest, TemporariesOfAKilledWriteAreRemovedAtTheNextTake) {
    // All four files are a minute old, far inside the month, so only their names decide which ones
    // go.
    oldFile(audio(u".2025-03-01_10-00-00-000.wav.tmp-Ab12Cd"_s), 60);
    oldFile(meta(u".2025-03-01_10-00-00-000.json.tmp-Xy34Zw"_s), 60);
    oldFile(audio(u".hidden.wav"_s), 60);
    oldFile(meta(u".hidden.json"_s), 60);
    take(sampleRecord(), false);
    EXPECT_EQ(names(audio()), QStringList{u".hidden.wav"_s});
    EXPECT_EQ(names(meta()), QStringList{u".hidden.json"_s});
}

// The names say January, but the files are one second old by modification time, so the complete
// pair outlives the month's retention and only the two single files go.
TEST_F(RecordingStoreTest, FilesWithoutTheirPartnerAreRemovedAlsoWithSavingOff) {
    oldFile(audio(u"2025-01-01_00-00-00-000.wav"_s), 1);
    oldFile(meta(u"2025-01-02_00-00-00-000.json"_s), 1);
    oldFile(audio(u"2025-01-03_00-00-00-000.wav"_s), 1);
    oldFile(meta(u"2025-01-03_00-00-00-000.json"_s), 1);
    take(sampleRecord(), false);
    EXPECT_EQ(names(audio()), QStringList{u"2025-01-03_00-00-00-000.wav"_s});
    EXPECT_EQ(names(meta()), QStringList{u"2025-01-03_00-00-00-000.json"_s});
}

TEST_F(RecordingStoreTest, DeleteAllRemovesEveryRecordingAndTheLog) {
    take(sampleRecord(), true);
    store.deleteAll();
    // Deleting is waited for like a take, otherwise the checks could run before the files are
    // gone.
    store.waitForIdle();
    EXPECT_FALSE(QFileInfo::exists(audio()));
    EXPECT_FALSE(QFileInfo::exists(meta()));
    EXPECT_FALSE(QFileInfo::exists(activity()));
    take(sampleRecord(), false); // the archive carries on afterwards
    EXPECT_EQ(readAll(activity()).count('\n'), 1);
}

TEST(RecordingStoreStatic, Stamps) {
    EXPECT_EQ(RecordingStore::stamp(local(2025, 3, 4, 9, 5, 7, 123)), u"2025-03-04_09-05-07-123"_s);
    EXPECT_EQ(RecordingStore::stamp(local(2025, 12, 31, 23, 59, 59, 999)), u"2025-12-31_23-59-59-999"_s);
}

// Milliseconds lose their fraction (120.9 gives 120) while the duration is shown to one decimal
// (3.04 gives 3.0). The load time of 1e300 ends at the largest 64-bit value, as converting it
// directly would be undefined.
TEST(RecordingStoreStatic, SummaryLine) {
    DictationRecord r = sampleRecord();
    r.durationSec = 3.04;
    r.loadMs = 1e300; // clamped before the conversion
    r.generateMs = 120.9;
    EXPECT_EQ(
        RecordingStore::summaryLine(r),
        u"dictation app=Text Editor bundle=org.gnome.TextEditor mode=personal style=casual cleanup=light "
        "polishOn=true modelRan=true path=model tier=fast cold=false loadMs=9223372036854775807 genMs=120 "
        "sttMs=88 dur=3.0s"_s);
}

} // namespace
