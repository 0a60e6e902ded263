/*
 * Runs FileDownload against a real server process on this machine. The fixture writes a blob of
 * pseudo-random bytes into a served folder, and a test starts a server over it with arguments that
 * name the faults to play. The download() helper runs one transfer to its end in a nested event
 * loop and gathers what the handlers reported in a Transfer. A resume taken from one Transfer goes
 * into the Options of the next download, and both use the same target file, so the order of
 * downloads within a test matters. The server's request log then shows what was asked for.
 */
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "quorvel/core/base/FileDownload.h"
#include "quorvel/core/base/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::BackendServerProcess;
using quorvel::test::readAll;
using quorvel::test::writeAll;

namespace {

// 3145745 bytes: larger than the drop, stall and limit points used below, so those faults land
// inside the body. The odd 17 keeps the size from being a multiple of a power-of-two buffer, so
// the last piece is a short one.
constexpr qint64 blobSize = 3 * 1024 * 1024 + 17;

// The same size and seed give the same bytes on every run, so a failure can be repeated. The array
// starts uninitialized because the loop overwrites each byte with the low eight bits of one
// generated number.
QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : bytes)
        c = static_cast<char>(generator.generate() & 0xff);
    return bytes;
}

// The reference digest, taken over the whole body in a single add. A digest that a download
// reports, even one built up over several transfers, has to equal it.
QString hexSha256(const QByteArray& bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.hexDigest();
}

// What one download reported, in order.
struct Transfer {
    // Pairs of bytes received and total size; the total is -1 when the server gives no length.
    std::vector<std::pair<qint64, qint64>> progress;
    int restarts = 0;
    // A count and not a flag, so that a second call of the finished handler is noticed.
    int finishedCalls = 0;
    // Stays empty if the watchdog in download() ends the wait first, which is why tests assert it
    // before looking inside.
    std::optional<DownloadResult> result;
};

struct Options {
    // Empty means a fresh download from byte 0. It stands first so that a test can write {resume}
    // and leave the other members at their defaults.
    std::optional<DownloadResume> resume;
    // In milliseconds; Qt takes 0 as no transfer timeout.
    int transferTimeoutMs = 0;
    qint64 cancelAfter = -1;   // cancel once this many bytes have arrived
    qint64 expectedBytes = -1; // the size the download is told to expect
};

// Each test gets its own temporary folder with a served part and a target path, so no partial file
// leaks from one test into another.
class FileDownloadTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so tests may rely on blob_
    // matching the served file.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(served()));
        blob_ = randomBytes(blobSize, 7);
        ASSERT_TRUE(writeAll(served() + u"/blob.bin"_s, blob_));
    }

    QString served() const { return dir_.path() + u"/served"_s; }
    // SetUp does not create the out folder, so the download has to make it. Within a test every
    // transfer writes to this one path, which is how a resume finds the bytes of the transfer
    // before it.
    QString target() const { return dir_.path() + u"/out/blob.partial"_s; }

    // Runs one transfer to its result and returns what the handlers saw. Options come by value
    // because the resume is moved out of them, while the progress handler goes on reading
    // cancelAfter from the same copy.
    Transfer download(const QUrl& url, Options options = {}) {
        Transfer run;
        QEventLoop loop;
        QNetworkRequest request(url);
        request.setTransferTimeout(options.transferTimeoutMs);
        // Declared before the handlers because the progress handler captures it by reference, and
        // assigned once they are filled in. With cancelAfter set, progress must therefore not be
        // reported before the constructor has returned.
        FileDownload* download = nullptr;
        FileDownload::Handlers handlers;
        handlers.progress = [&](qint64 received, qint64 total) {
            run.progress.emplace_back(received, total);
            if (options.cancelAfter >= 0 && received >= options.cancelAfter) download->cancel();
        };
        handlers.restarted = [&] { ++run.restarts; };
        handlers.finished = [&](DownloadResult result) {
            ++run.finishedCalls;
            run.result = std::move(result);
            loop.quit();
        };
        // Only the resume is moved from; the other options keep their values for the handlers.
        download =
            new FileDownload(request, target(), std::move(options.resume), options.expectedBytes, handlers);
        // A watchdog, so that a download that never finishes cannot hang the test run. When it
        // fires, finishedCalls is still 0 and the expectation below reports it. The loop is the
        // timer's context, so a shot still pending is dropped when the loop goes out of scope.
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        loop.exec();
        // Deleted only after the loop has returned, not in the finished handler, which the
        // download itself calls.
        delete download;
        QCoreApplication::processEvents(); // nothing may arrive after the result
        // An EXPECT because the ASSERT macros return without a value and cannot be used in a
        // function that returns a Transfer.
        EXPECT_EQ(run.finishedCalls, 1);
        return run;
    }

    QTemporaryDir dir_;
    QByteArray blob_;
};

