/*
 * Plays cues through the sound server and turns other programs' streams down while a take records,
 * then back up. Requests are posted as jobs to one worker thread, where Session handles them in
 * turn. lower() notes each stream's volume in record_, saves the record to disk and then changes
 * the volumes; restore() undoes that and drops the record. The first job, recover(), does the same
 * for a record left behind by a run that died. recover(), playCue() and lower() reach the server
 * through connection(), which replaces a connection that has died.
 */
#include "quorvel/platform/audio/PulseAudioFeedback.h"

#include "AudioLogging.h"
#include "LoweredPlayback.h"
#include "PulseConnection.h"
#include "quorvel/core/audio/AudioCues.h"
#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/base/SerialWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <list>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::audio {
namespace {

// Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it exists
// but belongs to someone else, so it counts as alive too.
bool processAlive(qint64 pid) {
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// State callback of a cue's stream: wakes the waitFor() in playCue(), which then looks at the new
// state itself.
void signalLoop(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

} // namespace

// Everything here runs on the worker thread, except the subscription callback (the audio thread), which
// only posts work to it.
class PulseAudioFeedback::Session {
public:
    explicit Session(QString recordPath) : recordPath_(std::move(recordPath)) {}

    void post(std::function<void()> job) { worker_.post(std::move(job)); }
    void waitForIdle() { worker_.waitForIdle(); }
    bool waitForIdle(std::chrono::milliseconds limit) { return worker_.waitForIdle(limit); }

    void recover();
    void playCue(AudioCue cue);
    void lower();
    void restore();
    void close();

private:
    // The drain callback keeps the address of its entry, so entries must not move while a cue
    // plays. That is why they live in a std::list.
    struct PlayingCue {
        pa_stream* stream;
        bool drained = false; // under the lock
    };

    PulseConnection* connection();
    void reapCues(bool all);
    void watchNewStreams(bool on);
    void lowerNew(std::uint32_t index);
    void lowerStreams(const std::vector<PulseSinkInput>& inputs);
    void setBack(const std::vector<LoweredStream>& streams);
    void forget();
    void writeRecord();

    static void onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                               void* self);

    const QString recordPath_;
    std::shared_ptr<PulseConnection> connection_;
    std::list<PlayingCue> playing_;
    // Whether others' playback should be down now. It is set even when no server answers, so that
    // connection() can start watching once one does.
    bool down_ = false;
    // The streams lowered by this run, with the process id and server cookie that connection()
    // stamps on each new connection.
    LoweredPlayback record_;
    SerialWorker worker_{u"quorvel-sound"_s, QThread::NormalPriority}; // last: its jobs use the rest
};

// Returns the live connection or tries to make a new one; null when no server answers. It takes
// the lock itself and releases it before returning, so callers lock again. The old connection must
// be unlocked before it is replaced, because its destructor stops and frees the loop the lock
// belongs to.
PulseConnection* PulseAudioFeedback::Session::connection() {
    if (connection_) {
        PulseConnection::Lock lock(*connection_);
        if (connection_->alive()) return connection_.get();
        pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
        // These streams belong to the dead context and must be let go while it still exists.
        reapCues(true);
    }
    connection_ = PulseConnection::connect();
    // A new connection may be to another server: what was down on the old one is not ours to set back.
    if (!record_.streams.empty()) forget();
    if (!connection_) return nullptr;
    PulseConnection::Lock lock(*connection_);
    record_.processId = QCoreApplication::applicationPid();
    record_.server = connection_->serverCookie().value_or(0);
    // A subscription ends with its connection, so a replacement made during a take needs its own.
    if (down_) watchNewStreams(true);
    return connection_.get();
}

// Runs as the first job, while record_ is still empty, so the connection() call below does not
// delete the file through forget(). A record that carries this process's own id counts as left
// over, since the id may have been used before.
void PulseAudioFeedback::Session::recover() {
    QFile file(recordPath_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const auto left = LoweredPlayback::fromJson(file.read(1 << 20));
    file.close();
    // A run still going owns its streams.
    if (left && left->processId != QCoreApplication::applicationPid() && processAlive(left->processId))
        return;
    if (left && !left->streams.empty()) {
        PulseConnection* c = connection();
        if (!c) return; // kept for a later run, when the server answers again
        PulseConnection::Lock lock(*c);
        // A cookie the server did not give compares unequal to any number, so nothing is set back
        // on a server that cannot be identified.
        if (c->serverCookie() == left->server) {
            qCInfo(lcAudio, "playback: setting back %zu streams an earlier run left lowered",
                   left->streams.size());
            setBack(left->streams);
        }
    }
    // Also reached for a record that is invalid, empty or from another server: it is of no use to
    // a later run either.
    QFile::remove(recordPath_);
}

// Starts a cue and returns without waiting for its end. The stream stays in playing_ until a later
// reapCues() finds it finished.
void PulseAudioFeedback::Session::playCue(AudioCue cue) {
    PulseConnection* c = connection();
    if (!c) return;
    const std::vector<float> samples = AudioCues::samples(cue);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(AudioCues::sampleRate), 1};
    PulseConnection::Lock lock(*c);
    reapCues(false);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, AudioCues::streamName(cue));
    pa_stream* stream =
        pa_stream_new_with_proplist(c->context(), AudioCues::streamName(cue), &spec, nullptr, props);
    // The stream has its own copy of the properties.
    pa_proplist_free(props);
    if (!stream) return;
    // Listed before it is connected, so that each failure below only has to mark it drained and
    // leave the release to reapCues().
    PlayingCue& playing = playing_.emplace_back(PlayingCue{stream});
    pa_stream_set_state_callback(stream, signalLoop, c->loop());
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        playing.drained = true;
        return;
    }
    // The wait lets go of the lock while it sleeps, so the audio thread can move the stream on to
    // its next state.
    const bool settled = c->waitFor([stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    // The write is tried only on a ready stream. With no free callback given, the library copies
    // the data, so `samples` may go when this method returns. The size is in bytes: 1,000 mono
    // samples are 4,000 bytes.
    if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY ||
        pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0) {
        qCWarning(lcAudio, "playback: a cue did not play (%s)", qPrintable(c->lastError()));
        playing.drained = true;
        return;
    }
    // Draining starts the stream at once (it never fills its buffer) and says when it is over; the
    // stream goes at the next request, or when the connection does.
    pa_operation* drain = pa_stream_drain(
        stream, [](pa_stream*, int, void* cue) { static_cast<PlayingCue*>(cue)->drained = true; }, &playing);
    // Letting go of the operation does not cancel it. Without one no callback will come, so the
    // cue is marked as over here.
    if (drain)
        pa_operation_unref(drain);
    else
        playing.drained = true;
}

