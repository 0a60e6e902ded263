#include "quorvel/core/base/FileDownload.h"

#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/ModelPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// At most this much of the body waits in memory while the file and the hash catch up.
constexpr qint64 readBuffer = 1 << 20;

struct ContentRange {
    qint64 start = -1;
    qint64 total = -1; // -1 for "*"
};

// "bytes 100-999/1000" or "bytes 100-999/*".
std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    static const QRegularExpression form(u"^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"_s);
    const auto m = form.match(QString::fromLatin1(header));
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    ContentRange range;
    range.start = m.captured(1).toLongLong(&ok);
    if (!ok) return std::nullopt;
    if (m.captured(3) != u"*"_s) {
        range.total = m.captured(3).toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    return range;
}

} // namespace

class FileDownload::Transfer : public QObject {
public:
    Transfer(FileDownload* owner, QNetworkRequest request, QString path, std::optional<DownloadResume> resume,
             qint64 expectedBytes)
        : owner_(owner), request_(std::move(request)), file_(path), resume_(std::move(resume)),
          expected_(expectedBytes) {}

    std::atomic<qint64> progressReceived{0};
    std::atomic<qint64> progressTotal{-1};
    std::atomic<bool> progressQueued{false};

    void start() {
        nam_ = new QNetworkAccessManager(this);
        ModelPaths::ensureDirectory(QFileInfo(file_.fileName()).absolutePath());
        bool continuing = false;
        if (resume_ && resume_->path == file_.fileName() && resume_->offset > 0 &&
            file_.open(QIODevice::ReadWrite) && file_.size() >= resume_->offset) {
            // Bytes past the offset were written but never hashed: they go.
            continuing = file_.resize(resume_->offset) && file_.seek(resume_->offset);
        }
        if (continuing) {
            offset_ = resume_->offset;
            validator_ = resume_->validator;
            hash_ = resume_->digest;
        } else {
            file_.close();
            if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return fail(DownloadResult::Status::fileError, file_.errorString());
            if (resume_ && resume_->offset > 0) post([](FileDownload& d) { d.restartedOnOwner(); });
        }
        resume_.reset();
        send();
    }

    void cancel() {
        if (done_ || !reply_) return;
        cancelled_ = true;
        reply_->abort(); // finished() follows, synchronously
    }

