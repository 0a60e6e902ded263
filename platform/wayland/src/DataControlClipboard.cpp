#include "DataControlClipboard.h"

#include "WaylandConnection.h"
#include "WaylandLogging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <wayland-client.h>
#include <wlr-data-control-client-protocol.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>

namespace quorvel::wayland {
namespace {

// Writes bytes into a reader's pipe as it takes them, from the event loop, then closes it.
class PipeWriter final : public QObject {
public:
    PipeWriter(int fd, QByteArray bytes) : fd_(fd), bytes_(std::move(bytes)) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
        connect(notifier_, &QSocketNotifier::activated, this, &PipeWriter::write);
    }
    ~PipeWriter() override { ::close(fd_); }

private:
    void write() {
        while (written_ < bytes_.size()) {
            const ssize_t n = ::write(fd_, bytes_.constData() + written_, bytes_.size() - written_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return; // the reader has not caught up: wait for the notifier
            if (n < 0) break;                     // the reader went away
            written_ += n;
        }
        notifier_->setEnabled(false);
        deleteLater();
    }

    int fd_;
    QByteArray bytes_;
    qsizetype written_ = 0;
    QSocketNotifier* notifier_;
};

// Reads a pipe to its end, until the deadline; false when the writer did not finish in time.
bool readAll(int fd, const QDeadlineTimer& deadline, QByteArray& bytes) {
    char chunk[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(chunk, n);
    }
}

const QByteArray* bytesOf(const PasteboardSnapshot& content, const char* format) {
    const QString wanted = QString::fromUtf8(format);
    for (const auto& [name, bytes] : content)
        if (name == wanted) return &bytes;
    return nullptr;
}

struct Offer {
    zwlr_data_control_offer_v1* proxy = nullptr;
    QStringList formats;
};

struct Source {
    PasteboardSnapshot content;
    std::function<void()> onFetched;
};

} // namespace

struct DataControlClipboard::Session {
    DataControlClipboard* owner = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    std::map<zwlr_data_control_offer_v1*, QStringList> offers; // announced, not yet the selection
    Offer selection;                                           // none: an empty clipboard
    std::map<zwlr_data_control_source_v1*, Source> sources;    // ours, until replaced
    zwlr_data_control_source_v1* ownSelection = nullptr;       // ours and still the selection
    bool asked = false;                                        // the first round trips were made
    bool dropped = false;                                      // the compositor went away
    // Last, so that it outlives the proxies above.
    std::unique_ptr<WaylandConnection> connection;

    ~Session() { drop(); }

    void drop() {
        for (auto& [proxy, formats] : offers)
            zwlr_data_control_offer_v1_destroy(proxy);
        offers.clear();
        if (selection.proxy) zwlr_data_control_offer_v1_destroy(selection.proxy);
        selection = {};
        for (auto& [proxy, source] : sources)
            zwlr_data_control_source_v1_destroy(proxy);
        sources.clear();
        ownSelection = nullptr;
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        device = nullptr;
        manager = nullptr;
        seat = nullptr;
    }

    void global(wl_registry* registry, std::uint32_t name, const char* interface) {
        if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !manager) {
            manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
            // The first seat: a desktop session has one.
            seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
        if (manager && seat && !device) {
            device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
            zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
        }
    }

    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<Session*>(data);
        self->offers.emplace(offer, QStringList{});
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
    }
    static void selected(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<Session*>(data);
        if (self->selection.proxy) zwlr_data_control_offer_v1_destroy(self->selection.proxy);
        self->selection = {};
        if (auto it = self->offers.find(offer); it != self->offers.end()) {
            self->selection = {offer, it->second};
            self->offers.erase(it);
        }
        ++self->owner->changeCount_;
    }
    static void finished(void* data, zwlr_data_control_device_v1* device) {
        auto* self = static_cast<Session*>(data);
        zwlr_data_control_device_v1_destroy(device);
        self->device = nullptr;
        qCWarning(lcWayland) << "The compositor withdrew the clipboard's data control";
    }
    static void format(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
        auto* self = static_cast<Session*>(data);
        if (auto it = self->offers.find(offer); it != self->offers.end())
            it->second << QString::fromUtf8(mimeType);
    }
    static void send(void* data, zwlr_data_control_source_v1* proxy, const char* mimeType, std::int32_t fd) {
        auto* self = static_cast<Session*>(data);
        auto it = self->sources.find(proxy);
        const QByteArray* bytes = it == self->sources.end() ? nullptr : bytesOf(it->second.content, mimeType);
        if (!bytes) {
            ::close(fd);
            return;
        }
        new PipeWriter(fd, *bytes);
        if (it->second.onFetched)
            QMetaObject::invokeMethod(QCoreApplication::instance(), it->second.onFetched,
                                      Qt::QueuedConnection);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* proxy) {
        auto* self = static_cast<Session*>(data);
        if (self->ownSelection == proxy) self->ownSelection = nullptr;
        self->sources.erase(proxy);
        zwlr_data_control_source_v1_destroy(proxy);
    }

