/*
 * Fetches the formats the clipboard's owner offers, over an X connection separate from Qt's and on
 * a worker thread. A read is posted as a job that asks the owner for its list of targets, converts
 * them one after another into a snapshot under one shared deadline, and queues the result back to
 * the caller's context. The connection, its window and the atom cache live in a session shared
 * with the jobs; once the constructor has filled it in, the jobs are what touch it. Destroying the
 * worker first therefore ends the last use of the connection.
 */
#include "X11ClipboardReader.h"

#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/SerialWorker.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <poll.h>

using namespace Qt::StringLiterals;

namespace quorvel::x11 {
namespace {

// xcb allocates replies and events with malloc and leaves them to the caller, so they are released
// with free, not delete.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Targets that are the selection protocol's own, or that Qt derives from another one when it offers
// the content again (legacy encodings of the text, and server-side pixmaps, which are no content).
bool derived(const QString& target) {
    static const QStringList names{
        u"TEXT"_s,          u"COMPOUND_TEXT"_s, u"PIXMAP"_s, u"BITMAP"_s,           u"DRAWABLE"_s,
        u"WINDOW"_s,        u"COLORMAP"_s,      u"DELETE"_s, u"INSERT_SELECTION"_s, u"INSERT_PROPERTY"_s,
        u"text/x-moz-url"_s};
    return !isPasteboardContentFormat(target) || names.contains(target);
}

} // namespace

// State kept from one read to the next, so that a later read can reuse the open connection. It has
// no lock: the reads run one at a time on the worker.
struct X11ClipboardReader::Session {
    QString displayName;
    int deadlineMs = 0;
    qsizetype maxFormatBytes = 0;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    std::map<QByteArray, xcb_atom_t> atoms;

    ~Session() { close(); }

    // The atoms go with the connection, as their numbers belong to the server that gave them and
    // may differ after a reconnect.
    void close() {
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
        atoms.clear();
    }

    bool ensureOpen() {
        if (connection && !xcb_connection_has_error(connection)) return true;
        close();
        int screenNumber = 0;
        const QByteArray name = displayName.toLocal8Bit();
        connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
        // xcb_connect returns an object even when it fails, and that object too must be
        // disconnected, hence close() here.
        if (xcb_connection_has_error(connection)) {
            close();
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0) {
            close();
            return false;
        }
        // The window is never mapped: it serves as the requestor, and its properties receive the
        // data. Without the property events the pieces of an incremental transfer would go
        // unnoticed.
        window = xcb_generate_id(connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection);
        return true;
    }