TEST_F(FileDownloadTest, AWholeFileArrivesWithItsDigestAndRisingProgress) {
    BackendServerProcess server(served());
    const Transfer run = download(server.url(u"blob.bin"_s));
    ASSERT_TRUE(run.result && run.result->ok()) << run.result->message.toStdString();
    EXPECT_EQ(run.result->path, target());
    EXPECT_EQ(run.result->bytes, blobSize);
    EXPECT_EQ(run.result->httpStatus, 200);
    EXPECT_EQ(run.result->sha256, hexSha256(blob_));
    EXPECT_EQ(readAll(target()), blob_);
    ASSERT_FALSE(run.progress.empty());
    // Equal neighbours are allowed; only a step backwards fails.
    for (std::size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_GE(run.progress[i].first, run.progress[i - 1].first);
    EXPECT_EQ(run.progress.back(), std::make_pair(blobSize, blobSize));
    EXPECT_EQ(run.restarts, 0);
    // Exactly one request and no range in it: a fresh download asks for the plain file.
    EXPECT_EQ(server.takeRequests(), QStringList{u"GET /blob.bin -> 200"_s});
}

// A server that sends more than the expected size (a wrong mirror, a hostile one) cannot fill the
// disk: the download stops at once, whether the server announced the size or not, and nothing stays.
TEST_F(FileDownloadTest, NoMoreThanTheExpectedSizeIsWritten) {
    // Less than a third of the blob, so the limit is crossed in the middle of the body.
    constexpr qint64 expected = 1'000'000;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with a length" : "without a length");
        BackendServerProcess server(served(),
                                    announced ? QStringList{} : QStringList{u"--no-length"_s, u"blob.bin"_s});
        const Transfer run = download(server.url(u"blob.bin"_s), {.expectedBytes = expected});
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, DownloadResult::Status::tooLarge);
        // The limit is shown in decimal units, 1000000 bytes as 1 MB, with a no-break space before
        // the unit.
        EXPECT_EQ(run.result->message, u"The server sent more than the expected 1\u00A0MB"_s);
        // Neither a resume nor a partial file: going on from the offset would only run into the
        // same limit.
        EXPECT_FALSE(run.result->resume);
        EXPECT_FALSE(QFileInfo::exists(target()));
        for (const auto& [received, total] : run.progress)
            EXPECT_LE(received, expected);
    }
    // The expected size itself is fine.
    BackendServerProcess server(served());
    // The boundary case: receiving exactly the expected number of bytes succeeds, only more than
    // that is too large.
    const Transfer whole = download(server.url(u"blob.bin"_s), {.expectedBytes = blobSize});
    ASSERT_TRUE(whole.result && whole.result->ok()) << whole.result->message.toStdString();
    EXPECT_EQ(readAll(target()), blob_);
}

