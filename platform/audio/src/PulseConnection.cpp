/*
 * Wraps PulseAudio's asynchronous client calls so that the caller can wait for each answer. A
 * request is sent under the loop's lock with a callback that stores the result, sets a flag and
 * signals; waitFor() sleeps until the flag holds, the deadline passes or the connection dies.
 * await() adds the handling of the operation, and ListQuery builds on it to collect lists. The
 * waiting calls must come from a thread other than the audio thread, which has to run the
 * callbacks meanwhile.
 */
#include "PulseConnection.h"

#include <pulse/rtclock.h>

using namespace Qt::StringLiterals;

namespace quorvel::audio {
namespace {

// Stays set for the life of the connection, so a context that fails later also wakes a pending
// waitFor(), which then sees the bad state.
void signalLoop(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// The server's structure is valid only during the callback, so the strings are copied; a missing
// one becomes empty.
PulseSource toSource(const pa_source_info& info) {
    PulseSource s;
    s.name = info.name ? info.name : "";
    s.description = info.description ? info.description : "";
    s.spec = info.sample_spec;
    s.channelMap = info.channel_map;
    s.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    return s;
}

PulseSinkInput toSinkInput(const pa_sink_input_info& info) {
    PulseSinkInput s;
    s.index = info.index;
    s.client = info.client;
    s.volume = info.volume;
    // Some streams, such as passthrough ones, have no volume at all; both conditions must hold
    // before it may be changed.
    s.volumeWritable = info.has_volume && info.volume_writable;
    return s;
}

// One list query: `start` issues it with the collector below; every entry is converted as it arrives.
template <class Info, class Item> struct ListQuery {
    PulseConnection* connection;
    Item (*convert)(const Info&);
    std::vector<Item> found;
    bool done = false;
    bool failed = false;

    // Called once per entry with eol 0, then once more to end the list: positive for the end,
    // negative for a failure. Two sources give 0, 0, 1 and leave two items in `found`.
    static void collect(pa_context*, const Info* info, int eol, void* data) {
        auto* query = static_cast<ListQuery*>(data);
        if (eol < 0) query->failed = true;
        if (eol != 0) {
            query->done = true;
            query->connection->signal();
            return;
        }
        if (info) query->found.push_back(query->convert(*info));
    }

    // Under the lock: none when the query could not be sent, timed out or failed.
    template <class Start> std::optional<std::vector<Item>> run(Start start) {
        // The callback writes into this object, so it must outlive the request. await() returns
        // only when the list has ended or the operation is cancelled or dead with its connection.
        const bool finished = connection->await(start(&ListQuery::collect, this), [this] { return done; });
        if (!finished || failed) return std::nullopt;
        return std::move(found);
    }
};

using SourceQuery = ListQuery<pa_source_info, PulseSource>;
using SinkInputQuery = ListQuery<pa_sink_input_info, PulseSinkInput>;

// Turns a list query into a single lookup: a failed query and an empty list both give none.
template <class T> std::optional<T> first(std::optional<std::vector<T>> items) {
    if (!items || items->empty()) return std::nullopt;
    return std::move(items->front());
}

} // namespace

// Builds the connection in steps: loop, context, connect request, thread, then the wait until the
// context is ready. The steps before the thread starts need no lock. On failure the half-built
// object is dropped, and its destructor cleans up whatever exists by then.
std::shared_ptr<PulseConnection> PulseConnection::connect(QString* error) {
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<PulseConnection> c(new PulseConnection);
    auto fail = [&](const QString& why) -> std::shared_ptr<PulseConnection> {
        if (error) *error = why;
        return nullptr;
    };
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return fail(u"could not create the audio thread"_s);
    pa_threaded_mainloop_set_name(c->loop_, "quorvel-audio");

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quorvel");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quorvel");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "quorvel");
    c->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop_), "Quorvel", props);
    pa_proplist_free(props);
    if (!c->context_) return fail(u"could not create a sound-server client"_s);
    pa_context_set_state_callback(c->context_, signalLoop, c->loop_);

    // No autospawn: a missing server is reported, never started behind the user's back.
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(QString::fromUtf8(pa_strerror(pa_context_errno(c->context_))));
    if (pa_threaded_mainloop_start(c->loop_) < 0) return fail(u"could not start the audio thread"_s);

    // Declared after `c`, so on each return below it is released before `c` can be destroyed; the
    // destructor must not run under the lock.
    Lock lock(*c);
    const bool ready = c->waitFor([&] {
        const pa_context_state_t state = pa_context_get_state(c->context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // The wait also succeeds for a context that has failed, so the state is checked again. `ready`
    // then picks the message: the context's own error, or a time-out.
    if (!ready || pa_context_get_state(c->context_) != PA_CONTEXT_READY) {
        const QString why = ready ? c->lastError() : u"the sound server did not answer"_s;
        return fail(why);
    }
    return c;
}

// The order matters: stopping joins the audio thread, so no callback runs after it and the context
// can be taken down without the lock. The loop goes last, because the context uses it. Either may
// be null after a connect() that failed early.
PulseConnection::~PulseConnection() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::alive() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

QString PulseConnection::lastError() const {
    return QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
}

// On return the lock is held again, but it was released while sleeping, so callbacks may have
// changed other state too.
bool PulseConnection::waitFor(const std::function<bool()>& done) {
    // A timer event on the loop wakes the wait at the deadline, so a server that stops answering
    // cannot hold the caller forever.
    bool expired = false;
    struct Deadline {
        bool* expired;
        pa_threaded_mainloop* loop;
    } deadline{&expired, loop_};
    // The library's clock counts in microseconds: five seconds are 5,000,000 added to now.
    const pa_usec_t at = pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(timeout).count());
    pa_time_event* timer = pa_context_rttime_new(
        context_, at,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* d = static_cast<Deadline*>(data);
            *d->expired = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    bool ok = true;
    // Each signal on the loop wakes every waiter, whatever it was meant for, so the condition is
    // tested again after each wake-up. It is tested before the deadline, so a result that arrives
    // just as time runs out still counts.
    while (!done()) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (expired || !PA_CONTEXT_IS_GOOD(state)) {
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    // The timer points at locals of this call, so it is freed, still under the lock, before they
    // go.
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ok;
}

bool PulseConnection::await(pa_operation* op, const std::function<bool()>& done) {
    if (!op) return false;
    const bool finished = waitFor(done);
    // After this the callback can no longer run. Callers rely on that, as it would write to their
    // locals.
    if (!finished) pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished;
}

// The lambda only sends the request; run() gives it the collector and the query object to pass
// along as user data.
std::optional<std::vector<PulseSource>> PulseConnection::sources() {
    return SourceQuery{this, &toSource}.run([this](auto collect, void* query) {
        return pa_context_get_source_info_list(context_, collect, query);
    });
}

// An unknown name makes the server answer with an error, which ends up as none, just like a
// time-out.
std::optional<PulseSource> PulseConnection::source(const std::string& name) {
    return first(SourceQuery{this, &toSource}.run([&](auto collect, void* query) {
        return pa_context_get_source_info_by_name(context_, name.c_str(), collect, query);
    }));
}

std::optional<std::vector<PulseSinkInput>> PulseConnection::sinkInputs() {
    return SinkInputQuery{this, &toSinkInput}.run([this](auto collect, void* query) {
        return pa_context_get_sink_input_info_list(context_, collect, query);
    });
}

std::optional<PulseSinkInput> PulseConnection::sinkInput(std::uint32_t index) {
    return first(SinkInputQuery{this, &toSinkInput}.run([&](auto collect, void* query) {
        return pa_context_get_sink_input_info(context_, index, collect, query);
    }));
}

// Waits for the server's reply, so a caller that sets several volumes has each one settled before
// the next.
bool PulseConnection::setSinkInputVolume(std::uint32_t index, const pa_cvolume& volume) {
    struct Outcome {
        PulseConnection* connection;
        bool done = false;
        bool ok = false;
    } outcome{this};
    pa_operation* op = pa_context_set_sink_input_volume(
        context_, index, &volume,
        [](pa_context*, int success, void* data) {
            auto* o = static_cast<Outcome*>(data);
            o->ok = success != 0;
            o->done = true;
            o->connection->signal();
        },
        &outcome);
    // `ok` is read only after the wait has succeeded; a time-out gives false whatever the server
    // does later.
    return await(op, [&] { return outcome.done; }) && outcome.ok;
}

std::optional<std::uint32_t> PulseConnection::serverCookie() {
    struct Outcome {
        PulseConnection* connection;
        std::optional<std::uint32_t> cookie;
        bool done = false;
    } outcome{this};
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* o = static_cast<Outcome*>(data);
            // A failed query calls back without info. It still counts as done, so the caller gets
            // none at once instead of waiting for the deadline.
            if (info) o->cookie = info->cookie;
            o->done = true;
            o->connection->signal();
        },
        &outcome);
    return await(op, [&] { return outcome.done; }) ? outcome.cookie : std::nullopt;
}

} // namespace quorvel::audio