    xcb_atom_t atom(const QByteArray& name) {
        if (const auto it = atoms.find(name); it != atoms.end()) return it->second;
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.constData()),
                nullptr),
            &std::free);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        // A failed lookup is not remembered, so the next use asks the server again.
        if (value != XCB_ATOM_NONE) atoms[name] = value;
        return value;
    }

    QString atomName(xcb_atom_t value) {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, value), nullptr), &std::free);
        if (!reply) return {};
        return QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                 xcb_get_atom_name_name_length(reply.get()));
    }

    // The next event of the kind `want` accepts, waited for until the deadline; others are dropped.
    template <class Want> Reply<xcb_generic_event_t> waitFor(Want want, const QDeadlineTimer& deadline) {
        for (;;) {
            // xcb may already have taken events off the socket into its own queue, where poll()
            // would not see them, so the queue is emptied before waiting.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                Reply<xcb_generic_event_t> owned(event, &std::free);
                if (want(owned.get())) return owned;
            }
            // Tested after the queue, so an answer that is already here counts even if the
            // deadline has just passed.
            if (xcb_connection_has_error(connection) || deadline.hasExpired()) return {nullptr, &std::free};
            pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // The length is in units of four bytes. With `remove`, the server deletes the property only if
    // this reply reaches its end, so a cut-off value stays in place.
    Reply<xcb_get_property_reply_t> property(xcb_atom_t name, bool remove, std::uint32_t words) {
        return {xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, remove, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
                    nullptr),
                &std::free};
    }

    // `refused` and `tooLarge` cost the one format, while `late` ends the whole read.
    enum class Outcome { read, refused, late, tooLarge };

    // One target's bytes from the selection's owner.
    Outcome convert(xcb_atom_t target, const QDeadlineTimer& deadline, QByteArray& bytes) {
        const xcb_atom_t selection = atom("CLIPBOARD"), slot = atom("QUORVEL_SELECTION"), incr = atom("INCR");
        // The same property takes the data of one target after another, so what an earlier
        // transfer left there must not be taken for this answer.
        xcb_delete_property(connection, window, slot);
        xcb_convert_selection(connection, window, selection, target, slot, XCB_CURRENT_TIME);
        xcb_flush(connection);
        const auto notified = waitFor(
            [&](xcb_generic_event_t* event) {
                // The owner sends this event through SendEvent, which sets the top bit of the
                // type; the mask removes it before the comparison.
                if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                // Comparing the target rejects a late answer to a different target, left over from
                // a read that gave up.
                return notify->requestor == window && notify->target == target;
            },
            deadline);
        if (!notified) return Outcome::late;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notified.get())->property == XCB_ATOM_NONE)
            return Outcome::refused;
        // Its size first: nothing larger than the cap is fetched.
        const auto head = property(slot, false, 1);
        if (!head) return Outcome::refused;
        if (head->type != incr) {
            // The first reply holds up to four bytes and bytes_after counts the rest. A 10-byte
            // text gives 4 + 6 = 10, and (10 + 3) / 4 = 3 words then fetch it whole.
            const qint64 size = qint64(xcb_get_property_value_length(head.get())) + head->bytes_after;
            if (size > maxFormatBytes) {
                xcb_delete_property(connection, window, slot);
                return Outcome::tooLarge;
            }
            const auto whole = property(slot, true, std::uint32_t((size + 3) / 4));
            if (!whole) return Outcome::refused;
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(whole.get())),
                               xcb_get_property_value_length(whole.get()));
            return Outcome::read;
        }
        // In increments: the owner announces at least how much, then sends a piece each time the last
        // one is deleted, and an empty piece at the end.
        if (xcb_get_property_value_length(head.get()) >= 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(head.get())) >
                std::uint64_t(maxFormatBytes)) {
            xcb_delete_property(connection, window, slot);
            return Outcome::tooLarge;
        }
        // Deleting the announcement is the signal for the owner to send the first piece.
        xcb_delete_property(connection, window, slot);
        xcb_flush(connection);
        for (;;) {
            const auto changed = waitFor(
                [&](xcb_generic_event_t* event) {
                    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    // Our own deletions raise this event as well, with the other state. The one
                    // for the announcement itself came before the selection's notification and was
                    // dropped while waiting for that.
                    return notify->window == window && notify->atom == slot &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline);
            if (!changed) return Outcome::late;
            // Asks for slightly more than the cap, so that an oversized piece shows: with a cap of
            // 10 bytes, 10 / 4 + 1 = 3 words let 12 bytes through, and the check below rejects
            // them.
            const auto piece = property(slot, true, std::uint32_t(maxFormatBytes / 4 + 1));
            if (!piece) return Outcome::refused;
            const int length = xcb_get_property_value_length(piece.get());
            xcb_flush(connection);
            if (length == 0) return Outcome::read;
            // The announced size is a lower bound, so the running total is checked too.
            if (bytes.size() + length > maxFormatBytes) return Outcome::tooLarge;
            bytes.append(static_cast<const char*>(xcb_get_property_value(piece.get())), length);
        }
    }

    // Returns what could be read. The snapshot is empty when there is no connection, no owner or
    // no list of targets.
    PasteboardSnapshot read() {
        PasteboardSnapshot formats;
        if (!ensureOpen()) return formats;
        // One limit for all the formats together, started once the connection is open. With 5000
        // ms and formats taking 2 s each, the third is cut off at 5 s and the first two are
        // returned.
        const QDeadlineTimer deadline(deadlineMs);
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom("CLIPBOARD")),
                                          nullptr),
            &std::free);
        if (!owner || owner->owner == XCB_WINDOW_NONE) return formats;
        QByteArray list;
        if (convert(atom("TARGETS"), deadline, list) != Outcome::read) return formats;
        const auto* targets = reinterpret_cast<const xcb_atom_t*>(list.constData());
        // The list is an array of four-byte atoms: 20 bytes make 5 targets, and an incomplete one
        // at the end is ignored.
        const qsizetype count = list.size() / qsizetype(sizeof(xcb_atom_t));
        QByteArray latin1; // STRING, taken for the text only when no UTF-8 form comes
        for (qsizetype i = 0; i < count; ++i) {
            const QString target = atomName(targets[i]);
            const bool isString = target == u"STRING"_s;
            const QString name = target == u"UTF8_STRING"_s ? u"text/plain"_s : target;
            // The first form listed under a name wins: after UTF8_STRING has been stored as
            // text/plain, a text/plain target is not fetched again, nor is STRING.
            if (isString ? bytesIn(formats, u"text/plain"_s) : derived(target) || bytesIn(formats, name))
                continue;
            QByteArray bytes;
            switch (convert(targets[i], deadline, bytes)) {
            case Outcome::read:
                if (isString)
                    latin1 = bytes;
                else
                    formats.emplace_back(name, std::move(bytes));
                break;
            case Outcome::refused:
                break;
            case Outcome::tooLarge:
                qCWarning(lcDictation).noquote()
                    << u"The clipboard's content as %1 is larger than %2 bytes: it is left out of what is "
                       u"put back after the dictation"_s.arg(target)
                           .arg(maxFormatBytes);
                break;
            case Outcome::late:
                qCWarning(lcDictation).noquote()
                    << u"The clipboard's content as %1 did not come in time: it and the formats after it "
                       u"are left out of what is put back after the dictation"_s.arg(target);
                // The deadline is spent, so the targets still to come could not be waited for
                // either.
                return formats;
            }
        }
        // STRING may be listed before UTF8_STRING, so it is held back until the loop is over. It
        // is Latin-1: the single byte E9 becomes C3 A9 in UTF-8.
        if (!latin1.isNull() && !bytesIn(formats, u"text/plain"_s))
            formats.emplace_back(u"text/plain"_s, QString::fromLatin1(latin1).toUtf8());
        return formats;
    }

    // Tells whether the format is present, even with empty content.
    static bool bytesIn(const PasteboardSnapshot& formats, const QString& name) {
        return std::any_of(formats.begin(), formats.end(),
                           [&](const auto& entry) { return entry.first == name; });
    }
};

