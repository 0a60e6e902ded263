/*
 * Tests manifest decoding and the backend client's addresses, requests, errors and feedback, the
 * last two against a server process working on a temporary folder. BackendOverride points the
 * client at an address through an environment variable, and await() runs an event loop until a
 * callback has delivered its value. The server tests depend on the order of their requests,
 * because injected statuses are used up one by one, and they check what the server logged or kept.
 */
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "quorvel/core/models/BackendClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using nlohmann::json;
using quorvel::test::BackendServerProcess;
using quorvel::test::readAll;
using quorvel::test::writeAll;

namespace {

// Holds the required members alone, so it decodes as it stands; the fetch test looks for its 1200
// bytes.
const char* const tierJson = R"({"version":"2","key":"k","bytes":1200,"sha256":"AB","displayName":"Flash"})";

// Points the client at a test server for the life of the object.
class BackendOverride {
public:
    // The variable belongs to the whole process and the destructor clears it without restoring an
    // earlier value, so two overrides must not be nested.
    explicit BackendOverride(const QString& url) { qputenv("QUORVEL_BACKEND_URL", url.toUtf8()); }
    ~BackendOverride() { qunsetenv("QUORVEL_BACKEND_URL"); }
};

// T needs a default constructor: when no answer comes, the failure is recorded and T{} returned,
// so the caller goes on with an empty value.
template <class T> T await(const std::function<void(QObject*, std::function<void(T)>)>& start) {
    std::optional<T> result;
    QEventLoop loop;
    start(&loop, [&](T value) {
        result = std::move(value);
        loop.quit();
    });
    // Bounds the wait to 30 seconds, so an unanswered call fails the test instead of hanging it.
    // With the loop as its context, the timer can't fire after the loop is gone.
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    // An answer may arrive before start() returns. Its quit() then had no running loop to end, and
    // entering exec() would wait out the full 30 seconds.
    if (!result) loop.exec();
    EXPECT_TRUE(result.has_value()) << "no answer";
    return result.value_or(T{});
}

ManifestFetch fetch() {
    return await<ManifestFetch>(
        [](QObject* c, auto done) { BackendClient::fetchRemoteManifest(c, std::move(done)); });
}

TEST(RemoteManifestTest, RequiredMembersDecideAndOddTierNamesAreLeftOut) {
    struct Case {
        const char* name;
        std::string body;
        bool decodes;
        std::size_t tiers;
    };
    const std::string tier = tierJson;
    // In the last row "../up", "Flash" and "a/b" are left out and "flash" remains, hence 1. The
    // body under "a/b" wouldn't decode, so the row also fails if names are tested after bodies.
    const Case cases[] = {
        {"no tiers", R"({"schema":1,"tiers":{}})", true, 0},
        {"optional members absent", R"({"schema":1,"tiers":{"flash":)" + tier + "}}", true, 1},
        {"optional members null",
         R"({"schema":1,"defaultTier":null,"tiers":{"flash":{"version":"2","key":"k","bytes":1,"sha256":"a",
             "displayName":"F","blurb":null,"speed":null,"accuracy":null,"unpackedBytes":null}}})",
         true, 1},
        {"extra members",
         R"({"schema":1,"x":[],"tiers":{"flash":{"version":"2","key":"k","bytes":1,"sha256":"a",
             "displayName":"F","new":true}}})",
         true, 1},
        {"no key",
         R"({"schema":1,"tiers":{"flash":{"version":"2","bytes":1,"sha256":"a","displayName":"F"}}})", false,
         0},
        {"bytes as text",
         R"({"schema":1,"tiers":{"flash":{"version":"2","key":"k","bytes":"1","sha256":"a","displayName":"F"}}})",
         false, 0},
        {"blurb not text", R"({"schema":1,"tiers":{"flash":{"version":"2","key":"k","bytes":1,"sha256":"a",
             "displayName":"F","blurb":3}}})",
         false, 0},
        {"no schema", R"({"tiers":{}})", false, 0},
        {"null tiers", R"({"schema":1,"tiers":null})", false, 0},
        {"tier names that would be paths",
         R"({"schema":1,"tiers":{"../up":)" + tier + R"(,"Flash":)" + tier +
             R"(,"a/b":{"broken":1},"flash":)" + tier + "}}",
         true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = RemoteManifest::fromJson(json::parse(c.body));
        ASSERT_EQ(m.has_value(), c.decodes);
        if (m) {
            EXPECT_EQ(m->tiers.size(), c.tiers);
        }
    }
    // 5000000000 doesn't fit in 32 bits, so a narrowed size would show here. The accuracy is
    // written as the integer 2 and still has to arrive as 2.0.
    const auto full =
        RemoteManifest::fromJson(json::parse(R"({"schema":1,"defaultTier":"flash","tiers":{"flash":
        {"version":"2","key":"k","bytes":5000000000,"sha256":"AB","unpackedBytes":7,"displayName":"Flash",
         "blurb":"Best","speed":1.5,"accuracy":2}}})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->defaultTier, u"flash"_s);
    EXPECT_EQ(*full->tier(u"flash"_s),
              (RemoteTier{u"2"_s, u"k"_s, 5000000000, u"AB"_s, 7, u"Flash"_s, u"Best"_s, 1.5, 2.0}));
}

