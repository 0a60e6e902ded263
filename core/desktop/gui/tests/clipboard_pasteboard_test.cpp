/*
 * Exercises ClipboardPasteboard on the test application's QClipboard, with copyElsewhere() playing
 * another program by setting content behind the pasteboard's back. The tests follow a dictation's
 * path: read what is there, write the text, put the old content back. They also cover the size
 * cap, the delayed snapshot and the change count. The clipboard outlives each test, so a test sets
 * its own starting content or compares counts with one taken at its start.
 */
#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "WaitUntil.h"
#include "quorvel/core/desktop/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

// What another program's copy looks like to us: several formats of one content.
void copyElsewhere(const PasteboardSnapshot& formats) {
    // The clipboard takes ownership of the object in setMimeData(), so it is not deleted here.
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : formats)
        data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

// The binary entries give their lengths because they contain zero bytes: without the 2, the last
// one would end at its first byte and be empty.
const PasteboardSnapshot rich{
    {u"text/plain"_s, "plain"},
    {u"text/html"_s, "<p>plain</p>"},
    {u"image/png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\x01\x02", 11)},
    {u"application/x-custom"_s, QByteArray("\0\xff", 2)},
};

TEST(ClipboardPasteboardTest, SnapshotAndRestoreCarryEveryFormatByteForByte) {
    ClipboardPasteboard pasteboard;
    copyElsewhere(rich);
    const PasteboardSnapshot saved = pasteboard.read();
    EXPECT_EQ(saved, rich);

    pasteboard.writeText(u"dictated"_s, {});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"dictated"_s);
    // The text must be the only format left; an old HTML or image entry beside it could be pasted
    // in its place.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{u"text/plain"_s});

    pasteboard.restore(saved);
    EXPECT_EQ(pasteboard.read(), rich);
}

TEST(ClipboardPasteboardTest, AnEmptyClipboardRestoresEmpty) {
    ClipboardPasteboard pasteboard;
    QGuiApplication::clipboard()->clear();
    const PasteboardSnapshot saved = pasteboard.read();
    EXPECT_TRUE(saved.empty());
    // Puts something on the clipboard first, so the checks below fail if restoring an empty
    // snapshot does nothing.
    pasteboard.writeText(u"dictated"_s, {});
    pasteboard.restore(saved);
    EXPECT_TRUE(pasteboard.read().empty());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// A format larger than the cap is left out, and the log says so; the snapshot arrives from the event
// loop, after the call.
TEST(ClipboardPasteboardTest, AFormatPastTheCapIsLeftOutAndTheSnapshotComesLater) {
    ClipboardPasteboard pasteboard(nullptr, 1024);
    // The image is one byte over the cap of 1024. A format of exactly 1024 bytes would be kept.
    copyElsewhere({{u"text/plain"_s, "caption"}, {u"image/png"_s, QByteArray(1025, 'p')}});
    quorvel::test::LogCapture log;
    std::optional<PasteboardSnapshot> saved;
    pasteboard.snapshot([&](PasteboardSnapshot formats) { saved = std::move(formats); });
    // The clipboard has already been read by now; only the call to the callback is queued.
    EXPECT_FALSE(saved);
    ASSERT_TRUE(quorvel::test::waitUntil([&] { return saved.has_value(); }, 10'000));
    EXPECT_EQ(*saved, (PasteboardSnapshot{{u"text/plain"_s, "caption"}}));
    EXPECT_EQ(log.take().filter(u"image/png is larger than 1024 bytes"_s).size(), 1);
}

TEST(ClipboardPasteboardTest, TheChangeCountRisesWithEveryWriteByAnyone) {
    ClipboardPasteboard pasteboard;
    const quint64 start = pasteboard.changeCount();
    pasteboard.writeText(u"a"_s, {});
    const quint64 afterOurs = pasteboard.changeCount();
    // Tests for a rise, not for a step of one: writeText() clears the clipboard before setting it,
    // so one write may count more than once.
    EXPECT_GT(afterOurs, start);
    EXPECT_EQ(pasteboard.changeCount(), afterOurs); // reading changes nothing
    pasteboard.read();
    EXPECT_EQ(pasteboard.changeCount(), afterOurs);
    copyElsewhere({{u"text/plain"_s, "theirs"}});
    EXPECT_GT(pasteboard.changeCount(), afterOurs);
}

} // namespace
