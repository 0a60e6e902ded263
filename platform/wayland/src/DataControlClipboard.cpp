#include "DataControlClipboard.h"

#include "PipeTransfer.h"
#include "WaylandConnection.h"
#include "WaylandLogging.h"
#include "quorvel/core/base/SerialWorker.h"

#include <QCoreApplication>

#include <wayland-client.h>
#include <wlr-data-control-client-protocol.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace quorvel::wayland {
namespace {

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
    int unconfirmed = 0;                                       // our selections not yet announced back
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
        // Our own changes were counted when made.
        if (self->unconfirmed > 0)
            --self->unconfirmed;
        else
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
        const QByteArray* bytes =
            it == self->sources.end() ? nullptr : bytesOf(it->second.content, QString::fromUtf8(mimeType));
        if (!bytes) {
            ::close(fd);
            return;
        }
        new PipeWriter(fd, *bytes, {});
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

DataControlClipboard::DataControlClipboard(int readDeadlineMs, QObject* parent, qsizetype maxFormatBytes)
    : QObject(parent), session_(std::make_unique<Session>()), readDeadlineMs_(readDeadlineMs),
      maxFormatBytes_(maxFormatBytes),
      reader_(std::make_unique<SerialWorker>(QStringLiteral("quorvel-clipboard"), QThread::NormalPriority)) {
    session_->owner = this;
    session_->connection = std::make_unique<WaylandConnection>(
        [session = session_.get()](wl_registry* registry, std::uint32_t name, const char* interface,
                                   std::uint32_t) { session->global(registry, name, interface); });
    connect(session_->connection.get(), &WaylandConnection::lost, this, [this] {
        qCWarning(lcWayland) << "The clipboard can no longer be read or set";
        session_->drop();
    });
}

DataControlClipboard::~DataControlClipboard() = default;

bool DataControlClipboard::isOffered() {
    // The globals, then the device's first selection.
    session_->connection->awaitFirstAnswer();
    return session_->device != nullptr;
}

void DataControlClipboard::writeText(const QString& text, std::function<void()> onFetched) {
    offer(textContent(text), std::move(onFetched));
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
        ++s.unconfirmed;
        ++changeCount_;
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
    // Counted now, not when the compositor announces it: a caller compares the count right after.
    ++s.unconfirmed;
    ++changeCount_;
    s.connection->flush();
}

void DataControlClipboard::snapshot(std::function<void(PasteboardSnapshot)> done) {
    const auto answer = [this, &done](PasteboardSnapshot content) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), content = std::move(content)]() mutable { done(std::move(content)); },
            Qt::QueuedConnection);
    };
    if (!isOffered()) return answer({});
    Session& s = *session_;
    // What we offer ourselves is read back without a pipe.
    if (s.ownSelection) return answer(s.sources.at(s.ownSelection).content);
    std::vector<std::pair<QString, int>> pipes;
    for (const QString& format : formatsToRead(s.selection.formats)) {
        int fds[2];
        if (!s.selection.proxy || ::pipe2(fds, O_CLOEXEC) != 0) break; // the connection was lost
        zwlr_data_control_offer_v1_receive(s.selection.proxy, format.toUtf8().constData(), fds[1]);
        s.connection->flush();
        ::close(fds[1]);
        // The request never reached the owner: the pipe would read as empty content, not as none.
        if (!s.connection->isConnected()) {
            ::close(fds[0]);
            break;
        }
        pipes.emplace_back(format, fds[0]);
    }
    if (pipes.empty()) return answer({});
    reader_->post([this, pipes = std::move(pipes), deadline = readDeadlineMs_, cap = maxFormatBytes_,
                   done = std::move(done)]() mutable {
        PasteboardSnapshot content = readPipes(pipes, deadline, cap);
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), content = std::move(content)]() mutable { done(std::move(content)); },
            Qt::QueuedConnection);
    });
}

} // namespace quorvel::wayland