X11ClipboardReader::X11ClipboardReader(QString displayName, int deadlineMs, qsizetype maxFormatBytes)
    : session_(std::make_shared<Session>()),
      worker_(std::make_unique<SerialWorker>(u"quorvel-clipboard"_s, QThread::NormalPriority)) {
    // Set before a job can be posted, so the worker never sees them change.
    session_->displayName = std::move(displayName);
    session_->deadlineMs = deadlineMs;
    session_->maxFormatBytes = maxFormatBytes;
}

X11ClipboardReader::~X11ClipboardReader() {
    worker_.reset(); // the last job, and with it the connection's last use, ends here
}

// Returns at once. `context` must outlive the reader, since a job still running at destruction
// uses it; X11Clipboard ensures this by holding the reader as a member.
void X11ClipboardReader::read(QObject* context, std::function<void(PasteboardSnapshot)> done) {
    worker_->post([session = session_, context, done = std::move(done)]() mutable {
        PasteboardSnapshot formats = session->read();
        // Queued, so `done` runs in the context's thread from its event loop. If the context is
        // destroyed before that, Qt discards the call and `done` is not run.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), formats = std::move(formats)]() mutable { done(std::move(formats)); },
            Qt::QueuedConnection);
    });
}

} // namespace quorvel::x11
