/*
 * Checks where the program keeps its data, settings and models, and who may read those folders.
 * Asking ModelPaths for a folder also creates it, or tightens its permissions if it is there
 * already, so the calls are tested for what they do on disk as much as for the path they return.
 * Two of the tests delete the data folder of the running process, and one its settings folder, so
 * the XDG locations must point to a scratch place.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/base/JSONFileStore.h"
#include "quorvel/core/base/ModelPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
namespace ModelPaths = quorvel::ModelPaths;

namespace {

TEST(ModelPathsTest, DataFolderIsTheXdgDataFolderAndComesBackWhenDeleted) {
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quorvel"_s;
    EXPECT_EQ(ModelPaths::appSupport(), expected);
    ASSERT_TRUE(QDir(expected).removeRecursively());
    // The second call has to make the folder again, so the path cannot be remembered as already
    // created.
    EXPECT_EQ(ModelPaths::appSupport(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(ModelPaths::llm(), expected + u"/models/llm"_s);
    EXPECT_TRUE(QFileInfo(expected + u"/models/llm"_s).isDir());
}

TEST(ModelPathsTest, ARegularFileWhereAFolderShouldBeIsLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.path() + u"/models"_s;
    ASSERT_TRUE(quorvel::test::writeAll(path, "x"));
    // Nothing is returned or thrown here; the test only sees that the file was not replaced by a
    // folder.
    ModelPaths::ensureDirectory(path);
    EXPECT_TRUE(QFileInfo(path).isFile());
    ModelPaths::ensureDirectory(dir.path() + u"/a/b/c"_s);
    EXPECT_TRUE(QFileInfo(dir.path() + u"/a/b/c"_s).isDir());
}

// The permission bits of a folder.
mode_t modeOf(const QString& path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission bits along with set-user, set-group
    // and sticky. A folder that cannot be read gives 0, which never equals the expected 0700.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Other users cannot list the recordings' or the models' names, nor read the settings, whether the
// folders are new or an earlier version left them open.
TEST(ModelPathsTest, TheDataSettingsAndModelFoldersAreThisUsersAlone) {
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quorvel"_s;
    const QString config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/quorvel"_s;
    // Both folders are removed first, so the modes below come from their creation and not from an
    // earlier test.
    ASSERT_TRUE(QDir(data).removeRecursively());
    ASSERT_TRUE(QDir(config).removeRecursively());

    EXPECT_EQ(ModelPaths::llm(), data + u"/models/llm"_s);
    // Each level is checked, since folders made on the way to the last one could otherwise be left
    // open.
    for (const QString& folder : QStringList{data, data + u"/models"_s, data + u"/models/llm"_s})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    quorvel::ModelPaths::ensureDirectory(data + u"/recordings/audio"_s);
    EXPECT_EQ(modeOf(data + u"/recordings"_s), 0700u);
    EXPECT_EQ(modeOf(data + u"/recordings/audio"_s), 0700u);
    // A store's first save makes its folder.
    ASSERT_TRUE(
        quorvel::JSONFileStore::writeAtomically(nlohmann::json::object(), config + u"/settings.json"_s));
    EXPECT_EQ(modeOf(config), 0700u);

    // Opens both folders to other users by hand, as if they had existed before with wider
    // permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0755), 0);
    // The calls themselves close the folders again, so they must come before the modes are read.
    EXPECT_EQ(ModelPaths::appSupport(), data);
    EXPECT_EQ(ModelPaths::config(), config);
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(config), 0700u);
}

} // namespace
