#include "CoreTestSupport.h"
#include "quorvel/core/base/ModelPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace ModelPaths = quorvel::ModelPaths;

namespace {

TEST(ModelPathsTest, DataFolderIsTheXdgDataFolderAndComesBackWhenDeleted) {
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quorvel"_s;
    EXPECT_EQ(ModelPaths::appSupport(), expected);
    ASSERT_TRUE(QDir(expected).removeRecursively());
    EXPECT_EQ(ModelPaths::appSupport(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(ModelPaths::llm(), expected + u"/models/llm"_s);
    EXPECT_TRUE(QFileInfo(expected + u"/models/llm"_s).isDir());
}

TEST(ModelPathsTest, ARegularFileWhereAFolderShouldBeIsLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.path() + u"/models"_s;
    ASSERT_TRUE(quorvel::test::writeAll(path, "x"));
    ModelPaths::ensureDirectory(path);
    EXPECT_TRUE(QFileInfo(path).isFile());
    ModelPaths::ensureDirectory(dir.path() + u"/a/b/c"_s);
    EXPECT_TRUE(QFileInfo(dir.path() + u"/a/b/c"_s).isDir());
}

} // namespace
