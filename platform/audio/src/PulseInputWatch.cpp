#include "quorvel/platform/audio/PulseInputWatch.h"

#include "PulseConnection.h"
#include "PulseInputList.h"
#include "quorvel/core/base/SerialWorker.h"

using namespace Qt::StringLiterals;

namespace quorvel::audio {

// Runs on its worker thread; the subscription callback (the audio thread) only posts to it.
class PulseInputWatch::Listener {
public:
    explicit Listener(PulseInputWatch* owner) : owner_(owner) {}

    void post(std::function<void()> job) { worker_.post(std::move(job)); }

    void list() {
        if (!connection_ || !alive()) connect();
        if (!connection_) return deliver({});
        std::optional<std::vector<PulseSource>> sources;
        {
            PulseConnection::Lock lock(*connection_);
            sources = connection_->sources();
        }
        deliver(sources ? recordingInputs(*sources) : std::vector<AudioInputDevice>{});
    }

    void close() {
        if (!connection_) return;
        {
            // No callback comes after this, so none posts to a worker that is going.
            PulseConnection::Lock lock(*connection_);
            pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
        }
        connection_.reset();
    }

private:
    bool alive() {
        PulseConnection::Lock lock(*connection_);
        return connection_->alive();
    }

    void connect() {
        close();
        connection_ = PulseConnection::connect();
        if (!connection_) return;
        PulseConnection::Lock lock(*connection_);
        pa_context_set_subscribe_callback(connection_->context(), &Listener::onEvent, this);
        pa_operation* op =
            pa_context_subscribe(connection_->context(), PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }

    // A burst of events (a device brings several sources) asks once: later events find a list pending.
    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
        auto* me = static_cast<Listener*>(self);
        if (me->pending_.exchange(true)) return;
        me->post([me] {
            me->pending_ = false;
            me->list();
        });
    }

    // The owner waits for this thread before it goes, and a call queued to it goes with it.
    void deliver(std::vector<AudioInputDevice> devices) {
        QMetaObject::invokeMethod(owner_, [owner = owner_, devices = std::move(devices)]() mutable {
            owner->publish(std::move(devices));
        });
    }

    PulseInputWatch* owner_;
    std::shared_ptr<PulseConnection> connection_;
    std::atomic<bool> pending_ = false;
    SerialWorker worker_{u"quorvel-inputs"_s, QThread::LowPriority}; // last: its jobs use the rest
};

PulseInputWatch::PulseInputWatch(QObject* parent)
    : AudioInputWatch(parent), listener_(std::make_unique<Listener>(this)) {
    refresh();
}

PulseInputWatch::~PulseInputWatch() {
    Listener* l = listener_.get();
    l->post([l] { l->close(); });
    listener_.reset();
}

void PulseInputWatch::refresh() {
    Listener* l = listener_.get();
    l->post([l] { l->list(); });
}

void PulseInputWatch::publish(std::vector<AudioInputDevice> devices) {
    if (devices == devices_) return;
    devices_ = std::move(devices);
    emit devicesChanged();
}

} // namespace quorvel::audio
