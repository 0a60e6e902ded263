/*
 * Builds real tar.gz archives, runs the installer on them and reads the result back from disk. In
 * the fixture tests a case describes its entries to a TarGzBuilder, install() packs them into a
 * temporary archive and unpacks that as tier "flash", and the checks compare the tier folder with
 * modelFiles() and list what else lies beside it. Refusals are tested over an installed tier, so
 * that a failed install can be seen to change nothing. The remaining tests cover the tokenizer
 * config, the clean-up after an interrupted install and the size limits.
 */
#include "CoreTestSupport.h"
#include "TarGzBuilder.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/LLMInstaller.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::readAll;
using quorvel::test::TarGzBuilder;
using quorvel::test::writeAll;

namespace {

// Names a real class, so the normalising step leaves these bytes alone and an installed tier can
// be compared byte for byte with what was packed.
const QByteArray tokenizerConfig = R"({"model_max_length": 4096, "tokenizer_class": "LlamaTokenizer"})";

// Every file below `folder` with its content, names relative to it.
std::map<QString, QByteArray> filesIn(const QString& folder) {
    std::map<QString, QByteArray> files;
    // Hidden and System make dot files and special files count too, so a stray entry shows up as a
    // difference in the map. Links to folders are not followed, and a missing folder gives an
    // empty map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files[QDir(folder).relativeFilePath(it.filePath())] = readAll(it.filePath());
    }
    return files;
}

// The tests share the models folder of the process, not one of their own, so they depend on SetUp
// clearing it.
class LLMInstallerTest : public ::testing::Test {
protected:
    // Removing a folder that does not exist also succeeds, so the first test passes here too. A
    // failure in SetUp keeps the test body from running on old files.
    void SetUp() override { ASSERT_TRUE(QDir(ModelPaths::appSupport() + u"/models"_s).removeRecursively()); }

    QString archivePath() const { return dir_.path() + u"/tier.tar.gz"_s; }
    QString tierFolder(const QString& tier = u"flash"_s) const { return ModelPaths::llm() + u'/' + tier; }

    // Returns nothing on success and the error otherwise, hence ASSERT_FALSE around calls that
    // should work. The archive path is the same each time, so a call overwrites the previous
    // archive. Without unpackedBytes the fixed cap of limitsFor applies.
    std::optional<LLMInstaller::InstallError> install(const std::function<void(TarGzBuilder&)>& entries,
                                                      std::optional<qint64> unpackedBytes = std::nullopt) {
        {
            // The inner scope ends the builder before unpacking starts, so the installer reads a
            // finished file. EXPECT is used because ASSERT needs a function that returns void.
            TarGzBuilder builder(archivePath());
            entries(builder);
            EXPECT_TRUE(builder.close());
        }
        return LLMInstaller::unpackAndInstall(archivePath(), u"flash"_s,
                                              LLMInstaller::limitsFor(unpackedBytes));
    }

