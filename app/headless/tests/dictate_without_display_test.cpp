// qv-dictate where there is no display (no DISPLAY, no WAYLAND_DISPLAY): --help prints its usage all the
// same, and a take cannot start: it says what is missing and ends with exit status 2.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
};

Outcome withoutDisplay(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    // A runtime folder of its own, where no compositor listens.
    QTemporaryDir runtime;
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    QProcess dictate;
    dictate.setProcessEnvironment(env);
    dictate.start(QStringLiteral(QV_DICTATE), arguments);
    if (!dictate.waitForFinished(30000) || dictate.exitStatus() != QProcess::NormalExit) {
        dictate.kill();
        dictate.waitForFinished();
        return {.err = dictate.readAllStandardError()};
    }
    return {dictate.exitCode(), dictate.readAllStandardOutput(), dictate.readAllStandardError()};
}

TEST(DictateWithoutDisplay, HelpPrintsTheUsage) {
    for (const QStringList& arguments : {QStringList{u"--help"_s}, QStringList{u"-h"_s}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Outcome run = withoutDisplay(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_TRUE(run.out.startsWith("usage: qv-dictate [--speech-model DIR]\n")) << run.out.constData();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    }
}

TEST(DictateWithoutDisplay, ATakeSaysWhatIsMissingAndEndsWithStatus2) {
    const QTemporaryDir model;
    for (const QStringList& arguments : {QStringList{}, QStringList{u"--speech-model"_s, model.path()}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Outcome run = withoutDisplay(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.constData();
        EXPECT_TRUE(run.err.startsWith("qv-dictate: no display Qt can open: ")) << run.err.constData();
        EXPECT_TRUE(run.err.contains("DISPLAY")) << "it names what is missing: " << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    }
}

} // namespace
