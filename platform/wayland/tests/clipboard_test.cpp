// The clipboard of a Wayland session on a real compositor (a private headless sway): another
// program's copy saved, replaced by the dictated text and put back byte for byte through the data
// control protocol, with no window of ours focused; an owner that does not answer, an empty clipboard
// and a lost compositor. The other programs are wl-clipboard's wl-copy and wl-paste.
#include "DataControlClipboard.h"
#include "LogCapture.h"
#include "PasteboardSnapshots.h"
#include "SessionClipboard.h"
#include "WaitUntil.h"
#include "support/WaylandSession.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvel;
using namespace quorvel::wayland;
using quorvel::test::snapshotOf;
using quorvel::test::waitUntil;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
};

// Runs a program to its end while this thread's event loop runs, so that our own clipboard can serve
// the program meanwhile.
Run run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20'000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

// What other programs see: the clipboard's content as one format.
QByteArray paste(const QString& format = QStringLiteral("text/plain")) {
    return run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), format})
        .out;
}
void copy(const QByteArray& bytes, const QString& format = QStringLiteral("text/plain")) {
    ASSERT_EQ(run(QStringLiteral("wl-copy"), {QStringLiteral("--type"), format}, bytes).exitCode, 0);
}

QByteArray formatOf(const PasteboardSnapshot& snapshot, const QString& format) {
    for (const auto& [name, bytes] : snapshot)
        if (name == format) return bytes;
    return {};
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.start()); }
    test::WaylandSession session;
};

TEST_F(ClipboardTest, TheUsersCopyIsSavedReplacedAndPutBackWithoutFocus) {
    copy("the user's copy");
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isOffered());
    const PasteboardSnapshot saved = snapshotOf(clipboard);
    EXPECT_EQ(formatOf(saved, QStringLiteral("text/plain")), "the user's copy");

    const quint64 before = clipboard.changeCount();
    int fetched = 0;
    clipboard.writeText(QStringLiteral("dictated — text"), [&] { ++fetched; });
    // Counted at once, and once: a paste compares the count right after writing, and restores the
    // user's copy only while nothing else changed it.
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    EXPECT_EQ(paste(), "dictated — text");
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    EXPECT_EQ(paste(QStringLiteral("text/plain;charset=utf-8")), "dictated — text");
    EXPECT_TRUE(waitUntil([&] { return fetched == 2; }));
    // Reading back our own content never waits on the compositor.
    EXPECT_EQ(formatOf(snapshotOf(clipboard), QStringLiteral("UTF8_STRING")), "dictated — text");

    clipboard.restore(saved);
    EXPECT_EQ(paste(), "the user's copy");

    // Another program's copy is seen as a change.
    const quint64 restored = clipboard.changeCount();
    copy("copied later");
    EXPECT_TRUE(waitUntil([&] { return clipboard.changeCount() > restored; }));
    EXPECT_EQ(formatOf(snapshotOf(clipboard), QStringLiteral("text/plain")), "copied later");
}

TEST_F(ClipboardTest, AnImageComesBackByteForByte) {
    QByteArray image(3 * 1024 * 1024 + 17, Qt::Uninitialized); // larger than a pipe holds at once
    QRandomGenerator generator(29);
    for (char& byte : image)
        byte = static_cast<char>(generator.bounded(256));
    copy(image, QStringLiteral("image/png"));

    DataControlClipboard clipboard;
    const PasteboardSnapshot saved = snapshotOf(clipboard);
    ASSERT_EQ(formatOf(saved, QStringLiteral("image/png")).size(), image.size());
    EXPECT_EQ(formatOf(saved, QStringLiteral("image/png")), image);
    clipboard.writeText(QStringLiteral("a caption"), {});
    EXPECT_EQ(paste(), "a caption");
    clipboard.restore(saved);
    EXPECT_EQ(paste(QStringLiteral("image/png")), image);
}

TEST_F(ClipboardTest, AnEmptyClipboardStaysEmpty) {
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isOffered());
    const PasteboardSnapshot saved = snapshotOf(clipboard);
    EXPECT_TRUE(saved.empty());
    clipboard.writeText(QStringLiteral("dictated"), {});
    EXPECT_EQ(paste(), "dictated");
    clipboard.restore(saved);
    EXPECT_NE(run(QStringLiteral("wl-paste"), {}).exitCode, 0); // nothing is copied
}

// The snapshot is read off the main thread: an owner on this very thread (another clipboard object,
// which serves from the event loop) hands its content over while the snapshot waits for it.
TEST_F(ClipboardTest, AnOwnerOnTheMainThreadIsReadWhileTheSnapshotWaits) {
    DataControlClipboard owner;
    DataControlClipboard reader;
    ASSERT_TRUE(owner.isOffered() && reader.isOffered());
    const quint64 before = reader.changeCount();
    owner.writeText(QStringLiteral("held"), {});
    ASSERT_TRUE(waitUntil([&] { return reader.changeCount() > before; }));
    EXPECT_EQ(formatOf(snapshotOf(reader), QStringLiteral("text/plain")), "held");
}

