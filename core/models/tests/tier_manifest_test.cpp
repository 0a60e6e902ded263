/*
 * Checks how the list of installed tiers is saved, read back and turned into folders on disk. Most
 * tests go through upsert, which adds or replaces one entry in the file, and then look at load()
 * or at the raw bytes. The questions of whether a tier is deployed and where it lies are put to a
 * manifest made in memory by listing(), with tierFiles() supplying the folders. A manifest that
 * cannot be read loads as nothing, and a save that cannot be done returns false.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/TierManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::writeAll;

namespace {

// The build passes the data folder in as a string literal, which QStringLiteral requires.
const QString dataDir = QStringLiteral(QV_CORE_TEST_DATA);

class TierManifestTest : public ::testing::Test {
protected:
    // Starts each test without a manifest file, so load() finds nothing until the test writes one.
    void SetUp() override { ASSERT_TRUE(QDir(ModelPaths::appSupport() + u"/models"_s).removeRecursively()); }
    QString llm() const { return ModelPaths::llm(); }
    // Weights get "{}" like the rest: the deployment check is expected to go by file names, not by
    // content. A failed ASSERT in here leaves only this helper, not the calling test.
    void tierFiles(const QString& folder, const QStringList& names) {
        QDir().mkpath(llm() + u'/' + folder);
        for (const auto& n : names)
            ASSERT_TRUE(writeAll(llm() + u'/' + folder + u'/' + n, "{}"));
    }
    // A manifest with one entry, not written to disk. The id and the folder are separate arguments
    // so that a test can list a tier under a folder of another name; defaultTier stays "light"
    // whatever the id.
    static TierManifest listing(const QString& id, const QString& folder) {
        TierManifest m;
        m.defaultTier = u"light"_s;
        m.tiers[id] = ManifestTier{u"Name"_s, folder, u"1"_s, QString(), std::nullopt, true, std::nullopt};
        return m;
    }
};

TEST_F(TierManifestTest, UpsertIntoAMissingFileWritesTheGoldenFile) {
    // A missing file is reported as no manifest at all, not as an empty one.
    EXPECT_EQ(TierManifest::load(), std::nullopt);
    ASSERT_TRUE(TierManifest::upsert(u"light"_s, u"Light"_s, u"1.0"_s, std::nullopt));
    // Compares bytes, so a change in key order, indentation or line ends also fails and the golden
    // file has to change with it.
    EXPECT_EQ(readAll(TierManifest::path()), readAll(dataDir + u"/manifest.golden.json"_s));
    const auto m = TierManifest::load();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->schema, 1);
    EXPECT_EQ(m->tiers.at(u"light"_s).pure, true);
}

// A save killed before its rename leaves a hidden temporary beside the manifest; the next install
// sweeps it, and keeps the files that only look alike.
TEST_F(TierManifestTest, UpsertSweepsWhatAnInterruptedSaveLeft) {
    QDir().mkpath(llm());
    // A temporary's name ends in six characters, here a1B2c3. The two lookalikes miss by one point
    // each: "toolong" has seven characters, and the other belongs to a different file.
    const QString stale = llm() + u"/.manifest.json.tmp-a1B2c3"_s;
    const QString others[] = {llm() + u"/.manifest.json.tmp-toolong"_s, llm() + u"/.other.json.tmp-a1B2c3"_s};
    ASSERT_TRUE(writeAll(stale, "{\"schema\":"));
    for (const auto& other : others)
        ASSERT_TRUE(writeAll(other, "x"));
    ASSERT_TRUE(TierManifest::upsert(u"light"_s, u"Light"_s, u"1.0"_s, std::nullopt));
    EXPECT_FALSE(QFileInfo::exists(stale));
    for (const auto& other : others)
        EXPECT_TRUE(QFileInfo::exists(other)) << other.toStdString();
}

struct DeployCase {
    const char* name;
    QStringList files;
    bool deployed;
};

TEST_F(TierManifestTest, DeployedNeedsConfigAndAWeightsFile) {
    // The index file has .safetensors inside its name but ends in .json, so it is no weights file.
    // One shard of two is enough, as the shards are not counted. The suffix is matched with its
    // case.
    const DeployCase cases[] = {
        {"index only", {u"config.json"_s, u"model.safetensors.index.json"_s}, false},
        {"shard", {u"config.json"_s, u"model-00001-of-00002.safetensors"_s}, true},
        {"no config", {u"model.safetensors"_s}, false},
        {"capital suffix", {u"config.json"_s, u"model.SAFETENSORS"_s}, false},
    };
    for (const auto& c : cases) {
        // A folder for each case, "index only" becoming index-only, so the files of one case
        // cannot complete another. The tier id stays flash, which shows that the entry's folder is
        // used and not the id.
        const QString folder = QString::fromLatin1(c.name).replace(u' ', u'-');
        tierFiles(folder, c.files);
        EXPECT_EQ(listing(u"flash"_s, folder).isDeployed(u"flash"_s), c.deployed) << c.name;
    }
    tierFiles(u"flash"_s, {u"config.json"_s, u"model.safetensors"_s});
    EXPECT_FALSE(listing(u"light"_s, u"light"_s).isDeployed(u"flash"_s)); // complete files, no entry
}

TEST_F(TierManifestTest, OnlyPlainNamesBecomePaths) {
    tierFiles(u"flash"_s, {u"config.json"_s, u"model.safetensors"_s});
    EXPECT_EQ(listing(u"flash"_s, u"flash"_s).directory(u"flash"_s), llm() + u"/flash"_s);
    EXPECT_EQ(listing(u"light"_s, u"light"_s).directory(u"light"_s), llm() + u"/light"_s); // need not exist
    EXPECT_EQ(listing(u"light"_s, u"light"_s).directory(u"flash"_s), std::nullopt);
    // Joined to the models path, these would lead out of it, below a tier, or, for "." and the
    // empty name, to the models folder itself, so none gives a directory.
    for (const QString& folder : {u"../flash"_s, u".."_s, u"."_s, u"/etc"_s, u"a/b"_s, QString()})
        EXPECT_EQ(listing(u"flash"_s, folder).directory(u"flash"_s), std::nullopt) << folder.toStdString();
    // Covers a parent path, a capital, a leading dash, a space, a length of 65 and a line break at
    // the end. The last one matters because "$" in many regular expressions also matches before a
    // final line break.
    for (const QString& id : {u"../x"_s, u"Flash"_s, u"-x"_s, u"a b"_s, QString(65, u'a'), u"flash\n"_s})
        EXPECT_FALSE(TierManifest::isPlainIdentifier(id)) << id.toStdString();
    EXPECT_FALSE(TierManifest::upsert(u"../evil"_s, u"x"_s, u"1"_s, std::nullopt));
    EXPECT_FALSE(TierManifest::upsert(u"light\n"_s, u"x"_s, u"1"_s, std::nullopt));
    // Both refusals must come before anything is written, so the file does not even exist.
    EXPECT_FALSE(QFileInfo::exists(TierManifest::path()));
}

TEST_F(TierManifestTest, DefaultTierRanksFlashFirst) {
    // Flash is now the only entry, yet the default stays light, which is not listed: an incomplete
    // flash does not take the default.
    ASSERT_TRUE(TierManifest::upsert(u"flash"_s, u"Flash"_s, u"1"_s, u"Best"_s));
    EXPECT_EQ(TierManifest::load()->defaultTier, u"light"_s); // its folder is not complete yet
    tierFiles(u"flash"_s, {u"config.json"_s, u"model.safetensors"_s});
    // The version changes as well, so the last check can tell that the second upsert replaced the
    // entry of the first.
    ASSERT_TRUE(TierManifest::upsert(u"flash"_s, u"Flash"_s, u"2"_s, u"Best"_s));
    EXPECT_EQ(TierManifest::load()->defaultTier, u"flash"_s);
    // Light is written last and still does not become the default, so the order of the installs
    // does not decide.
    ASSERT_TRUE(TierManifest::upsert(u"light"_s, u"Light"_s, u"1"_s, std::nullopt));
    const auto m = TierManifest::load();
    EXPECT_EQ(m->defaultTier, u"flash"_s);
    EXPECT_EQ(m->tiers.size(), 2u);
    EXPECT_EQ(m->tiers.at(u"flash"_s).version, u"2"_s);
}

TEST_F(TierManifestTest, UpsertReplacesItsEntryWholeAndKeepsOthers) {
    // Set up so that a loss is visible: a schema other than 1, an unknown key, and a contract on
    // both tiers, which only flash may keep.
    ASSERT_TRUE(writeAll(TierManifest::path(), R"({"schema": 3, "defaultTier": "x", "extra": 1, "tiers": {
        "flash": {"displayName": "F", "folder": "flash", "version": "1", "blurb": "", "contract": "c", "pythonWF51F1": 0.5},
        "light": {"displayName": "L", "folder": "light", "version": "1", "blurb": "", "contract": "k"}}})"));
    const auto before = TierManifest::load();
    ASSERT_TRUE(before);
    ASSERT_TRUE(TierManifest::upsert(u"light"_s, u"Light"_s, u"2"_s, u"b"_s));
    const auto after = TierManifest::load();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->schema, 3);
    // The whole entry is compared, including contract and pythonWF51F1, which upsert takes no
    // argument for.
    EXPECT_EQ(after->tiers.at(u"flash"_s), before->tiers.at(u"flash"_s));
    // The old contract "k" is gone: an entry is built anew from the arguments, not merged with the
    // one it replaces.
    EXPECT_EQ(after->tiers.at(u"light"_s),
              (ManifestTier{u"Light"_s, u"light"_s, u"2"_s, u"b"_s, std::nullopt, true, std::nullopt}));
    // The file is written from the parsed fields, so a key that load() does not know is not
    // carried over.
    EXPECT_FALSE(readAll(TierManifest::path()).contains("extra"));
}

TEST_F(TierManifestTest, AMissingBlurbMakesTheWholeFileUnreadable) {
    // The blurb may be empty, as in the test above, but the key must be there; a single entry
    // without it makes load() give nothing.
    ASSERT_TRUE(writeAll(TierManifest::path(), R"({"schema": 1, "defaultTier": "light", "tiers": {
        "light": {"displayName": "L", "folder": "light", "version": "1"}}})"));
    EXPECT_EQ(TierManifest::load(), std::nullopt);
}

// Installing a tier over a manifest that does not read keeps that file beside the new one.
TEST_F(TierManifestTest, UpsertKeepsAnUnreadableFileAside) {
    // Valid JSON whose only fault is the missing blurb, so the file is set aside because its
    // content does not read as a manifest, not because of a syntax error.
    const QByteArray damaged = R"({"schema": 1, "defaultTier": "flash", "tiers": {
        "flash": {"displayName": "F", "folder": "flash", "version": "1"}}})";
    ASSERT_TRUE(writeAll(TierManifest::path(), damaged));
    ASSERT_TRUE(TierManifest::upsert(u"light"_s, u"Light"_s, u"1"_s, std::nullopt));
    const auto after = TierManifest::load();
    ASSERT_TRUE(after);
    // Only light is listed. The flash entry of the damaged file is not rescued into the new one
    // and survives only in the copy beside it.
    EXPECT_EQ(after->tiers.size(), 1u);
    const QFileInfo manifest(TierManifest::path());
    // The end of the copy's name is not fixed, so the test searches by pattern and requires
    // exactly one match.
    const QStringList aside = manifest.dir().entryList({manifest.fileName() + u".corrupt-*"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(manifest.dir().filePath(aside.first())), damaged);
}

// A failed write is reported to the caller, never swallowed.
TEST_F(TierManifestTest, AFailedWriteIsReported) {
    QDir().mkpath(TierManifest::path()); // a folder where the file should be
    EXPECT_FALSE(TierManifest::upsert(u"light"_s, u"Light"_s, u"1"_s, std::nullopt));
    TierManifest m = listing(u"light"_s, u"light"_s);
    // JSON has no way to write NaN, so saving has to fail instead of storing some other value.
    m.tiers.at(u"light"_s).pythonWF51F1 = std::nan("");
    // Saves to a different name, because the folder standing at the manifest's path would make the
    // save fail for the wrong reason.
    EXPECT_FALSE(m.save(llm() + u"/other.json"_s)); // not encodable
}

} // namespace