// The connection drops mid-body; the resume asks for the rest with the file's ETag and the result is
// byte for byte the file, its digest continued across the two transfers.
TEST_F(FileDownloadTest, ADroppedTransferResumesFromItsOffset) {
    // The fault is used up by the first request, so the second one is served normally.
    BackendServerProcess server(served(), {u"--drop"_s, u"blob.bin:1000000"_s});
    const Transfer first = download(server.url(u"blob.bin"_s));
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->status, DownloadResult::Status::transport);
    ASSERT_TRUE(first.result->resume);
    // The offset must agree with the length on disk, since the next transfer appends at that
    // point.
    EXPECT_EQ(first.result->resume->offset, 1000000);
    EXPECT_EQ(QFileInfo(target()).size(), 1000000);
    // The ETag is kept with its quotes, because it goes back unchanged in the If-Range header.
    const QByteArray etag = first.result->resume->validator;
    EXPECT_TRUE(etag.startsWith('"')) << etag.toStdString();

    const Transfer second = download(server.url(u"blob.bin"_s), {first.result->resume});
    ASSERT_TRUE(second.result && second.result->ok()) << second.result->message.toStdString();
    EXPECT_EQ(second.result->httpStatus, 206);
    EXPECT_EQ(second.result->sha256, hexSha256(blob_));
    EXPECT_EQ(readAll(target()), blob_);
    EXPECT_EQ(second.restarts, 0);
    // Progress of a resumed transfer counts the whole file. The second response carries only
    // 2145745 bytes, yet the last report is 3145745 of 3145745.
    EXPECT_EQ(second.progress.back(), std::make_pair(blobSize, blobSize));
    EXPECT_EQ(server.takeRequests(),
              (QStringList{u"GET /blob.bin -> 200 fault=drop:1000000"_s,
                           u"GET /blob.bin range=bytes=1000000- if-range=%1 -> 206"_s.arg(
                               QString::fromLatin1(etag))}));
}

// One way for a server to answer a resume with something other than the missing rest.
struct ResumeAnswer {
    const char* name;
    QStringList secondFaults;   // faults of the request that resumes
    bool changeFile;            // the file on the server changes between the two transfers
    QStringList secondRequests; // what the server sees after the drop
};

