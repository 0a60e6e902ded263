// qv-backend: the polish models' backend, for the tests and for hosting the models yourself.
//
//   qv-backend pack MODEL_DIR TIER VERSION [--out FOLDER] [--name NAME] [--blurb TEXT]
//   qv-backend serve FOLDER [--port N] [--idle-timeout SECONDS] [faults...]
//
// A connection that neither sends nor takes anything for the idle time (60 seconds unless given) is
// closed.
//
// Faults, used in the order given: each request takes the next one of its path, if any (PATH as in
// "v1/model/light"):
//   --drop PATH:BYTES     close the connection after BYTES bytes of the body
//   --stall PATH:BYTES    send BYTES bytes of the body, then nothing more (until the idle time ends)
//   --no-length PATH      leave out Content-Length; the body ends when the connection closes
//   --ignore-range PATH   answer a ranged request with 200 and the whole file
//   --status PATH:CODE    answer CODE with an empty body
//   --redirect PATH       answer 302 pointing at PATH itself; the request that follows takes the
//                         next fault
#include "BackendServer.h"
#include "TierPacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvel::backend;

namespace {

int usage() {
    std::fputs("usage: qv-backend pack MODEL_DIR TIER VERSION [--out FOLDER] [--name NAME] [--blurb TEXT]\n"
               "       qv-backend serve FOLDER [--port N] [--idle-timeout SECONDS] [--drop PATH:BYTES]\n"
               "                        [--stall PATH:BYTES] [--no-length PATH] [--ignore-range PATH]\n"
               "                        [--status PATH:CODE] [--redirect PATH]\n",
               stderr);
    return 2;
}

int fail(const QString& message) {
    std::fprintf(stderr, "qv-backend: %s\n", qPrintable(message));
    return 1;
}

// "PATH:NUMBER", split at the last colon.
bool pathAndNumber(const QString& arg, QString& path, qint64& number) {
    const qsizetype colon = arg.lastIndexOf(u':');
    if (colon <= 0) return false;
    bool ok = false;
    number = arg.mid(colon + 1).toLongLong(&ok);
    path = arg.left(colon);
    return ok && number >= 0;
}

int pack(const QStringList& args) {
    if (args.size() < 3) return usage();
    PackRequest request{args[0], args[1], args[2], QDir::currentPath(), {}, std::nullopt};
    for (qsizetype i = 3; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return usage();
        const QString& value = args[i + 1];
        if (args[i] == u"--out"_s)
            request.outFolder = value;
        else if (args[i] == u"--name"_s)
            request.displayName = value;
        else if (args[i] == u"--blurb"_s)
            request.blurb = value;
        else
            return usage();
        ++i;
    }
    QString error;
    const auto packed = packTier(request, error);
    if (!packed) return fail(error);
    std::printf("%s: %lld bytes (%lld unpacked), sha256 %s\n", qPrintable(packed->archive),
                static_cast<long long>(packed->bytes), static_cast<long long>(packed->unpackedBytes),
                qPrintable(packed->sha256));
    return 0;
}

int serve(const QStringList& args) {
    if (args.isEmpty()) return usage();
    const QString folder = args[0];
    if (!QFileInfo(folder).isDir()) return fail(folder + u" is not a folder"_s);
    qint64 port = 0;
    std::chrono::milliseconds idleTimeout = BackendServer::defaultIdleTimeout;
    std::deque<Fault> faults;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return usage();
        const QString& flag = args[i];
        const QString& value = args[++i];
        Fault fault;
        bool ok = true;
        if (flag == u"--port"_s) {
            port = value.toLongLong(&ok);
            if (!ok || port < 0 || port > 65535) return usage();
            continue;
        }
        if (flag == u"--idle-timeout"_s) {
            const qint64 seconds = value.toLongLong(&ok);
            if (!ok || seconds < 1 || seconds > 24 * 3600) return usage();
            idleTimeout = std::chrono::seconds(seconds);
            continue;
        }
        if (flag == u"--drop"_s || flag == u"--stall"_s) {
            fault.kind = flag == u"--drop"_s ? Fault::Kind::drop : Fault::Kind::stall;
            ok = pathAndNumber(value, fault.path, fault.bytes);
        } else if (flag == u"--status"_s) {
            fault.kind = Fault::Kind::status;
            qint64 code = 0;
            ok = pathAndNumber(value, fault.path, code) && code >= 100 && code <= 599;
            fault.status = static_cast<int>(code);
        } else if (flag == u"--no-length"_s || flag == u"--ignore-range"_s || flag == u"--redirect"_s) {
            fault.kind = flag == u"--no-length"_s      ? Fault::Kind::noLength
                         : flag == u"--ignore-range"_s ? Fault::Kind::ignoreRange
                                                       : Fault::Kind::redirect;
            fault.path = value;
        } else {
            return usage();
        }
        if (!ok) return usage();
        faults.push_back(std::move(fault));
    }
    BackendServer server(QFileInfo(folder).absoluteFilePath(), std::move(faults), stdout, idleTimeout);
    if (!server.listen(static_cast<quint16>(port))) return fail(server.errorString());
    std::printf("listening on http://127.0.0.1:%u/\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    if (command == u"pack"_s) return pack(args);
    if (command == u"serve"_s) return serve(args);
    return usage();
}
