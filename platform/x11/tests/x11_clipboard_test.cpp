// The X clipboard as the paste reads it, on a private X server: another program's copy (the test field
// helper) read on a thread of its own, named as Qt names the formats; a format past the cap left out;
// an owner that hangs costs the main thread nothing.
#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "X11ClipboardReader.h"
#include "quorvel/platform/x11/X11Desktop.h"
#include "support/EventLoop.h"
#include "support/TestField.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::runUntil;
using quorvel::test::TestField;

namespace {

QByteArray formatOf(const PasteboardSnapshot& snapshot, const QString& format) {
    for (const auto& [name, bytes] : snapshot)
        if (name == format) return bytes;
    return {};
}

std::optional<PasteboardSnapshot> readWith(x11::X11ClipboardReader& reader) {
    QObject context;
    std::optional<PasteboardSnapshot> saved;
    reader.read(&context, [&](PasteboardSnapshot formats) { saved = std::move(formats); });
    runUntil([&] { return saved.has_value(); }, 60'000);
    return saved;
}

TEST(X11ClipboardTest, AnotherProgramsCopyIsReadAsQtNamesItAndAFormatPastTheCapIsLeftOut) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.ownClipboard({{u"text/plain"_s, "caption ✓"},
                                    {u"text/html"_s, "<p>caption</p>"},
                                    {u"image/png"_s, QByteArray(300'000, 'p')}})); // comes in increments
    x11::X11ClipboardReader reader({}, 60'000);
    const auto whole = readWith(reader);
    ASSERT_TRUE(whole);
    EXPECT_EQ(formatOf(*whole, u"text/plain"_s), "caption ✓");
    EXPECT_EQ(formatOf(*whole, u"text/html"_s), "<p>caption</p>");
    EXPECT_EQ(formatOf(*whole, u"image/png"_s), QByteArray(300'000, 'p'));
    for (const auto& [format, bytes] : *whole)
        EXPECT_TRUE(isPasteboardContentFormat(format) && format != u"UTF8_STRING"_s && format != u"TEXT"_s)
            << format.toStdString();

    test::LogCapture log;
    x11::X11ClipboardReader capped({}, 60'000, 1024);
    const auto kept = readWith(capped);
    ASSERT_TRUE(kept);
    EXPECT_EQ(formatOf(*kept, u"text/plain"_s), "caption ✓");
    EXPECT_TRUE(formatOf(*kept, u"image/png"_s).isNull());
    EXPECT_EQ(log.take().filter(u"image/png is larger than 1024 bytes"_s).size(), 1);
}

// The owner hangs (stopped): the paste's snapshot leaves the main thread free while it waits, and the
// clipboard's formats are left out once the wait is over.
TEST(X11ClipboardTest, AnOwnerThatHangsDoesNotHoldTheMainThread) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.ownClipboard({{u"text/plain"_s, "held"}}));
    x11::X11Desktop desktop;
    ::kill(pid_t(field.pid()), SIGSTOP);
    std::optional<PasteboardSnapshot> saved;
    desktop.pasteboard().snapshot([&](PasteboardSnapshot formats) { saved = std::move(formats); });
    bool ranMeanwhile = false;
    QTimer::singleShot(0, [&] { ranMeanwhile = !saved.has_value(); });
    EXPECT_TRUE(runUntil([&] { return saved.has_value(); }, 60'000));
    ::kill(pid_t(field.pid()), SIGCONT);
    EXPECT_TRUE(ranMeanwhile) << "the main thread waited for the clipboard's owner";
    EXPECT_TRUE(saved && saved->empty());
}

} // namespace