// However the server answers the resume, the file ends up whole and correct: a 200 or a 416 drops
// the partial and starts from byte 0 (appending a whole body would corrupt the file).
TEST_F(FileDownloadTest, AServerThatCannotContinueRestartsTheFileFromZero) {
    const ResumeAnswer cases[] = {
        {"range ignored", {u"--ignore-range"_s, u"blob.bin"_s}, false, {u"-> 200 fault=ignore-range"_s}},
        {"416",
         {u"--status"_s, u"blob.bin:416"_s},
         false,
         {u"-> 416 fault=status"_s, u"GET /blob.bin -> 200"_s}},
        {"file changed", {}, true, {u"-> 200"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are used up in order: the drop ends the first transfer at byte 500000, and the
        // case's own fault meets the request that resumes.
        BackendServerProcess server(served(),
                                    QStringList{u"--drop"_s, u"blob.bin:500000"_s} + c.secondFaults);
        const Transfer first = download(server.url(u"blob.bin"_s));
        ASSERT_TRUE(first.result && first.result->resume);
        QByteArray expected = blob_;
        if (c.changeFile) {
            // Both content and size differ (3145740 bytes), so any byte left over from the old
            // partial would show in the digest.
            expected = randomBytes(blobSize - 5, 8);
            ASSERT_TRUE(writeAll(served() + u"/blob.bin"_s, expected));
        }
        // Empties the log, so that what is read after the second download belongs to that download
        // alone.
        server.takeRequests();

        const Transfer second = download(server.url(u"blob.bin"_s), {first.result->resume});
        ASSERT_TRUE(second.result && second.result->ok()) << second.result->message.toStdString();
        // One restart in each case, also for the 416, where starting over takes a second request.
        // With the other two the 200 already brings the whole body.
        EXPECT_EQ(second.restarts, 1);
        EXPECT_EQ(second.result->sha256, hexSha256(expected));
        EXPECT_EQ(readAll(target()), expected);
        const QStringList seen = server.takeRequests();
        // Stops the test on a different count, since the lines below index both lists together.
        ASSERT_EQ(seen.size(), c.secondRequests.size()) << seen.join(u'\n').toStdString();
        EXPECT_TRUE(seen[0].startsWith(u"GET /blob.bin range=bytes=500000- if-range="_s))
            << seen[0].toStdString();
        for (qsizetype i = 0; i < seen.size(); ++i)
            EXPECT_TRUE(seen[i].endsWith(c.secondRequests[i])) << seen[i].toStdString();
        // Puts the original back, because every case reads the same served file and expects blob_
        // from its first transfer.
        ASSERT_TRUE(writeAll(served() + u"/blob.bin"_s, blob_));
    }
}

// Model hosts answer with a redirect to wherever the bytes are stored. The download follows it, and a
// resume keeps its range across the hop: the rest is appended, nothing starts again.
TEST_F(FileDownloadTest, ARedirectIsFollowedAndAResumeKeepsItsRange) {
    struct Case {
        const char* name;
        QStringList faults;
        bool resumed;
        int status;
    };
    const Case cases[] = {
        {"whole file", {u"--redirect"_s, u"blob.bin"_s}, false, 200},
        {"resume", {u"--drop"_s, u"blob.bin:1000000"_s, u"--redirect"_s, u"blob.bin"_s}, true, 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendServerProcess server(served(), c.faults);
        Options options;
        // This first transfer uses up the drop, so the redirect is left for the download under
        // test.
        if (c.resumed) options.resume = download(server.url(u"blob.bin"_s)).result->resume;
        server.takeRequests();
        const Transfer run = download(server.url(u"blob.bin"_s), options);
        ASSERT_TRUE(run.result && run.result->ok()) << run.result->message.toStdString();
        EXPECT_EQ(run.result->httpStatus, c.status);
        EXPECT_EQ(run.restarts, 0);
        EXPECT_EQ(run.result->sha256, hexSha256(blob_));
        EXPECT_EQ(readAll(target()), blob_);
        const QStringList seen = server.takeRequests();
        // One request answered by the redirect and one that fetches the bytes.
        ASSERT_EQ(seen.size(), 2) << seen.join(u'\n').toStdString();
        EXPECT_TRUE(seen[0].endsWith(u"-> 302 fault=redirect"_s)) << seen[0].toStdString();
        EXPECT_TRUE(seen[1].endsWith(u"-> %1"_s.arg(c.status))) << seen[1].toStdString();
        // The request after the hop must carry the range when resuming, and must have none for a
        // whole file.
        EXPECT_EQ(seen[1].contains(u"range=bytes=1000000-"_s), c.resumed) << seen[1].toStdString();
    }
}

// A status that brings no usable body ends the download with an error, no resume and no file. The
// 500 case first leaves a partial of 1000 bytes, which has to go as well. A 416 leads to a restart
// only when a range was sent; without one it is an error like the others.
TEST_F(FileDownloadTest, OtherStatusesFailAndKeepNothing) {
    struct Case {
        const char* name;
        QStringList faults;
        bool resumed;
        QString message;
    };
    const Case cases[] = {
        {"404", {u"--status"_s, u"blob.bin:404"_s}, false, u"Server returned 404"_s},
        {"500 on a resume",
         {u"--drop"_s, u"blob.bin:1000"_s, u"--status"_s, u"blob.bin:500"_s},
         true,
         u"Server returned 500"_s},
        {"416 without a range", {u"--status"_s, u"blob.bin:416"_s}, false, u"Server returned 416"_s},
        {"302 without a Location", {u"--status"_s, u"blob.bin:302"_s}, false, u"Server returned 302"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BackendServerProcess server(served(), c.faults);
        Options options;
        if (c.resumed) options.resume = download(server.url(u"blob.bin"_s)).result->resume;
        const Transfer run = download(server.url(u"blob.bin"_s), options);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, DownloadResult::Status::httpError);
        EXPECT_EQ(run.result->message, c.message);
        EXPECT_FALSE(run.result->resume);
        EXPECT_FALSE(QFileInfo::exists(target()));
    }
}

// Without a length the body ends with the connection; progress says the total is unknown.
TEST_F(FileDownloadTest, ABodyWithoutALengthEndsWithTheConnection) {
    BackendServerProcess server(served(), {u"--no-length"_s, u"blob.bin"_s});
    const Transfer run = download(server.url(u"blob.bin"_s));
    ASSERT_TRUE(run.result && run.result->ok()) << run.result->message.toStdString();
    EXPECT_EQ(run.result->sha256, hexSha256(blob_));
    for (const auto& [received, total] : run.progress)
        EXPECT_EQ(total, -1);
}

// Three transfers make up one file. The stall counts the bytes of its own response, so the second
// transfer, starting at 200000, halts after 700000 more, at offset 900000. The third meets no
// fault and fetches the rest.
TEST_F(FileDownloadTest, CancelAndTimeOutKeepWhatArrivedForAResume) {
    BackendServerProcess server(served(),
                                {u"--stall"_s, u"blob.bin:200000"_s, u"--stall"_s, u"blob.bin:700000"_s});
    Options cancelling;
    // The same number as the first stall: nothing more arrives after it, so the offset kept can be
    // checked exactly.
    cancelling.cancelAfter = 200000;
    const Transfer cancelled = download(server.url(u"blob.bin"_s), cancelling);
    ASSERT_TRUE(cancelled.result);
    EXPECT_EQ(cancelled.result->status, DownloadResult::Status::cancelled);
    ASSERT_TRUE(cancelled.result->resume);
    EXPECT_EQ(cancelled.result->resume->offset, 200000);

    // Long enough that a loaded machine's pauses are not taken for the server's stall.
    Options stalled{cancelled.result->resume, 5000};
    const Transfer timedOut = download(server.url(u"blob.bin"_s), stalled);
    ASSERT_TRUE(timedOut.result);
    EXPECT_EQ(timedOut.result->status, DownloadResult::Status::transport);
    ASSERT_TRUE(timedOut.result->resume);
    EXPECT_EQ(timedOut.result->resume->offset, 900000);

    const Transfer finished = download(server.url(u"blob.bin"_s), {timedOut.result->resume});
    ASSERT_TRUE(finished.result && finished.result->ok());
    // The digest has been carried through a cancel and a timeout and still covers the file from
    // byte 0.
    EXPECT_EQ(finished.result->sha256, hexSha256(blob_));
}

// Nothing listens on the port: a transport failure, and the partial (from an earlier transfer) kept.
TEST_F(FileDownloadTest, NoServerIsATransportFailureThatKeepsThePartial) {
    // Declared outside the block because both are needed after the server in it is gone.
    QUrl url;
    std::optional<DownloadResume> resume;
    {
        // Leaves a partial of 4096 bytes, then the end of the block destroys the server, so its
        // port no longer answers.
        BackendServerProcess server(served(), {u"--drop"_s, u"blob.bin:4096"_s});
        url = server.url(u"blob.bin"_s);
        resume = download(url).result->resume;
    }
    const Transfer run = download(url, {resume});
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, DownloadResult::Status::transport);
    EXPECT_FALSE(run.result->message.isEmpty());
    ASSERT_TRUE(run.result->resume);
    EXPECT_EQ(run.result->resume->offset, 4096);
    EXPECT_EQ(readAll(target()), blob_.left(4096));
}

TEST_F(FileDownloadTest, DestroyingARunningDownloadCallsNoHandler) {
    BackendServerProcess server(served(), {u"--stall"_s, u"blob.bin:100000"_s});
    bool called = false;
    QEventLoop loop;
    FileDownload::Handlers handlers;
    handlers.progress = [&](qint64 received, qint64) {
        // The server stalls at this byte, so the transfer is still open when the loop ends and the
        // download is destroyed.
        if (received >= 100000) loop.quit();
    };
    handlers.finished = [&](DownloadResult) { called = true; };
    auto download = std::make_unique<FileDownload>(QNetworkRequest(server.url(u"blob.bin"_s)), target(),
                                                   std::nullopt, handlers);
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    loop.exec();
    download.reset();
    // Gives a call that was still queued the chance to arrive, which would set the flag.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    // Destroying the download leaves the partial in place with everything that had arrived. The
    // size check also fails if the watchdog ended the loop early.
    EXPECT_EQ(QFileInfo(target()).size(), 100000);
}

} // namespace