    // Nothing but the installed tier folders: no staging folder left behind.
    QStringList llmEntries() const {
        // Hidden entries are listed because the staging and set-aside folders start with a dot.
        // QDir sorts by name, so the result can be compared with a list in a fixed order.
        return QDir(ModelPaths::llm())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

// Serves both as the input of addModel and as the expected content of the tier folder. The names
// carry no prefix, since the installer is expected to drop the archive's single top folder.
std::map<QString, QByteArray> modelFiles() {
    return {{u"config.json"_s, "{}"},
            {u"model.safetensors"_s, "weights"},
            {u"tokenizer.json"_s, "{\"model\": {}}"},
            {u"tokenizer_config.json"_s, tokenizerConfig}};
}

// The prefix decides the layout: "m/" puts config.json at m/config.json, while an empty one puts
// it at the top.
void addModel(TarGzBuilder& b, const QByteArray& prefix) {
    for (const auto& [name, content] : modelFiles())
        b.file(prefix + name.toUtf8(), content);
}

TEST_F(LLMInstallerTest, TheModelLandsInTheTierFolderWhateverTheArchivesLayout) {
    struct Case {
        const char* name;
        std::function<void(TarGzBuilder&)> entries;
    };
    // All four layouts must end in the same flat tier folder, with the model files directly in it.
    const Case cases[] = {
        {"one top-level folder",
         [](TarGzBuilder& b) {
             b.folder("qwen-2b");
             addModel(b, "qwen-2b/");
         }},
        {"files at the top", [](TarGzBuilder& b) { addModel(b, ""); }},
        {"made with tar -C model .",
         [](TarGzBuilder& b) {
             // Here the entries are named "./config.json" and so on: the leading "./" must not be
             // taken for a top-level folder called ".".
             b.folder("./");
             addModel(b, "./");
         }},
        {"one folder and a hidden file",
         [](TarGzBuilder& b) {
             // The hidden file stands beside qwen/ at the top. It must neither stop qwen/ from
             // counting as the only folder nor end up in the tier, since the result is compared
             // with modelFiles() exactly.
             b.file("._qwen", "resource fork");
             addModel(b, "qwen/");
         }},
    };
    // Nothing is cleared between the cases, so from the second on each one also installs over an
    // existing tier.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = install(c.entries);
        ASSERT_FALSE(failure) << failure->message().toStdString() << ' ' << failure->detail.toStdString();
        EXPECT_EQ(filesIn(tierFolder()), modelFiles());
        EXPECT_EQ(llmEntries(), QStringList{u"flash"_s});
    }
}

TEST_F(LLMInstallerTest, AnArchiveOfHiddenEntriesOnlyIsEmpty) {
    // The archive does hold entries, but both names start with a dot and so do not count as a
    // model. The empty listing below shows that neither a tier folder nor a staging folder
    // remains.
    const auto failure = install([](TarGzBuilder& b) { b.file(".DS_Store", "x").folder(".git"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"The model archive was empty"_s);
    EXPECT_TRUE(llmEntries().isEmpty());
}

// A new version replaces the folder whole: files only the old one had are gone, and the tier path
// names a new folder (which the polish service takes as the sign to load again).
TEST_F(LLMInstallerTest, InstallingAgainReplacesTheFolderWhole) {
    ASSERT_FALSE(install([](TarGzBuilder& b) {
        addModel(b, "m/");
        b.file("m/old-only.txt", "old");
    }));
    // The path is the same string before and after, so only the inode number can tell an exchanged
    // folder from one that was refilled in place.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(tierFolder()).constData(), &before), 0);
    ASSERT_FALSE(install(
        [](TarGzBuilder& b) { b.file("m/config.json", "{}").file("m/model.safetensors", "new weights"); }));
    EXPECT_FALSE(QFileInfo::exists(tierFolder() + u"/old-only.txt"_s));
    EXPECT_EQ(readAll(tierFolder() + u"/model.safetensors"_s), "new weights");
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(tierFolder()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(llmEntries(), QStringList{u"flash"_s});
}

// A tier folder the user made a link to a folder elsewhere (a larger disk, say): the new version takes
// its place as a folder of its own, and the linked folder and everything in it stay as they were.
TEST_F(LLMInstallerTest, ATierFolderLinkedElsewhereIsReplacedWithoutEmptyingItsTarget) {
    struct Case {
        const char* name;
        std::function<void(TarGzBuilder&)> entries;
    };
    const Case cases[] = {
        {"files at the top", [](TarGzBuilder& b) { addModel(b, ""); }},
        {"one top-level folder", [](TarGzBuilder& b) { addModel(b, "m/"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the link of the previous case. removeRecursively deletes a link itself and does
        // not go through it, so the earlier linked folder is not touched by this.
        ASSERT_TRUE(QDir(ModelPaths::llm()).removeRecursively());
        // Each case gets a target of its own: "files at the top" becomes
        // elsewhere-files-at-the-top.
        const QString elsewhere =
            dir_.path() + u"/elsewhere-"_s + QString::fromUtf8(c.name).replace(u' ', u'-');
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        writeAll(elsewhere + u"/model.safetensors"_s, "old weights");
        writeAll(elsewhere + u"/notes.txt"_s, "the user's own");
        const auto kept = filesIn(elsewhere);
        // The parent has to exist before the link can be made in it.
        ASSERT_TRUE(QDir().mkpath(ModelPaths::llm()));
        ASSERT_TRUE(QFile::link(elsewhere, tierFolder()));

        const auto failure = install(c.entries);
        ASSERT_FALSE(failure) << failure->message().toStdString();
        EXPECT_EQ(filesIn(elsewhere), kept);
        // Needed beside the content check below, because filesIn would read through a link just as
        // well. isSymLink looks at the entry itself.
        EXPECT_FALSE(QFileInfo(tierFolder()).isSymLink());
        EXPECT_EQ(filesIn(tierFolder()), modelFiles());
        EXPECT_EQ(llmEntries(), QStringList{u"flash"_s});
    }
}

// Each hostile archive is refused before anything is written and leaves the installed tier as it was.
TEST_F(LLMInstallerTest, HostileArchivesAreRefusedAndTheInstalledTierStays) {
    // A good tier is installed first, so that a refusal has something it could damage.
    ASSERT_FALSE(install([](TarGzBuilder& b) { addModel(b, "m/"); }));
    const auto installed = filesIn(tierFolder());
    const QString outside = dir_.path() + u"/outside"_s;
    // An absolute name inside the temporary folder: the test could write there, so an entry that
    // got out would really appear and the last check of the loop would see it.
    const QByteArray absolute = QFile::encodeName(outside) + "/x";

    struct Case {
        const char* name;
        std::function<void(TarGzBuilder&)> entries;
        const char* why; // part of the refusal's detail
    };
    const Case cases[] = {
        {"symlink to /etc",
         [](TarGzBuilder& b) {
             addModel(b, "m/");
             b.symlink("m/etc", "/etc");
         },
         "symbolic link"},
        {"FIFO named config.json",
         [](TarGzBuilder& b) {
             // The model is not added with addModel here, because that would bring a second
             // m/config.json and the refusal could then be about the double name instead of the
             // FIFO.
             b.fifo("m/config.json");
             b.file("m/model.safetensors", "w");
         },
         "FIFO"},
        {"../x",
         [](TarGzBuilder& b) {
             addModel(b, "m/");
             // From the staging folder, "m/.." is the staging folder itself and the second ".." is
             // the folder holding the tiers. An escape would therefore land at ModelPaths::llm() +
             // "/x", which the loop checks for.
             b.file("m/../../x", "escape");
         },
         "\"..\""},
        {"absolute name",
         [&](TarGzBuilder& b) {
             addModel(b, "m/");
             b.file(absolute, "escape");
         },
         "absolute"},
        {"10 GB sparse entry",
         [](TarGzBuilder& b) {
             addModel(b, "m/");
             // The entry declares 10,000,000,000 bytes but is given only 4096 bytes of data, so
             // the archive stays small. The declared size is above the 8,589,934,592 bytes allowed
             // when no size is known.
             b.sparse("m/model-2.safetensors", 10'000'000'000LL, QByteArray(4096, 'w'));
         },
         "bytes unpacked"},
        {"100,000 empty files",
         [](TarGzBuilder& b) {
             addModel(b, "m/");
             // The files are empty, so they add nothing to the unpacked bytes and the refusal has
             // to come from the number of entries.
             for (int i = 0; i < 100'000; ++i)
                 b.file("m/e" + QByteArray::number(i), {});
         },
         "entries"},
        {"hard link",
         [](TarGzBuilder& b) {
             addModel(b, "m/");
             b.hardlink("m/passwd", "/etc/passwd");
         },
         "hard link"},
        {"a name twice",
         [](TarGzBuilder& b) {
             addModel(b, "m/");
             b.file("m/config.json", "again");
         },
         "twice"},
        {"a file used as a folder",
         [](TarGzBuilder& b) {
             addModel(b, "m/");
             // m/sub is a file first and then the parent of m/sub/x; the two cannot both exist on
             // disk.
             b.file("m/sub", "file").file("m/sub/x", "below a file");
         },
         "used as a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = install(c.entries);
        ASSERT_TRUE(failure);
        // The message is the same for all the cases, so the detail checked next is what shows that
        // each was refused for its own reason.
        EXPECT_EQ(failure->message(), u"Couldn't unpack the model (tar exited 2)"_s);
        EXPECT_TRUE(failure->detail.contains(QLatin1StringView(c.why))) << failure->detail.toStdString();
        EXPECT_EQ(filesIn(tierFolder()), installed);
        EXPECT_EQ(llmEntries(), QStringList{u"flash"_s});
        EXPECT_FALSE(QFileInfo::exists(ModelPaths::llm() + u"/x"_s));
        EXPECT_FALSE(QFileInfo::exists(outside));
    }
}

TEST_F(LLMInstallerTest, DamagedArchivesAreRefused) {
    ASSERT_FALSE(install([](TarGzBuilder& b) { addModel(b, "m/"); }));
    // The archive that was just installed, kept in memory because the loop overwrites the file.
    const QByteArray good = readAll(archivePath());
    // The third case starts with a ten-byte gzip header and goes on with 200 equal bytes, so it
    // looks like gzip at its start and has to fail further in.
    const std::pair<const char*, QByteArray> cases[] = {
        {"cut short", good.left(good.size() / 2)},
        {"not gzip", QByteArray("plain text, not an archive")},
        {"gzip of garbage", QByteArray::fromHex("1f8b0800000000000003") + QByteArray(200, '\x55')},
        {"empty file", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeAll(archivePath(), bytes));
        // Calls the installer directly, since install() would build a new archive over the damaged
        // bytes.
        const auto failure =
            LLMInstaller::unpackAndInstall(archivePath(), u"flash"_s, LLMInstaller::limitsFor({}));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, LLMInstaller::InstallError::Kind::tarFailed);
        EXPECT_EQ(filesIn(tierFolder()), modelFiles());
        EXPECT_EQ(llmEntries(), QStringList{u"flash"_s});
    }
}

TEST_F(LLMInstallerTest, TheTokenizerClassIsSetOnlyWhereItIsMissingOrAPlaceholder) {
    const QByteArray normalised = "PreTrainedTokenizer";
    struct Case {
        const char* name;
        QByteArray before;
        bool rewritten;
    };
    // The member "x" with a fraction and a non-ASCII letter is there to show that a rewrite keeps
    // the rest of the file. An array or text that is no JSON has no place for the class and stays
    // as it is.
    const Case cases[] = {
        {"a real class", tokenizerConfig, false},
        {"TokenizersBackend", R"({"tokenizer_class": "TokenizersBackend", "x": [1, 2.5, "é"]})", true},
        {"empty", R"({"tokenizer_class": "", "x": [1, 2.5, "é"]})", true},
        {"missing", R"({"x": [1, 2.5, "é"]})", true},
        {"not a string", R"({"tokenizer_class": 5, "x": [1, 2.5, "é"]})", true},
        {"null", R"({"tokenizer_class": null, "x": [1, 2.5, "é"]})", true},
        {"an array", R"(["tokenizer_class"])", false},
        {"not JSON", "{tokenizer_class", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.path() + u"/tokenizer_config.json"_s;
        ASSERT_TRUE(writeAll(path, c.before));
        // Takes the folder, not the file, and finds tokenizer_config.json in it.
        LLMInstaller::normalizeTokenizerConfig(dir_.path());
        const QByteArray after = readAll(path);
        // Compares bytes, so merely formatting the file anew would fail too.
        if (!c.rewritten) {
            EXPECT_EQ(after, c.before);
            continue;
        }
        const auto json = nlohmann::json::parse(after.toStdString());
        EXPECT_EQ(json["tokenizer_class"], normalised.toStdString());
        EXPECT_EQ(json["x"], nlohmann::json::parse(R"([1, 2.5, "é"])"));
        // Two members, tokenizer_class and x: the class was replaced or added and nothing else
        // came in.
        EXPECT_EQ(json.size(), 2u);
    }
}

TEST_F(LLMInstallerTest, LeftoversOfAnInterruptedInstallAreRemoved) {
    ASSERT_FALSE(install([](TarGzBuilder& b) { addModel(b, "m/"); }));
    // Each leftover holds a subfolder, so removing only empty folders would not be enough. As
    // flash is in place, its .replaced- folder has no tier to go back to and is deleted.
    for (const QString& name : {u".unpack-flash-1234"_s, u".replaced-flash-5678"_s})
        ASSERT_TRUE(QDir().mkpath(ModelPaths::llm() + u'/' + name + u"/m"_s));
    // What a linked tier folder leaves when the install stops after the exchange: the link goes, and
    // the folder it names keeps what it holds.
    const QString elsewhere = dir_.path() + u"/elsewhere"_s;
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    writeAll(elsewhere + u"/notes.txt"_s, "the user's own");
    ASSERT_TRUE(QFile::link(elsewhere, ModelPaths::llm() + u"/.unpack-flash-9999"_s));
    LLMInstaller::removeLeftovers();
    EXPECT_EQ(llmEntries(), QStringList{u"flash"_s});
    EXPECT_EQ(filesIn(tierFolder()), modelFiles());
    EXPECT_EQ(readAll(elsewhere + u"/notes.txt"_s), "the user's own");
}

// An install killed between stepping the old folder aside and moving the new one in leaves the tier
// without its folder while the manifest lists it: the next start puts the old folder back.
TEST_F(LLMInstallerTest, AReplacedFolderGoesBackWhenItsTierFolderIsMissing) {
    ASSERT_FALSE(install([](TarGzBuilder& b) { addModel(b, "m/"); }));
    const QString aside = ModelPaths::llm() + u"/.replaced-flash-0D5D0B1E-4C53-4D0B-9C57-5B7C2B6A1F00"_s;
    // Renaming the tier away produces the state after the first of the two steps: flash is missing
    // and its old folder has the set-aside name.
    ASSERT_TRUE(QDir().rename(tierFolder(), aside));
    ASSERT_TRUE(
        QDir().mkpath(ModelPaths::llm() + u"/.unpack-flash-0D5D0B1E-4C53-4D0B-9C57-5B7C2B6A1F01/m"_s));
    // Another tier's old folder whose tier is in place still goes.
    ASSERT_FALSE(install([](TarGzBuilder& b) { addModel(b, "m/"); }));
    // Flash was installed a second time only to become light-2, so flash is missing again and
    // light-2 is present. The install must leave the folder set aside above alone, or there would
    // be nothing to put back.
    ASSERT_TRUE(QDir().rename(tierFolder(), tierFolder(u"light-2"_s)));
    // Both the tier name and the id contain dashes. Cut at the first dash, the name would give
    // "light", which has no folder here, instead of "light-2", which has one. The folder is empty,
    // so restoring it over light-2 would fail the last check.
    ASSERT_TRUE(
        QDir().mkpath(ModelPaths::llm() + u"/.replaced-light-2-0D5D0B1E-4C53-4D0B-9C57-5B7C2B6A1F02"_s));

    LLMInstaller::removeLeftovers();
    EXPECT_EQ(llmEntries(), (QStringList{u"flash"_s, u"light-2"_s}));
    EXPECT_EQ(filesIn(tierFolder()), modelFiles());
    EXPECT_EQ(filesIn(tierFolder(u"light-2"_s)), modelFiles());
}

TEST(LLMInstallerLimitsTest, TheManifestsSizeWithAMarginElseAFixedCap) {
    EXPECT_EQ(LLMInstaller::limitsFor(std::nullopt).maxBytes, 8LL << 30);
    // For 1,600,000,000 bytes the margin is 100,000,000, a sixteenth of the size, plus 1 MiB,
    // which makes 1,701,048,576.
    EXPECT_EQ(LLMInstaller::limitsFor(1'600'000'000).maxBytes, 1'600'000'000 + 100'000'000 + (1 << 20));
    // A negative size counts as unknown and gets the fixed cap, instead of being put through the
    // margin sum.
    EXPECT_EQ(LLMInstaller::limitsFor(-5).maxBytes, 8LL << 30);
}

} // namespace
