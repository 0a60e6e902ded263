/*
 * Checks how JSON files are read and replaced on disk. JSONFileStore does the plain work, a read
 * that reports a status and a write that replaces the file as a whole. StoreFile adds a memory on
 * top: what load() found decides what the first save() does with the file already there. The tests
 * look at the folder as well as the file, since leftovers and copies put aside are part of the
 * behaviour. One test kills a writing child process to see that no partial file appears.
 */
#include "CoreTestSupport.h"
#include "ManualClock.h"
#include "quorvel/core/base/JSONFileStore.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using nlohmann::json;
using quorvel::test::readAll;
using quorvel::test::writeAll;
using Status = JSONFileStore::ReadStatus;

namespace {

// A fresh folder for each test, so the entry counts below see only files of that test.
class JsonFileStoreTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.path() + u'/' + name; }
    QTemporaryDir dir;
};

// The name serves as the file name too, so each case has a file of its own.
struct LoadCase {
    const char* name;
    std::optional<QByteArray> bytes; // none: no file at all
    Status expected;
};

TEST_F(JsonFileStoreTest, ReadsMissingEmptyAndDamagedFilesAsNothing) {
    const LoadCase cases[] = {
        {"missing", std::nullopt, Status::missing},
        {"zero bytes", QByteArray(), Status::empty},
        {"whitespace", "  \n\t ", Status::damaged},
        {"malformed", "[{\"a\": 1", Status::damaged},
        {"bad utf-8", "[\"\xff\"]", Status::damaged},
        // Would overflow the stack of the recursive writer at the next save.
        {"nested beyond any store's depth", QByteArray(100000, '[') + QByteArray(100000, ']'),
         Status::damaged},
        {"empty array", "[]", Status::ok},
    };
    for (const auto& c : cases) {
        const QString file = path(QString::fromLatin1(c.name));
        // Only a case with bytes gets a file; zero bytes still create one, which separates empty
        // from missing.
        if (c.bytes) {
            ASSERT_TRUE(writeAll(file, *c.bytes));
        }
        const auto result = JSONFileStore::read(file);
        EXPECT_EQ(result.status, c.expected) << c.name;
        // The value means something only when the status is ok.
        if (c.expected == Status::ok) {
            EXPECT_EQ(result.value, json::array()) << c.name;
        }
    }
    EXPECT_EQ(JSONFileStore::read(dir.path()).status, Status::missing); // a folder is not a store file
}