    // Ends everything without a report; the partial file stays.
    void shutdown() {
        done_ = true;
        dropReply();
        file_.close();
        delete nam_;
        nam_ = nullptr;
    }

private:
    void send() {
        QNetworkRequest request = request_;
        // No transparent decompression: the bytes on disk must be the bytes the server stores, so
        // that ranges and the digest agree.
        request.setRawHeader("Accept-Encoding", "identity");
        ranged_ = offset_ > 0;
        if (ranged_) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset_) + '-');
            if (!validator_.isEmpty()) request.setRawHeader("If-Range", validator_);
        }
        headersChecked_ = false;
        total_ = -1;
        reply_ = nam_->get(request);
        reply_->setReadBufferSize(readBuffer);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { checkHeaders(); });
        connect(reply_, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
        connect(reply_, &QNetworkReply::finished, this, &Transfer::onFinished);
    }

    // Decides what the response means for the file; false when it ended this request (a failure or a
    // new request from byte 0) or when the response is a redirect still to be followed.
    bool checkHeaders() {
        if (headersChecked_ || !reply_) return reply_ != nullptr;
        const QVariant statusValue = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid() && reply_->error() != QNetworkReply::NoError)
            return true; // no response at all: a transport failure, which keeps the partial
        // A redirect that Qt is about to follow on this same reply (it carries Range and If-Range
        // along): the answer that decides comes next. One Qt does not follow ends the reply and
        // fails below.
        if (statusValue.isValid() && statusValue.toInt() / 100 == 3 && !reply_->isFinished() &&
            reply_->hasRawHeader("Location"))
            return false;
        headersChecked_ = true;
        status_ = statusValue.isValid() ? statusValue.toInt() : 200; // not HTTP: taken as a whole body
        QByteArray validator = reply_->rawHeader("ETag");
        if (validator.isEmpty()) validator = reply_->rawHeader("Last-Modified");

        if (status_ == 206) {
            const auto range = parseContentRange(reply_->rawHeader("Content-Range"));
            if (!range || range->start != offset_) {
                if (ranged_) return restartFromZero();
                fail(DownloadResult::Status::httpError, u"Server returned 206"_s);
                return false;
            }
            total_ = range->total;
            if (!validator.isEmpty()) validator_ = validator;
            return withinExpected(total_);
        }
        if (status_ == 416 && ranged_) return restartFromZero(false);
        if (status_ != 200) {
            fail(DownloadResult::Status::httpError, u"Server returned %1"_s.arg(status_), false);
            return false;
        }
        if (ranged_) {
            // The whole file instead of the rest (a changed file, or a server that ignores ranges).
            if (!file_.resize(0) || !file_.seek(0)) {
                fail(DownloadResult::Status::fileError, file_.errorString());
                return false;
            }
            resetCount();
        }
        validator_ = validator;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        total_ = length.isValid() ? length.toLongLong() : -1;
        if (!withinExpected(total_)) return false;
        reportProgress();
        return true;
    }

    // False, with the download failed, when `bytes` passes the expected size.
    bool withinExpected(qint64 bytes) {
        if (expected_ < 0 || bytes <= expected_) return true;
        fail(DownloadResult::Status::tooLarge,
             u"The server sent more than the expected %1"_s.arg(ByteCountText::format(expected_)));
        return false;
    }

    // The server cannot continue from the offset: the partial goes and the file is asked for whole.
    bool restartFromZero(bool abortReply = true) {
        dropReply(abortReply);
        if (!file_.resize(0) || !file_.seek(0)) {
            fail(DownloadResult::Status::fileError, file_.errorString());
            return false;
        }
        resetCount();
        validator_.clear();
        send();
        return false;
    }

    void resetCount() {
        offset_ = 0;
        hash_ = Sha256();
        post([](FileDownload& d) { d.restartedOnOwner(); });
    }

    void onReadyRead() {
        if (!checkHeaders()) return;
        const QByteArray bytes = reply_->readAll();
        if (bytes.isEmpty() || !withinExpected(offset_ + bytes.size())) return;
        if (file_.write(bytes) != bytes.size())
            return fail(DownloadResult::Status::fileError, file_.errorString());
        hash_.add(bytes);
        offset_ += bytes.size();
        reportProgress();
    }

    void onFinished() {
        if (!reply_ || done_) return;
        if (!checkHeaders()) return;
        onReadyRead();
        if (done_ || !reply_) return;
        const auto error = reply_->error();
        const QString errorText = reply_->errorString();
        dropReply();
        if (cancelled_) return interrupted(DownloadResult::Status::cancelled, u"Cancelled"_s);
        if (error != QNetworkReply::NoError) return interrupted(DownloadResult::Status::transport, errorText);
        if (total_ >= 0 && offset_ != total_)
            return interrupted(DownloadResult::Status::transport, u"The connection closed before the end"_s);
        if (!file_.flush()) return fail(DownloadResult::Status::fileError, file_.errorString());
        file_.close();
        DownloadResult result = report(DownloadResult::Status::finished, {});
        result.sha256 = hash_.hexDigest();
        finish(std::move(result));
    }

    // A break that a later download can continue from the bytes written so far.
    void interrupted(DownloadResult::Status status, const QString& message) {
        const bool flushed = file_.flush();
        file_.close();
        DownloadResult result = report(status, message);
        if (flushed) result.resume = DownloadResume{file_.fileName(), offset_, validator_, hash_};
        finish(std::move(result));
    }

    // A failure that keeps nothing: the partial file is removed.
    void fail(DownloadResult::Status status, const QString& message, bool abortReply = true) {
        dropReply(abortReply);
        file_.close();
        file_.remove();
        offset_ = 0;
        finish(report(status, message));
    }

    DownloadResult report(DownloadResult::Status status, const QString& message) const {
        DownloadResult result;
        result.status = status;
        result.path = file_.fileName();
        result.bytes = offset_;
        result.httpStatus = status_;
        result.message = message;
        return result;
    }

    void finish(DownloadResult result) {
        done_ = true;
        post([result = std::move(result)](FileDownload& d) mutable {
            if (d.handlers_.finished) d.handlers_.finished(std::move(result));
        });
    }

    // An answer that is only a status (an error, or 416) is left to end by itself: aborting it
    // while Qt still delivers that status makes Qt report an error twice. A body still flowing is
    // aborted, from the event loop rather than from inside one of the reply's own signals.
    void dropReply(bool abort = true) {
        if (!reply_) return;
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        disconnect(reply, nullptr, this, nullptr);
        if (!abort || !reply->isRunning()) {
            if (reply->isFinished())
                reply->deleteLater();
            else
                connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            return;
        }
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (reply->isRunning()) reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }

    // Reports are coalesced: while one waits on the owner's thread, newer counts only replace its
    // values, so a fast transfer cannot flood the caller's event queue.
    void reportProgress() {
        progressReceived.store(offset_);
        progressTotal.store(total_);
        if (!progressQueued.exchange(true)) post([](FileDownload& d) { d.progressOnOwner(); });
    }

    // The owner outlives every event posted to it: its destructor stops this thread first, and Qt
    // drops events still queued for an object that is destroyed.
    void post(std::function<void(FileDownload&)> call) {
        FileDownload* owner = owner_;
        QMetaObject::invokeMethod(
            owner, [owner, call = std::move(call)] { call(*owner); }, Qt::QueuedConnection);
    }

    FileDownload* owner_;
    QNetworkRequest request_;
    QFile file_;
    std::optional<DownloadResume> resume_;
    qint64 expected_ = -1; // the file's size when known: never more is written
    QNetworkAccessManager* nam_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    Sha256 hash_;
    qint64 offset_ = 0; // bytes in the file, all hashed
    qint64 total_ = -1;
    QByteArray validator_;
    int status_ = 0;
    bool ranged_ = false;
    bool headersChecked_ = false;
    bool cancelled_ = false;
    bool done_ = false;
};