TEST(BackendClientTest, TheBaseIsHttpsOrLoopbackHttpAndAnOverrideWins) {
    // Expects the built-in address, so the test needs QUORVEL_BACKEND_URL to be unset when it
    // starts.
    EXPECT_EQ(BackendClient::baseURL(), QUrl(u"https://backend.quorvel.app/"_s));
    // Accepted addresses gain a trailing slash if they lack one; without it, resolving a relative
    // path against ".../quorvel" would replace "quorvel". The host 127.0.0.1.example.org only
    // begins like a loopback address, which catches a check by prefix.
    const std::pair<const char*, std::optional<QUrl>> cases[] = {
        {"https://models.example.org/quorvel", QUrl(u"https://models.example.org/quorvel/"_s)},
        {"http://127.0.0.1:8080", QUrl(u"http://127.0.0.1:8080/"_s)},
        {"http://[::1]:8080/", QUrl(u"http://[::1]:8080/"_s)},
        {"http://localhost/", QUrl(u"http://localhost/"_s)},
        {"http://models.example.org/", std::nullopt},
        {"http://127.0.0.1.example.org/", std::nullopt},
        {"ftp://127.0.0.1/", std::nullopt},
        {"/just/a/path", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        BackendOverride backend(QString::fromLatin1(text));
        EXPECT_EQ(BackendClient::baseURL(), expected) << text;
    }
}

TEST(BackendClientTest, TheModelRequestIsOnePathComponentWithNoHeaders) {
    BackendOverride backend(u"https://models.example.org/base"_s);
    const QNetworkRequest flash = BackendClient::modelRequest(u"flash"_s);
    EXPECT_EQ(flash.url(), QUrl(u"https://models.example.org/base/v1/model/flash"_s));
    // Lists only headers set on the request itself, not those Qt adds when sending.
    EXPECT_TRUE(flash.rawHeaderList().isEmpty());
    EXPECT_EQ(flash.transferTimeout(), 60'000);
    // Left unencoded, the slash would start another path component and the question mark a query.
    EXPECT_EQ(BackendClient::modelRequest(u"a/b?c"_s).url().toString(QUrl::FullyEncoded),
              u"https://models.example.org/base/v1/model/a%2Fb%3Fc"_s);
}

class BackendServerTest : public ::testing::Test {
protected:
    QString folder() const { return dir_.path(); }
    // GoogleTest builds a new fixture for each test, so no manifest or feedback file carries over.
    // A server declared in a test body is destroyed before this folder is removed.
    QTemporaryDir dir_;
};

TEST_F(BackendServerTest, TheManifestFetchSeparatesEachFailure) {
    ASSERT_TRUE(writeAll(folder() + u"/manifest.json"_s,
                         QByteArray(R"({"schema":1,"tiers":{"flash":)") + tierJson + "}}"));
    // Each injected status answers one request, in the order given: the first fetch gets 204, the
    // second 503, and the third reaches the real manifest.
    BackendServerProcess server(folder(),
                                {u"--status"_s, u"v1/manifest:204"_s, u"--status"_s, u"v1/manifest:503"_s});
    BackendOverride backend(server.url().toString());

    // 204 is a success code in HTTP but brings no manifest, so the client has to report it as a
    // status error.
    const ManifestFetch noContent = fetch();
    ASSERT_TRUE(noContent.error);
    EXPECT_EQ(noContent.error->kind, BackendError::Kind::httpStatus);
    EXPECT_EQ(noContent.error->status, 204);
    EXPECT_EQ(fetch().error->status, 503);
    const ManifestFetch ok = fetch();
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.manifest->tier(u"flash"_s)->bytes, 1200);
    // Exactly three lines for three fetches also shows that the client doesn't retry by itself
    // after the 503.
    EXPECT_EQ(server.takeRequests(),
              (QStringList{u"GET /v1/manifest -> 204 fault=status"_s,
                           u"GET /v1/manifest -> 503 fault=status"_s, u"GET /v1/manifest -> 200"_s}));

    // The running server picks up changes to the file: emptied, it gives a decoding error, and
    // removed, a 404.
    ASSERT_TRUE(writeAll(folder() + u"/manifest.json"_s, ""));
    EXPECT_EQ(fetch().error->kind, BackendError::Kind::decoding);
    ASSERT_TRUE(QFile::remove(folder() + u"/manifest.json"_s));
    EXPECT_EQ(fetch().error->status, 404);
}

TEST_F(BackendServerTest, NoServerOrNoValidAddressIsAnErrorWithoutARequest) {
    QUrl url;
    {
        // Started only to obtain an address; once the scope ends nothing should be listening
        // there, so the fetch below fails in transport.
        BackendServerProcess server(folder());
        url = server.url();
    }
    {
        BackendOverride backend(url.toString());
        EXPECT_EQ(fetch().error->kind, BackendError::Kind::transport);
        // Set up after the fetch, so that a line logged by the fetch can't upset the count of one
        // below.
        quorvel::test::LogCapture log("quorvel.backend");
        EXPECT_FALSE(await<bool>([](QObject* c, auto done) {
            BackendClient::sendFeedback(c, u"bug"_s, u"m"_s, std::nullopt, std::move(done));
        }));
        const QStringList lines = log.take();
        ASSERT_EQ(lines.size(), 1);
        // The text after the colon depends on the network error, so only the start is compared.
        EXPECT_TRUE(lines[0].startsWith(u"E feedback send failed: "_s)) << lines[0].toStdString();
    }
    // Plain http to a host that isn't loopback gives no base address, so the error is noBackend
    // and not transport.
    BackendOverride backend(u"http://example.org/"_s);
    EXPECT_EQ(fetch().error->kind, BackendError::Kind::noBackend);
    quorvel::test::LogCapture log("quorvel.backend");
    EXPECT_FALSE(await<bool>([](QObject* c, auto done) {
        BackendClient::sendFeedback(c, u"bug"_s, u"m"_s, std::nullopt, std::move(done));
    }));
    EXPECT_EQ(log.take(), QStringList{u"E feedback send failed: no valid backend address"_s});
}

// What the server kept of each feedback, in order.
std::vector<json> keptFeedback(const QString& folder) {
    std::vector<json> lines;
    // Splitting leaves an empty piece after the final line feed, which is not JSON and has to be
    // skipped.
    for (const QByteArray& line : readAll(folder + u"/.feedback.jsonl"_s).split('\n'))
        if (!line.isEmpty()) lines.push_back(json::parse(line.toStdString()));
    return lines;
}

TEST_F(BackendServerTest, FeedbackCarriesTheMessageCutToFourThousandCharacters) {
    BackendServerProcess server(folder(), {u"--status"_s, u"v1/feedback:201"_s});
    BackendOverride backend(server.url().toString());
    // Set for the whole process and expected back as app_version; the last line of the test clears
    // it for the tests that follow.
    QCoreApplication::setApplicationVersion(u"1.2.3"_s);
    const auto send = [](QString message, std::optional<QString> email) {
        return await<bool>([&](QObject* c, auto done) {
            BackendClient::sendFeedback(c, u"feedback"_s, message, email, std::move(done));
        });
    };
    quorvel::test::LogCapture log("quorvel.backend");
    // Uses up the injected 201. The server did answer, so the line is logged at level I, not E,
    // though the result is false.
    EXPECT_FALSE(send(u"accepted with 201 is not accepted"_s, std::nullopt));
    EXPECT_EQ(log.take(), QStringList{u"I feedback response status=201"_s});

    // Each emoji is one visible character made of four code points, or seven UTF-16 units, so 4000
    // of them take 28000 units. A limit counted in units would keep only 571 whole ones; the limit
    // has to count visible characters, and only the "!" is cut.
    QString emoji;
    for (int i = 0; i < 4000; ++i)
        emoji += u"👩🏽‍💻"_s;
    // An empty email is left out of the request, while the single space in the next call is sent
    // as it is.
    EXPECT_TRUE(send(QString(5000, u'a'), u""_s));
    EXPECT_TRUE(send(emoji + u"!"_s, u" "_s));
    EXPECT_TRUE(send(u""_s, u"me@example.org"_s));

    const auto kept = keptFeedback(folder());
    // Four messages were sent, but the one answered with 201 was not kept, so kept[0] is the row
    // of "a", cut from 5000 to 4000.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]["message"], std::string(4000, 'a'));
    EXPECT_FALSE(kept[0].contains("email"));
    EXPECT_EQ(kept[0]["kind"], "feedback");
    EXPECT_EQ(kept[0]["app_version"], "1.2.3");
    EXPECT_EQ(kept[0]["os_version"], QSysInfo::prettyProductName().toStdString());
    // Message, kind, app_version and os_version make four, so an extra member kept by the server
    // would fail here.
    EXPECT_EQ(kept[0].size(), 4u);
    EXPECT_EQ(kept[1]["message"], emoji.toStdString());
    EXPECT_EQ(kept[1]["email"], " ");
    EXPECT_EQ(kept[2]["message"], "");
    EXPECT_EQ(kept[2]["email"], "me@example.org");
    const QStringList requests = server.takeRequests();
    // The log, unlike the kept feedback, includes the request answered with 201. The comparison
    // stops before the status because that one differs.
    ASSERT_EQ(requests.size(), 4);
    for (const QString& line : requests)
        EXPECT_TRUE(line.startsWith(u"POST /v1/feedback content-type=application/json -> "_s))
            << line.toStdString();
    QCoreApplication::setApplicationVersion({});
}

} // namespace