TEST_F(JsonFileStoreTest, WriteCreatesMissingFoldersAndReplacesTheFile) {
    const QString file = path(u"history/sessions.json"_s);
    ASSERT_TRUE(JSONFileStore::writeAtomically(json::array({1}), file));
    ASSERT_TRUE(JSONFileStore::writeAtomically(json::array({2}), file));
    // The second write replaces the first completely; nothing is appended or merged.
    EXPECT_EQ(readAll(file), QByteArray("[\n  2\n]"));
    EXPECT_EQ(QDir(path(u"history"_s)).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

TEST_F(JsonFileStoreTest, NothingIsWrittenWhenTheValueCannotBeEncoded) {
    const QString file = path(u"sub/x.json"_s);
    EXPECT_FALSE(JSONFileStore::writeAtomically(json::array({std::nan("")}), file));
    // Even the folder is absent, so a value that cannot be encoded is refused before anything on
    // disk is touched.
    EXPECT_FALSE(QFileInfo::exists(path(u"sub"_s)));
}

TEST_F(JsonFileStoreTest, AFolderAtTheDestinationIsLeftAlone) {
    // The inner folder keeps the destination from being empty and shows afterwards that nothing
    // was removed.
    ASSERT_TRUE(QDir().mkpath(path(u"taken/inner"_s)));
    EXPECT_FALSE(JSONFileStore::writeAtomically(json::array(), path(u"taken"_s)));
    EXPECT_TRUE(QFileInfo(path(u"taken/inner"_s)).isDir());
}

// The first save over a file that did not load keeps the old file aside instead of destroying it.
TEST_F(JsonFileStoreTest, DamagedFileIsMovedAsideBeforeTheFirstSave) {
    // The fixed time makes the name of the copy predictable: 12:00:05 becomes the ending
    // 20250304T120005Z.
    test::ManualClock clock(test::utc(2025, 3, 4, 12, 0, 5));
    const QString file = path(u"vocabulary.json"_s);
    ASSERT_TRUE(writeAll(file, "[{\"word\": \"kept\"}]")); // valid JSON, wrong shape
    StoreFile store(file, clock);
    // The parser returns nothing, so the load fails on the shape of the data although the JSON
    // itself is valid.
    const auto loaded = store.load<int>([](const json&) { return std::optional<int>(); });
    EXPECT_FALSE(loaded);
    ASSERT_TRUE(store.save(json::array()));
    EXPECT_EQ(readAll(file), QByteArray("[]"));
    EXPECT_EQ(readAll(file + u".corrupt-20250304T120005Z"_s), QByteArray("[{\"word\": \"kept\"}]"));
    ASSERT_TRUE(store.save(json::array({1}))); // only once
    // The store and its one copy. The second save does not put the file written by the first
    // aside.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(JsonFileStoreTest, EmptyOrMissingFilesAreNotKeptAside) {
    const QString file = path(u"t.json"_s);
    ASSERT_TRUE(writeAll(file, QByteArray()));
    StoreFile store(file);
    // This parser would accept any value, so the failed load comes from the empty file alone.
    EXPECT_FALSE(store.load<int>([](const json&) { return std::optional<int>(1); }));
    ASSERT_TRUE(store.save(json::array()));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// Some 3 MB of text once written, large enough for a save to take a while and for the kill to have
// a chance of landing inside it. The tag keeps the two versions apart.
json bigValue(const std::string& tag) {
    json value = json::array();
    for (int i = 0; i < 60000; ++i)
        value.push_back(tag + std::to_string(i) + std::string(40, 'x'));
    return value;
}

// A process killed in the middle of a save leaves the old or the new file whole, never a part.
TEST_F(JsonFileStoreTest, KillDuringSaveLeavesAWholeFile) {
    const QString file = path(u"sessions.json"_s);
    const json older = bigValue("old"), newer = bigValue("new");
    for (int round = 0; round < 5; ++round) {
        // Each round starts again from a known whole file.
        ASSERT_TRUE(JSONFileStore::writeAtomically(older, file));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop, so it cannot return into the test framework; only the
        // signal ends it.
        if (child == 0) {
            ::close(ready[0]);
            // Even passes write the newer value, odd ones the older. The byte is sent after pass
            // number round, so the kill follows a different save each time.
            for (int i = 0;; ++i) {
                JSONFileStore::writeAtomically(i % 2 ? older : newer, file);
                if (i == round) (void)!::write(ready[1], "x", 1); // the kill lands in a later save
            }
        }
        ::close(ready[1]);
        char byte;
        // Waits until the child has saved at least once. The parent's own write end is closed by
        // now, so a child that died early gives an end of file and a failed assertion, not an
        // endless wait.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        // Read only after waitpid, when the child can no longer change the file.
        const auto result = JSONFileStore::read(file);
        ASSERT_EQ(result.status, Status::ok) << "round " << round;
        EXPECT_TRUE(result.value == older || result.value == newer) << "round " << round;
    }
}

} // namespace

namespace {

// A temporary carries the name of its store, so loading sessions.json removes only its own
// leftovers; the one of other.json may belong to a write still going on. The cleanup happens
// although the load finds no file.
TEST_F(JsonFileStoreTest, TemporariesOfAKilledWriteAreRemovedAtLoad) {
    const QString file = path(u"sessions.json"_s);
    ASSERT_TRUE(writeAll(path(u".sessions.json.tmp-Ab12Cd"_s), "[\"half"));
    ASSERT_TRUE(writeAll(path(u".other.json.tmp-Ab12Cd"_s), "[]"));
    StoreFile store(file);
    EXPECT_FALSE(store.load<int>([](const nlohmann::json&) { return std::optional<int>(1); }));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u".other.json.tmp-Ab12Cd"_s});
}

} // namespace