FileDownload::FileDownload(QNetworkRequest request, QString path, std::optional<DownloadResume> resume,
                           Handlers handlers, QObject* parent)
    : FileDownload(std::move(request), std::move(path), std::move(resume), -1, std::move(handlers), parent) {}

FileDownload::FileDownload(QNetworkRequest request, QString path, std::optional<DownloadResume> resume,
                           qint64 expectedBytes, Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)), thread_(new QThread),
      transfer_(new Transfer(this, std::move(request), std::move(path), std::move(resume), expectedBytes)) {
    thread_->setObjectName(u"quorvel.download"_s);
    transfer_->moveToThread(thread_);
    thread_->start();
    QMetaObject::invokeMethod(
        transfer_, [t = transfer_] { t->start(); }, Qt::QueuedConnection);
}

FileDownload::~FileDownload() {
    QMetaObject::invokeMethod(
        transfer_, [t = transfer_] { t->shutdown(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete transfer_;
    delete thread_;
}

void FileDownload::cancel() {
    QMetaObject::invokeMethod(
        transfer_, [t = transfer_] { t->cancel(); }, Qt::QueuedConnection);
}

void FileDownload::progressOnOwner() {
    transfer_->progressQueued.store(false);
    if (handlers_.progress)
        handlers_.progress(transfer_->progressReceived.load(), transfer_->progressTotal.load());
}

void FileDownload::restartedOnOwner() {
    if (handlers_.restarted) handlers_.restarted();
}

} // namespace quorvel
