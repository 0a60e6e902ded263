/*
 * Drives the backend tool from outside: its server through raw requests, its pack command as a
 * child process. The fixture builds a small folder to serve, together with things that must not be
 * served: a hidden file, and a link to a file beside the folder. Each server test starts a
 * BackendServerProcess on that folder, often with faults given as arguments, writes requests byte
 * by byte and compares the status line, the body and the files left behind. Faults are spent by
 * matching requests, so the order of requests inside a test is part of what it checks.
 */
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "quorvel/core/base/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::BackendServerProcess;
using quorvel::test::readAll;
using quorvel::test::writeAll;

namespace {

// One raw request and the whole answer, so that paths reach the server exactly as written.
QByteArray exchange(quint16 port, const QByteArray& request) {
    // The answer is taken to be over when the server closes the connection, so no Content-Length
    // is parsed and a body cut short comes back as it is. A failed connection gives an empty
    // answer, which no expected status line matches.
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(request);
    QByteArray answer;
    // The wait ends on a close, or after five seconds without a byte. Bytes that arrive together
    // with the close are still in the buffer when the loop ends, so the return reads once more.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// The Host header a client of the server on `port` sends.
QByteArray host(quint16 port) {
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

// Headers must be whole lines, each with its own line end, because the blank line that closes the
// request follows them directly.
QByteArray get(quint16 port, const QByteArray& target, const QByteArray& headers = {}) {
    return exchange(port, "GET " + target + " HTTP/1.1\r\n" + host(port) + headers + "\r\n");
}

// No Host header is added here, unlike in get, so a caller can send a wrong one. Content-Length
// counts the bytes of the UTF-8 text, not its characters.
QByteArray post(quint16 port, const QByteArray& json, const QByteArray& headers) {
    return exchange(port, "POST /v1/feedback HTTP/1.1\r\n" + headers +
                              "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json);
}

// A plain socket connected to the server, for what a Qt socket would do on its own (read the answer).
int connectTo(quint16 port) {
    // The caller owns the descriptor and closes it; -1 means that there was no connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray statusLine(const QByteArray& answer) {
    return answer.left(answer.indexOf("\r\n"));
}

// The 4 skips the blank line's two line ends. An empty answer gives an empty body as well, so a
// case that expects no body needs its status line checked too.
QByteArray body(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// GoogleTest makes a new fixture for each test, so a test may add files, fill the feedback file or
// start its own server without others seeing it.
class BackendToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString root = dir_.path() + u"/served"_s;
        ASSERT_TRUE(QDir().mkpath(root + u"/models"_s));
        ASSERT_TRUE(QDir().mkpath(root + u"/speech/encoder"_s));
        ASSERT_TRUE(writeAll(root + u"/manifest.json"_s, R"({"schema":1,"tiers":{}})"));
        // Each byte is the digit of its own offset, so a ranged body shows which part was sent:
        // offsets 2 to 4 read "234".
        ASSERT_TRUE(writeAll(root + u"/models/light.tar.gz"_s, "0123456789"));
        ASSERT_TRUE(writeAll(root + u"/speech/encoder/weights.bin"_s, "weights"));
        ASSERT_TRUE(writeAll(root + u"/.secret"_s, "hidden"));
        ASSERT_TRUE(writeAll(dir_.path() + u"/outside.txt"_s, "outside"));
        // By its name the link lies inside the served folder; only following it shows that the
        // content is outside.
        ASSERT_TRUE(QFile::link(dir_.path() + u"/outside.txt"_s, root + u"/escape.txt"_s));
    }
    QString served() const { return dir_.path() + u"/served"_s; }

    QTemporaryDir dir_;
};

TEST_F(BackendToolTest, ServeAnswersTheRoutesAndAnyFileButNothingOutsideTheFolder) {
    BackendServerProcess server(served());
    struct Case {
        QByteArray target;
        QByteArray headers;
        QByteArray status;
        QByteArray body;
    };
    // With ten bytes at offsets 0 to 9, "4-" runs to the end, "-3" means the last three, "2-4"
    // includes both ends, and "10-" starts past the last byte, hence 416. An If-Range that does
    // not match the file turns the range off and brings the whole file. Dot segments are refused
    // plain or percent-encoded, even where, as in /speech/../manifest.json, they would end up
    // inside the folder. A folder is no file, and feedback cannot be read with GET.
    const Case cases[] = {
        {"/v1/manifest", {}, "HTTP/1.1 200 OK", R"({"schema":1,"tiers":{}})"},
        {"/v1/model/light", {}, "HTTP/1.1 200 OK", "0123456789"},
        {"/v1/model/light", "Range: bytes=4-\r\n", "HTTP/1.1 206 Partial Content", "456789"},
        {"/v1/model/light", "Range: bytes=-3\r\n", "HTTP/1.1 206 Partial Content", "789"},
        {"/v1/model/light", "Range: bytes=2-4\r\n", "HTTP/1.1 206 Partial Content", "234"},
        {"/v1/model/light", "Range: bytes=10-\r\n", "HTTP/1.1 416 Range Not Satisfiable", ""},
        {"/v1/model/light", "Range: bytes=4-\r\nIf-Range: \"other\"\r\n", "HTTP/1.1 200 OK", "0123456789"},
        {"/v1/model/flash", {}, "HTTP/1.1 404 Not Found", ""},
        {"/v1/model/..%2Fmanifest", {}, "HTTP/1.1 404 Not Found", ""},
        {"/speech/encoder/weights.bin", {}, "HTTP/1.1 200 OK", "weights"},
        {"/speech/encoder/weights.bin?x=1", {}, "HTTP/1.1 200 OK", "weights"},
        {"/speech/../manifest.json", {}, "HTTP/1.1 404 Not Found", ""},
        {"/speech/%2E%2E/%2E%2E/outside.txt", {}, "HTTP/1.1 404 Not Found", ""},
        {"/escape.txt", {}, "HTTP/1.1 404 Not Found", ""},
        {"/.secret", {}, "HTTP/1.1 404 Not Found", ""},
        {"/.feedback.jsonl", {}, "HTTP/1.1 404 Not Found", ""},
        {"/speech", {}, "HTTP/1.1 404 Not Found", ""},
        {"/v1/feedback", {}, "HTTP/1.1 405 Method Not Allowed", ""},
    };
    for (const auto& c : cases) {
        const QByteArray answer = get(server.port(), c.target, c.headers);
        EXPECT_EQ(statusLine(answer), c.status) << c.target.toStdString() << ' ' << c.headers.toStdString();
        EXPECT_EQ(body(answer), c.body) << c.target.toStdString();
    }
    // The partial answer names the bytes sent and the full length; the 416 has no range to name,
    // so it gives the length alone.
    EXPECT_TRUE(
        get(server.port(), "/v1/model/light", "Range: bytes=4-\r\n").contains("Content-Range: bytes 4-9/10"));
    EXPECT_TRUE(
        get(server.port(), "/v1/model/light", "Range: bytes=10-\r\n").contains("Content-Range: bytes */10"));
}

// Qt resends a GET whose connection closed under it. The resend meets the same drop and spends no
// fault, so the next fault still reaches the client's own next request; once another request of
// the path came between, the same request again is a new one.
TEST_F(BackendToolTest, ARepeatOfTheDroppedRequestIsAResendThatSpendsNoFault) {
    // Both faults are for one path and are used in the order given. The first GET takes the drop
    // after 4 bytes, and the second, being identical, is cut the same way. The ranged GET takes
    // the 503, and the last plain GET finds no fault left.
    BackendServerProcess server(served(),
                                {u"--drop"_s, u"v1/model/light:4"_s, u"--status"_s, u"v1/model/light:503"_s});
    EXPECT_EQ(body(get(server.port(), "/v1/model/light")), "0123");
    EXPECT_EQ(body(get(server.port(), "/v1/model/light")), "0123");
    EXPECT_EQ(statusLine(get(server.port(), "/v1/model/light", "Range: bytes=4-\r\n")),
              "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(body(get(server.port(), "/v1/model/light")), "0123456789");
    // Four requests leave three entries, as the resend is not listed.
    EXPECT_EQ(server.takeRequests(), (QStringList{u"GET /v1/model/light -> 200 fault=drop:4"_s,
                                                  u"GET /v1/model/light range=bytes=4- -> 503 fault=status"_s,
                                                  u"GET /v1/model/light -> 200"_s}));
}

TEST_F(BackendToolTest, FeedbackIsKeptOnlyWhenItIsAnObjectOfStrings) {
    BackendServerProcess server(served(), {u"--status"_s, u"v1/feedback:201"_s});
    const auto send = [&](const QByteArray& json) {
        return statusLine(
            post(server.port(), json, host(server.port()) + "Content-Type: application/json\r\n"));
    };
    EXPECT_EQ(send(R"({"kind":"bug"})"), "HTTP/1.1 201 Status"); // the fault, and nothing kept
    EXPECT_EQ(send(R"({"kind":"bug","message":"Hej då"})"), "HTTP/1.1 200 OK");
    EXPECT_EQ(send(R"({"kind":1})"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(send(R"(["kind"])"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(send("{"), "HTTP/1.1 400 Bad Request");
    // One line in the file accounts for all five requests: the faulted one and the three refused
    // ones added nothing. The text is kept as UTF-8, not escaped.
    EXPECT_EQ(readAll(served() + u"/.feedback.jsonl"_s), "{\"kind\":\"bug\",\"message\":\"Hej då\"}\n");
}

// The feedback file keeps its newest lines within 8 MiB: a line that would pass that drops the oldest.
TEST_F(BackendToolTest, TheFeedbackFileDropsItsOldestLinesPastItsCap) {
    // Each line is 122 bytes: 13 up to the number, 6 digits, 100 dots, 2 closing characters and
    // the line end. The loop stops at 68759 lines, or 8388598 bytes, which is 10 under the cap of
    // 8388608. The new line takes 18, so it cannot fit unless an old one goes.
    QByteArray old;
    for (int i = 0; old.size() < 8 * 1024 * 1024 - 100; ++i)
        old += "{\"note\":\"old " + QByteArray::number(i).rightJustified(6, '0') + QByteArray(100, '.') +
               "\"}\n";
    // Searching from size - 2 skips the line end that closes the file and finds the one before the
    // last line, so lastOld is that whole line including its own line end.
    const QByteArray lastOld = old.mid(old.lastIndexOf('\n', old.size() - 2) + 1);
    // The file has to be there before the server starts, so that the cap is met by lines from an
    // earlier run.
    ASSERT_TRUE(writeAll(served() + u"/.feedback.jsonl"_s, old));
    BackendServerProcess server(served());
    const QByteArray json = R"({"note":"newest"})";
    EXPECT_EQ(statusLine(post(server.port(), json, host(server.port()))), "HTTP/1.1 200 OK");
    const QByteArray kept = readAll(served() + u"/.feedback.jsonl"_s);
    EXPECT_LE(kept.size(), 8 * 1024 * 1024);
    // The last old line directly followed by the new one shows that lines went from the front
    // only.
    EXPECT_TRUE(kept.endsWith(QByteArray(lastOld + json + '\n')));
    EXPECT_FALSE(kept.contains("old 000000")) << "the oldest line stays";
    EXPECT_TRUE(kept.startsWith("{\"note\":\"old ")) << "a line was cut in two";
}

// A client that goes on sending after its request while a large file streams to it: the server reads
// no more, so what the client can push is what the two sockets hold, not all it has.
TEST_F(BackendToolTest, OnceTheRequestIsReadTheConnectionIsReadNoMore) {
    // The file must be far larger than what the sockets can buffer. As the client never reads, the
    // server is then still in the middle of its answer while the extra bytes arrive.
    ASSERT_TRUE(writeAll(served() + u"/models/big.tar.gz"_s, QByteArray(16 * 1024 * 1024, 'b')));
    BackendServerProcess server(served());
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    const QByteArray request = "GET /v1/model/big HTTP/1.1\r\n" + host(server.port()) + "\r\n";
    ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
    // The response is never read. The bytes go until the sockets are full and stay so for seconds.
    const QByteArray junk(64 * 1024, 'j');
    qint64 sent = 0;
    // The attempt is four times the limit checked at the end, so a server that kept reading would
    // go clearly past it, while full socket buffers stay below.
    constexpr qint64 attempt = 256LL * 1024 * 1024;
    while (sent < attempt) {
        pollfd p{fd, POLLOUT, 0};
        // Five seconds without room to write counts as full.
        if (::poll(&p, 1, 5000) <= 0) break;
        // A blocking send could hang here, since room for some bytes is not room for all 64 KiB.
        // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a signal
        // that would end the test program.
        const ssize_t n = ::send(fd, junk.constData(), size_t(junk.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        sent += n;
    }
    ::close(fd);
    EXPECT_LT(sent, 64LL * 1024 * 1024) << "the server went on reading what the client sent";
}

// Any web page can reach 127.0.0.1, under a domain of its own made to point there: only requests
// naming this server are answered, and a refused one spends no fault and keeps no feedback.
TEST_F(BackendToolTest, RequestsNamingAnyOtherHostAreRefused) {
    // The fault waits on a path that a refused request asks for further down; finding it unspent
    // afterwards shows that the refusal came first.
    BackendServerProcess server(served(), {u"--status"_s, u"v1/manifest:503"_s});
    const QByteArray port = QByteArray::number(server.port());
    // Port 65535 has no next port, so 1 stands in for it.
    const QByteArray otherPort = QByteArray::number(server.port() == 65535 ? 1 : server.port() + 1);
    struct Case {
        QByteArray headers;
        QByteArray status;
    };
    const Case cases[] = {
        {"", "HTTP/1.1 400 Bad Request"},
        {"Host: \r\n", "HTTP/1.1 400 Bad Request"},
        {"Host: attacker.example:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: attacker.example\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.1\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.1:" + otherPort + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.1:" + port + ".attacker.example\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: localhost.attacker.example:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.2:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.1:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: localhost:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: LocalHost:" + port + "\r\n", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        // Written by hand because get would add a correct Host line of its own.
        const QByteArray answer =
            exchange(server.port(), "GET /v1/model/light HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(statusLine(answer), c.status) << c.headers.toStdString();
        EXPECT_EQ(body(answer), c.status.endsWith("OK") ? "0123456789" : "") << c.headers.toStdString();
    }
    EXPECT_EQ(statusLine(exchange(
                  server.port(), "GET /v1/manifest HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n\r\n")),
              "HTTP/1.1 421 Misdirected Request");
    EXPECT_EQ(statusLine(post(server.port(), R"({"kind":"bug"})", "Host: attacker.example:" + port + "\r\n")),
              "HTTP/1.1 421 Misdirected Request");
    EXPECT_FALSE(QFileInfo::exists(served() + u"/.feedback.jsonl"_s));
    // The 503 given at the start is still there, so the refused GET of the same path did not use
    // it.
    EXPECT_EQ(statusLine(get(server.port(), "/v1/manifest")), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(server.takeRequests().contains(
        u"GET /v1/manifest host=attacker.example:%1 -> 421"_s.arg(server.port())));
}

// A client that opens a connection and then sends nothing more, or only part of its request, holds
// it no longer than the idle time.
TEST_F(BackendToolTest, AConnectionIdlePastTheIdleTimeIsClosed) {
    BackendServerProcess server(served(), {u"--idle-timeout"_s, u"1"_s});
    // Three places to stall: before any byte, inside a header line, and inside a body with 7 of
    // its 20 announced bytes sent.
    for (const QByteArray& sent : {QByteArray(), QByteArray("GET /v1/manifest HTTP/1.1\r\nHost: 127.0.0.1"),
                                   QByteArray("POST /v1/feedback HTTP/1.1\r\n" + host(server.port()) +
                                              "Content-Length: 20\r\n\r\n{\"kind\"")}) {
        SCOPED_TRACE(sent.toStdString());
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), sent.size());
        // Far past the idle time: the connection ends, with no answer to what was sent.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        EXPECT_EQ(::poll(&p, 1, 30'000), 1) << "the connection is still open";
        char byte = 0;
        // Zero is an orderly close and -1 a reset; a positive count would mean that the server had
        // answered.
        EXPECT_LE(::recv(fd, &byte, 1, MSG_DONTWAIT), 0);
        ::close(fd);
    }
    EXPECT_EQ(statusLine(get(server.port(), "/v1/manifest")), "HTTP/1.1 200 OK");
}

// The archive holds the model folder under one top-level folder named after the tier, links
// followed and hidden files left out; the manifest entry describes exactly that file.
TEST_F(BackendToolTest, PackWritesTheArchiveAndItsManifestEntry) {
    const QString model = dir_.path() + u"/model"_s;
    ASSERT_TRUE(QDir().mkpath(model + u"/extra"_s));
    ASSERT_TRUE(writeAll(model + u"/config.json"_s, "{}"));
    // The weights lie outside the model folder and are reached through a link, so an entry of 5000
    // bytes in the archive shows that the content was packed, not the link.
    ASSERT_TRUE(writeAll(dir_.path() + u"/blob"_s, QByteArray(5000, 'w')));
    ASSERT_TRUE(QFile::link(dir_.path() + u"/blob"_s, model + u"/model.safetensors"_s));
    ASSERT_TRUE(writeAll(model + u"/extra/notes.txt"_s, "n"));
    ASSERT_TRUE(writeAll(model + u"/.cache"_s, "c"));
    const QString out = dir_.path() + u"/site"_s;
    ASSERT_TRUE(QDir().mkpath(out));
    // The older flash entry and the default tier show what packing must leave alone: the version
    // is replaced, while speed and defaultTier have to survive.
    ASSERT_TRUE(
        writeAll(out + u"/manifest.json"_s,
                 R"({"schema":1,"defaultTier":"light","tiers":{"flash":{"version":"1","speed":2.5}}})"));

    QProcess pack;
    pack.start(QStringLiteral(QV_BACKEND),
               {u"pack"_s, model, u"flash"_s, u"2.0"_s, u"--out"_s, out, u"--blurb"_s, u"Best"_s});
    ASSERT_TRUE(pack.waitForFinished(30'000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();

    const QString archivePath = out + u"/models/flash.tar.gz"_s;
    std::vector<std::pair<std::string, int64_t>> entries;
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    ASSERT_EQ(archive_read_open_filename(a, QFile::encodeName(archivePath).constData(), 65536), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    // Folders are recorded as -1 to tell them from empty files. The loop also ends on a read
    // error, which then shows up below as missing entries.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK)
        entries.emplace_back(archive_entry_pathname(entry),
                             archive_entry_filetype(entry) == AE_IFDIR ? -1 : archive_entry_size(entry));
    archive_read_free(a);
    // The comparison includes the order: a folder comes before its contents, and names are sorted.
    // The hidden .cache is absent.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int64_t>>{{"flash/", -1},
                                                                     {"flash/config.json", 2},
                                                                     {"flash/extra/", -1},
                                                                     {"flash/extra/notes.txt", 1},
                                                                     {"flash/model.safetensors", 5000}}));

    const auto manifest = nlohmann::json::parse(readAll(out + u"/manifest.json"_s).toStdString());
    const auto& tier = manifest["tiers"]["flash"];
    EXPECT_EQ(tier["version"], "2.0");
    EXPECT_EQ(tier["bytes"], QFileInfo(archivePath).size());
    EXPECT_EQ(tier["sha256"], Sha256::ofFile(archivePath)->toStdString());
    // The sum of the file contents: 2 for config.json, 1 for notes.txt and 5000 for the weights.
    EXPECT_EQ(tier["unpackedBytes"], 5003);
    EXPECT_EQ(tier["displayName"], "Flash");
    EXPECT_EQ(tier["blurb"], "Best");
    EXPECT_EQ(tier["speed"], 2.5);
    EXPECT_EQ(manifest["defaultTier"], "light");
}

TEST_F(BackendToolTest, PackRefusesWhatIsNoModelFolder) {
    const QString empty = dir_.path() + u"/empty"_s;
    ASSERT_TRUE(QDir().mkpath(empty));
    // One run has a valid tier name but an empty folder; the other has a tier name that would lead
    // out of the models folder.
    for (const QStringList& args : {QStringList{u"pack"_s, empty, u"light"_s, u"1"_s},
                                    QStringList{u"pack"_s, served(), u"../light"_s, u"1"_s}}) {
        QProcess pack;
        pack.start(QStringLiteral(QV_BACKEND), args + QStringList{u"--out"_s, dir_.path() + u"/site"_s});
        ASSERT_TRUE(pack.waitForFinished(30'000));
        EXPECT_EQ(pack.exitCode(), 1) << args.join(u' ').toStdString();
    }
    // Both runs share the output folder, so one check covers them: a refused pack writes no
    // manifest.
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + u"/site/manifest.json"_s));
}

} // namespace