    static constexpr zwlr_data_control_device_v1_listener deviceListener{dataOffer, selected, finished};
    static constexpr zwlr_data_control_offer_v1_listener offerListener{format};
    static constexpr zwlr_data_control_source_v1_listener sourceListener{send, cancelled};
};

DataControlClipboard::DataControlClipboard(int readDeadlineMs, QObject* parent)
    : QObject(parent), session_(std::make_unique<Session>()), readDeadlineMs_(readDeadlineMs) {
    // A reader that closes its end early must not end this process: the write just fails.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
    session_->owner = this;
    session_->connection = std::make_unique<WaylandConnection>(
        [session = session_.get()](wl_registry* registry, std::uint32_t name, const char* interface,
                                   std::uint32_t) { session->global(registry, name, interface); });
    connect(session_->connection.get(), &WaylandConnection::lost, this, [this] {
        qCWarning(lcWayland) << "The clipboard can no longer be read or set";
        session_->drop();
        session_->dropped = true;
    });
}

DataControlClipboard::~DataControlClipboard() = default;

bool DataControlClipboard::isOffered() {
    if (!session_->asked && !session_->dropped && session_->connection->isConnected()) {
        session_->asked = true;
        // The globals, then the device's first selection.
        session_->connection->roundtrip();
        session_->connection->roundtrip();
    }
    return session_->device != nullptr;
}

void DataControlClipboard::writeText(const QString& text, std::function<void()> onFetched) {
    const QByteArray bytes = text.toUtf8();
    PasteboardSnapshot content;
    for (const char* format : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"})
        content.emplace_back(QString::fromLatin1(format), bytes);
    offer(std::move(content), std::move(onFetched));
}

void DataControlClipboard::restore(const PasteboardSnapshot& snapshot) {
    offer(snapshot, {});
}

void DataControlClipboard::offer(PasteboardSnapshot content, std::function<void()> onFetched) {
    if (!isOffered()) {
        qCWarning(lcWayland) << "The clipboard cannot be set: the compositor offers no data control";
        return;
    }
    Session& s = *session_;
    if (content.empty()) {
        zwlr_data_control_device_v1_set_selection(s.device, nullptr);
        s.ownSelection = nullptr;
        s.connection->flush();
        return;
    }
    auto* source = zwlr_data_control_manager_v1_create_data_source(s.manager);
    zwlr_data_control_source_v1_add_listener(source, &Session::sourceListener, &s);
    for (const auto& [format, bytes] : content)
        zwlr_data_control_source_v1_offer(source, format.toUtf8().constData());
    s.sources.emplace(source, Source{std::move(content), std::move(onFetched)});
    zwlr_data_control_device_v1_set_selection(s.device, source);
    s.ownSelection = source;
    s.connection->flush();
}

PasteboardSnapshot DataControlClipboard::snapshot() {
    if (!isOffered()) return {};
    Session& s = *session_;
    // What we offer ourselves is read back without a pipe: we could not serve it while waiting here.
    if (s.ownSelection) return s.sources.at(s.ownSelection).content;
    PasteboardSnapshot formats;
    const QDeadlineTimer deadline(readDeadlineMs_);
    const QStringList offered = s.selection.formats;
    for (const QString& format : offered) {
        if (!s.selection.proxy) break; // the connection was lost
        if (!isPasteboardContentFormat(format)) continue;
        if (std::any_of(formats.begin(), formats.end(),
                        [&](const auto& entry) { return entry.first == format; }))
            continue;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) break;
        zwlr_data_control_offer_v1_receive(s.selection.proxy, format.toUtf8().constData(), fds[1]);
        s.connection->flush();
        ::close(fds[1]);
        QByteArray bytes;
        const bool complete = readAll(fds[0], deadline, bytes);
        ::close(fds[0]);
        if (!complete) {
            qCWarning(lcWayland) << "The program that owns the clipboard did not hand over" << format
                                 << "in time: it is left out of what is put back after the dictation";
            break;
        }
        formats.emplace_back(format, std::move(bytes));
    }
    return formats;
}

} // namespace quorvel::wayland
