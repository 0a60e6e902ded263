// One resumable HTTP download into one file, hashed (SHA-256) as it arrives.
//
// The transfer, the file writes and the hashing run on a thread of the download's own, so a large
// archive never costs the caller's thread more than the progress reports. Every handler is called on
// the thread that created the download, and none after the download is destroyed.
//
// Resuming: a transfer that breaks off (connection lost, time-out) or is cancelled leaves the partial
// file where it was and hands back a DownloadResume; a new download given it asks only for the rest,
// with Range and, when the server named a validator, If-Range. The server decides:
// - 206 from the right offset: the bytes are appended;
// - 200 (it ignored or refused the range, or the file changed): the partial is dropped and the whole
//   body written from byte 0 — appending it would corrupt the file;
// - 416 (the offset is not valid for its file): the partial is dropped and the file asked for again
//   from byte 0, without a range;
// - any other status fails with "Server returned <status>" and drops the partial.
// Each restart from 0 calls `restarted` first.
//
// A download given the file's expected size never writes more: a server that announces a larger file,
// or sends more than that, fails it with `tooLarge` and the partial goes, so that a wrong or hostile
// server cannot fill the disk.
#pragma once

#include "quorvel/core/base/Sha256.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quorvel {

// Where an interrupted download continues: its partial file, how many of its bytes are good, the
// server's validator for them (an ETag, else a Last-Modified date) and the digest of those bytes.
struct DownloadResume {
    QString path;
    qint64 offset = 0;
    QByteArray validator;
    Sha256 digest;
};

struct DownloadResult {
    enum class Status {
        finished,  // the whole file is at `path`
        httpError, // a status other than 200, 206 (and 416 on a ranged request); nothing kept
        transport, // the connection failed or broke off; `resume` continues it
        fileError, // the file could not be written; nothing kept
        cancelled, // cancel(); `resume` continues it
        tooLarge,  // the server announced or sent more than the expected size; nothing kept
    };
    Status status = Status::finished;
    QString path;
    QString sha256;     // finished: the file's digest, lower-case hexadecimal
    qint64 bytes = 0;   // bytes in the file (finished) or kept (resume)
    int httpStatus = 0; // the last response's status; 0 when none arrived
    QString message;    // what failed, in words for the user: "Server returned 404", the transport's text
    std::optional<DownloadResume> resume;

    bool ok() const { return status == Status::finished; }
};

class FileDownload : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // Bytes in the file so far, and the whole file's size: -1 when the server did not say.
        std::function<void(qint64 received, qint64 total)> progress;
        // The partial was dropped; the count starts again at 0.
        std::function<void()> restarted;
        // Called once, last.
        std::function<void(DownloadResult)> finished;
    };

    // Starts at once. The request carries no Range of its own; its transfer time-out (the longest
    // wait for data) applies to every request the download makes. Without `resume` the file at `path`
    // is written from scratch; with it, `path` must be the resume's.
    FileDownload(QNetworkRequest request, QString path, std::optional<DownloadResume> resume,
                 Handlers handlers, QObject* parent = nullptr);
    // The same for a file of `expectedBytes` bytes (not bounded when negative).
    FileDownload(QNetworkRequest request, QString path, std::optional<DownloadResume> resume,
                 qint64 expectedBytes, Handlers handlers, QObject* parent = nullptr);
    // Stops a running transfer and calls no handler; the partial file stays where it is.
    ~FileDownload() override;

    // Ends a running transfer; `finished` follows with `cancelled` and the resume.
    void cancel();

private:
    class Transfer;
    friend class Transfer;
    void progressOnOwner();
    void restartedOnOwner();

    Handlers handlers_;
    QThread* thread_;
    Transfer* transfer_; // lives in thread_
};

} // namespace quorvel