// The selection's owner does not hand its content over (a program that hangs: wl-copy, stopped). The
// snapshot ends at its deadline, leaves the formats out and says so, and the main thread runs meanwhile.
TEST_F(ClipboardTest, AnOwnerThatDoesNotAnswerIsLeftOutAtTheDeadline) {
    QProcess owner;
    owner.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("held")});
    ASSERT_TRUE(owner.waitForStarted());
    DataControlClipboard reader(300);
    ASSERT_TRUE(reader.isOffered());
    ASSERT_TRUE(
        waitUntil([&] { return formatOf(snapshotOf(reader), QStringLiteral("text/plain")) == "held"; }));
    ::kill(pid_t(owner.processId()), SIGSTOP);

    test::LogCapture log("quorvel.wayland");
    EXPECT_TRUE(snapshotOf(reader).empty());
    EXPECT_GE(log.take().filter(QStringLiteral("did not come in time")).size(), 1);
    ::kill(pid_t(owner.processId()), SIGCONT);
    owner.kill();
    owner.waitForFinished();
}

// A format past the cap is left out and said in the log; the others come back.
TEST_F(ClipboardTest, AFormatPastTheCapIsLeftOut) {
    copy(QByteArray(2048, 'p'), QStringLiteral("image/png"));
    DataControlClipboard reader(2000, nullptr, 1024);
    test::LogCapture log("quorvel.wayland");
    EXPECT_TRUE(snapshotOf(reader).empty());
    EXPECT_EQ(log.take().filter(QStringLiteral("is larger than 1024 bytes")).size(), 1);
}

TEST_F(ClipboardTest, ALostCompositorIsSaidAndNothingBreaks) {
    copy("the user's copy");
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isOffered());
    test::LogCapture log("quorvel.wayland");
    session.stop();
    ASSERT_TRUE(waitUntil([&] { return !clipboard.isOffered(); }));
    EXPECT_TRUE(snapshotOf(clipboard).empty());
    clipboard.writeText(QStringLiteral("dictated"), {});
    const QStringList lines = log.take();
    EXPECT_EQ(lines.filter(QStringLiteral("no longer be read or set")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("cannot be set")).size(), 1);
}

// The compositor goes away unnoticed just before a snapshot, so that the snapshot's first request meets
// the closed socket. What could not be read is left out: no format comes back empty as if that were the
// user's copy, which putting the clipboard back would then leave in its place.
TEST_F(ClipboardTest, ACompositorLostDuringASnapshotLeavesWhatItHeldOut) {
    // Text from wl-copy comes in several formats, so the snapshot reads on after the first one.
    ASSERT_EQ(run(QStringLiteral("wl-copy"), {}, "the user's copy").exitCode, 0);
    DataControlClipboard clipboard;
    ASSERT_TRUE(clipboard.isOffered());
    ASSERT_GT(snapshotOf(clipboard).size(), 1u);
    test::LogCapture log("quorvel.wayland");
    session.stop(); // no event loop runs before the snapshot: the loss is met there

    const PasteboardSnapshot saved = snapshotOf(clipboard);
    for (const auto& [format, bytes] : saved)
        EXPECT_FALSE(bytes.isEmpty()) << format.toStdString();
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(clipboard.isOffered());
    EXPECT_EQ(log.take().filter(QStringLiteral("no longer be read or set")).size(), 1);
}

// The session's clipboard takes data control where the compositor has it, and Qt's clipboard where
// there is no compositor to ask.
TEST_F(ClipboardTest, TheSessionClipboardPrefersDataControl) {
    copy("the user's copy");
    {
        SessionClipboard clipboard;
        EXPECT_STREQ(clipboard.kind(), "data-control");
        const PasteboardSnapshot saved = snapshotOf(clipboard);
        EXPECT_EQ(formatOf(saved, QStringLiteral("text/plain")), "the user's copy");
        clipboard.writeText(QStringLiteral("dictated"), {});
        EXPECT_EQ(paste(), "dictated");
        clipboard.restore(saved);
        EXPECT_EQ(paste(), "the user's copy");
    }
    qunsetenv("WAYLAND_DISPLAY");
    SessionClipboard clipboard;
    EXPECT_STREQ(clipboard.kind(), "qt");
    clipboard.writeText(QStringLiteral("through Qt"), {});
    EXPECT_EQ(formatOf(snapshotOf(clipboard), QStringLiteral("text/plain")), "through Qt");
}

} // namespace