// Under the lock: lets go of the cues that have played, or of all.
void PulseAudioFeedback::Session::reapCues(bool all) {
    for (auto it = playing_.begin(); it != playing_.end();) {
        // A stream that failed or was ended by the server never reports a drain, so its state is
        // checked as well.
        const bool over = all || it->drained || !PA_STREAM_IS_GOOD(pa_stream_get_state(it->stream));
        if (!over) {
            ++it;
            continue;
        }
        pa_stream_set_state_callback(it->stream, nullptr, nullptr);
        // A stream whose connect call was refused may still be unconnected: it has nothing to
        // disconnect, only a reference to release.
        if (pa_stream_get_state(it->stream) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(it->stream);
        pa_stream_unref(it->stream);
        it = playing_.erase(it);
    }
}

// Under the lock.
void PulseAudioFeedback::Session::watchNewStreams(bool on) {
    // Switching off clears the callback as well as the mask, so events already on their way are
    // ignored. The server's answer is not awaited.
    pa_context* context = connection_->context();
    pa_context_set_subscribe_callback(context, on ? &Session::onSubscription : nullptr, on ? this : nullptr);
    pa_operation* op = pa_context_subscribe(
        context, on ? PA_SUBSCRIPTION_MASK_SINK_INPUT : PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr);
    if (op) pa_operation_unref(op);
}

// Runs on the audio thread, which must not wait for the server: the answer would have to arrive on
// this same thread. So it passes on just the index, and lowerNew() asks for the rest on the
// worker.
void PulseAudioFeedback::Session::onSubscription(pa_context*, pa_subscription_event_type_t type,
                                                 std::uint32_t index, void* self) {
    // The event type packs two values: 0x12, for example, splits into facility 0x02 (a sink input)
    // and kind 0x10 (a change), which is ignored here.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT || kind != PA_SUBSCRIPTION_EVENT_NEW) return;
    auto* session = static_cast<Session*>(self);
    session->post([session, index] { session->lowerNew(index); });
}

void PulseAudioFeedback::Session::lower() {
    if (down_) return;
    // Set before connection() is called, so that a connection made there is already watched.
    down_ = true;
    PulseConnection* c = connection();
    if (!c) return;
    PulseConnection::Lock lock(*c);
    // Watching starts before the list is fetched, so a stream that begins in between is not
    // missed. If it turns up in both, lowerStreams() skips the second.
    watchNewStreams(true);
    if (const auto inputs = c->sinkInputs()) lowerStreams(*inputs);
}

// Runs some time after the event: the take may be over or the stream gone by now. It does not
// reconnect, because the index means something only on the server that sent it.
void PulseAudioFeedback::Session::lowerNew(std::uint32_t index) {
    if (!down_ || !connection_) return;
    PulseConnection::Lock lock(*connection_);
    if (!connection_->alive()) return;
    if (const auto input = connection_->sinkInput(index)) lowerStreams({*input});
}

// Under the lock.
void PulseAudioFeedback::Session::lowerStreams(const std::vector<PulseSinkInput>& inputs) {
    // Entries from this position on are the new ones; earlier ones were lowered by previous calls.
    const std::size_t before = record_.streams.size();
    const std::uint32_t ours = connection_->clientIndex();
    for (const PulseSinkInput& input : inputs) {
        const bool known = std::any_of(record_.streams.begin(), record_.streams.end(),
                                       [&](const LoweredStream& s) { return s.index == input.index; });
        // Skips our own cues, streams whose volume cannot be set, and those already recorded.
        // Lowering a stream twice would take it to a twenty-fifth (0.2 × 0.2) and record the
        // lowered volume as its original.
        if (input.client == ours || !input.volumeWritable || known) continue;
        record_.streams.push_back({input.index, input.volume, PlaybackVolume::lowered(input.volume)});
    }
    if (record_.streams.size() == before) return;
    // On disk before any volume changes: from here on a run that dies is mended by the next one.
    writeRecord();
    // With two streams recorded before and one added, only entry 2 is set.
    for (std::size_t i = before; i < record_.streams.size(); ++i)
        connection_->setSinkInputVolume(record_.streams[i].index, record_.streams[i].lowered);
    qCInfo(lcAudio, "playback: lowered %zu other streams", record_.streams.size() - before);
}

// Under the lock: each stream that still has its lowered volume gets its own back; one that has ended or
// whose volume someone changed meanwhile is left as it is.
void PulseAudioFeedback::Session::setBack(const std::vector<LoweredStream>& streams) {
    // For a stream lowered from full volume to a fifth: if it is still at a fifth it returns to
    // full, but if its user has moved it to a half it stays there.
    for (const LoweredStream& s : streams) {
        const auto now = connection_->sinkInput(s.index);
        if (now && PlaybackVolume::stillLowered(now->volume, s.lowered))
            connection_->setSinkInputVolume(s.index, s.original);
    }
}

void PulseAudioFeedback::Session::restore() {
    if (!down_) return;
    // Notifications still queued behind this job find it false in lowerNew() and do nothing.
    down_ = false;
    if (connection_) {
        PulseConnection::Lock lock(*connection_);
        if (connection_->alive()) {
            watchNewStreams(false);
            setBack(record_.streams);
            if (!record_.streams.empty())
                qCInfo(lcAudio, "playback: set back %zu other streams", record_.streams.size());
        }
    }
    // Done without a live connection too, so the next lower() begins with an empty record.
    forget();
}

// Drops the list in memory and on disk together. The process id and cookie stay, as they belong to
// the connection.
void PulseAudioFeedback::Session::forget() {
    record_.streams.clear();
    QFile::remove(recordPath_);
}

// Writes the whole list each time, earlier streams included. A failure is only logged, and the
// streams are lowered all the same.
void PulseAudioFeedback::Session::writeRecord() {
    QDir().mkpath(QFileInfo(recordPath_).absolutePath());
    if (!AtomicFile::write(recordPath_, record_.toJson()))
        qCWarning(lcAudio, "playback: could not keep the lowered streams' record in %s",
                  qPrintable(recordPath_));
}

void PulseAudioFeedback::Session::close() {
    if (!connection_) return;
    {
        // No callback comes after this, so none posts to a worker that is going.
        PulseConnection::Lock lock(*connection_);
        pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
        reapCues(true);
    }
    // Outside the lock's scope: the destructor joins the audio thread, which may need the lock,
    // and frees the loop that the lock would still have to unlock.
    connection_.reset();
}

PulseAudioFeedback::PulseAudioFeedback(QString record)
    : session_(std::make_unique<Session>(record.isEmpty() ? defaultRecordPath() : std::move(record))) {
    Session* s = session_.get();
    // Queued before any other request can be, so leftovers are dealt with before this run lowers
    // anything.
    s->post([s] { s->recover(); });
}

// The jobs hold a plain pointer to the session, so it has to wait, without a limit, until they
// have finished before the session may go.
PulseAudioFeedback::~PulseAudioFeedback() {
    Session* s = session_.get();
    s->post([s] {
        s->restore();
        s->close();
    });
    s->waitForIdle();
}

void PulseAudioFeedback::play(AudioCue cue) {
    Session* s = session_.get();
    s->post([s, cue] { s->playCue(cue); });
}

void PulseAudioFeedback::lowerOthers() {
    Session* s = session_.get();
    s->post([s] { s->lower(); });
}

void PulseAudioFeedback::restoreOthers() {
    Session* s = session_.get();
    s->post([s] { s->restore(); });
}

// Jobs queued earlier, such as a cue, use up the same limit. The restore stays queued when the
// time runs out.
bool PulseAudioFeedback::restoreOthersWithin(std::chrono::milliseconds limit) {
    restoreOthers();
    return session_->waitForIdle(limit);
}

void PulseAudioFeedback::waitForIdle() {
    session_->waitForIdle();
}

// The runtime directory belongs to one user, so that user's runs share this record unless given
// another path.
QString PulseAudioFeedback::defaultRecordPath() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           u"/quorvel/lowered-playback.json"_s;
}

} // namespace quorvel::audio
