// A stand-in for xdg-desktop-portal (GlobalShortcuts, RemoteDesktop and its Clipboard, with their Request
// and Session objects) and GNOME Shell's introspection, on the session bus of a test, with the real names and
// signatures. The test drives it through standard input and reads what it was asked on standard output.
//
//   fake_portal [--shortcuts grant|refuse] [--remote grant|refuse] [--no-remote] [--no-shortcuts]
//               [--focused APP-ID|TITLE[|WINDOW-ID]] [--token-valid TOKEN] [--no-clipboard]
// Commands: press ID | release ID | close-shortcuts | close-remote
//           | focus APP-ID|TITLE[|WINDOW-ID] (the focus moves to another application, and the shell
//           says so with RunningApplicationsChanged) | click APP-ID|TITLE|WINDOW-ID (the focus moves and
//           the shell says nothing, as GNOME Shell between windows of one application)
//           | title-every MS (the focused window's title changes that often, each time with
//           WindowsChanged, as GNOME Shell says since 43.3; 0 stops it) | slow MS (the shell answers the
//           next GetWindows that much later, with the windows as they are then) | lag MS (every
//           GetWindows, likewise) | drop (the next GetWindows is never answered, later ones are)
//           | silent (the shell answers no GetWindows any more)
//           | copy MIME TEXT (another program copies) | paste MIME (another program pastes)
//           | stall (the clipboard's owner stops handing content over) | quit
// Output lines: ready | GetWindows | CreateSession KIND | BindShortcuts ID=TRIGGER ... | SelectDevices
// types=N restore_token=T | Start dialog|restored | key CODE STATE | Close KIND | RequestClipboard | clicked
// ID | SetSelection MIME... | SelectionRead MIME | pasted MIME TEXT | SelectionWriteDone SERIAL true|false
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>

#include "PortalTypes.h"

#include <cstdio>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace quorvel::wayland;

namespace {

// Answers D-Bus calls in handleMessage and turns lines of standard input into signals or changed
// state in command, both on the one event loop that main runs, so the shared fields need no lock.
// Most portal calls are answered twice: at once with the path of a request object, then with a
// Response signal on that path. CreateSession stores the session path that later signals carry and
// that key and clipboard calls are checked against. What the shell reports is built from
// options_.focused at the moment of each answer.
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString remoteInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString clipboardInterface = QStringLiteral("org.freedesktop.portal.Clipboard");

void say(const QString& line) {
    // Standard output is fully buffered when it is a pipe. Without the flush, a test waiting for a
    // line would wait until the buffer filled or the process ended.
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct Options {
    bool shortcuts = true;
    bool shortcutsGranted = true;
    bool remote = true;
    bool remoteGranted = true;
    // While this is null, GetWindows is refused with an error. The focus and click commands set it
    // too, so a shell that refused at first can begin to answer.
    QString focused;
    // The one token that starts a remote session without a dialog. Each successful Start replaces
    // it.
    QString validToken;
    bool clipboard = true;
};

// A virtual object receives the raw messages for its path, so session and request paths made up at
// run time need no objects of their own. Returning true from handleMessage tells QtDBus that the
// message is dealt with, so each branch has to send its own reply, or withhold it on purpose.
class FakePortal final : public QDBusVirtualObject {
public:
    FakePortal(QDBusConnection bus, Options options) : bus_(std::move(bus)), options_(std::move(options)) {
        // The signal carries no title. The count is added to the title in replyWindows, so a
        // listener sees the change only by asking GetWindows again.
        QObject::connect(&titles_, &QTimer::timeout, [this] {
            ++titleChanges_;
            shellSignal(QStringLiteral("WindowsChanged"));
        });
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QString member = message.member();
        const QString interface = message.interface();
        const QVariantList args = message.arguments();
        if (interface == QLatin1StringView("org.freedesktop.DBus.Properties") &&
            member == QLatin1StringView("Get")) {
            const QString iface = args.value(0).toString();
            // An interface switched off on the command line refuses its properties as well as its
            // methods, so a client that probes a property first finds it absent.
            if ((iface == shortcutsInterface && !options_.shortcuts) ||
                (iface == remoteInterface && !options_.remote))
                return replyError(message);
            const QString property = args.value(1).toString();
            QVariant value =
                property == QLatin1StringView("AvailableDeviceTypes") ? QVariant(7u) : QVariant(1u);
            // Get returns a variant by its signature. Without the QDBusVariant wrapper the reply
            // would carry a bare unsigned integer.
            bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (interface == QLatin1StringView("org.freedesktop.portal.Session") &&
            member == QLatin1StringView("Close")) {
            // Worked out before the paths are cleared, since the comparison would fail afterwards.
            // A Close on any path other than the shortcuts session's is reported as remote.
            const QString kind =
                message.path() == shortcutsSession_ ? QStringLiteral("shortcuts") : QStringLiteral("remote");
            if (message.path() == shortcutsSession_) shortcutsSession_.clear();
            if (message.path() == remoteSession_) remoteSession_.clear();
            say(QStringLiteral("Close ") + kind);
            bus_.send(message.createReply());
            return true;
        }
        if (interface == QLatin1StringView("org.gnome.Shell.Introspect") &&
            member == QLatin1StringView("GetWindows")) {
            // Said before any refusal, delay or drop, so the test can count the questions that get
            // no answer too.
            say(QStringLiteral("GetWindows"));
            if (options_.focused.isNull()) return replyError(message);
            // A silent shell returns before the exchange, so a pending drop is used up only by a
            // call it really swallows.
            if (silent_ || std::exchange(dropNext_, false)) return true; // taken, and never answered
            // Takes the delay for this call and puts the standing one in its place. After "lag
            // 200" and "slow 500" the next answer takes 500 ms and those after it 200 ms.
            if (const int delay = std::exchange(nextReplyDelay_, replyDelay_); delay > 0) {
                // The message is copied into the timer's function, which builds the windows only
                // when it fires. Other calls are served meanwhile, so a later GetWindows with a
                // shorter delay can be answered first.
                QTimer::singleShot(delay, [this, message] { replyWindows(message); });
                return true;
            }
            return replyWindows(message);
        }
        if ((interface == shortcutsInterface && !options_.shortcuts) ||
            (interface == remoteInterface && !options_.remote))
            return replyError(message);
        // Clipboard methods reply directly and have no request object, so they must leave before
        // the general request reply below. The clipboard's own switch is checked in there.
        if (interface == clipboardInterface) return clipboard(message);
        if (member == QLatin1StringView("NotifyKeyboardKeycode")) {
            // The first argument names the session. Once that session is closed or replaced, its
            // path no longer matches and the key is refused.
            if (args.value(0).value<QDBusObjectPath>().path() != remoteSession_) return replyError(message);
            say(QStringLiteral("key %1 %2").arg(args.value(2).toInt()).arg(args.value(3).toUInt()));
            bus_.send(message.createReply());
            return true;
        }
        // The remaining methods take their options as the last argument, whatever comes before it.
        // qdbus_cast unpacks the map if it is still marshalled.
        const QVariantMap options = args.isEmpty() ? QVariantMap() : qdbus_cast<QVariantMap>(args.last());
        // The sender's unique name becomes a path element: ":1.42" gives "1_42", and with
        // handle_token "t1" the request path ends in /request/1_42/t1. A client can work this out
        // beforehand and listen for the Response before it calls.
        const QString sender = message.service().mid(1).replace(u'.', u'_');
        const QString request =
            QStringLiteral("%1/request/%2/%3")
                .arg(portalPath, sender, options.value(QStringLiteral("handle_token")).toString());
        // Sent before any Response. Both go out on the same connection, so they arrive in this
        // order and the caller knows the path when the signal comes.
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

        if (member == QLatin1StringView("CreateSession")) {
            const QString session =
                QStringLiteral("%1/session/%2/%3")
                    .arg(portalPath, sender,
                         options.value(QStringLiteral("session_handle_token")).toString());
            // The interface alone decides which of the two sessions is set. A second CreateSession
            // of the same kind replaces the stored path.
            const bool shortcuts = interface == shortcutsInterface;
            (shortcuts ? shortcutsSession_ : remoteSession_) = session;
            say(QStringLiteral("CreateSession ") +
                (shortcuts ? QStringLiteral("shortcuts") : QStringLiteral("remote")));
            respond(request, 0, {{QStringLiteral("session_handle"), session}});
        } else if (member == QLatin1StringView("BindShortcuts")) {
            QStringList seen;
            PortalShortcuts bound;
            for (const PortalShortcut& shortcut : portalShortcuts(args.value(1))) {
                const QString trigger =
                    shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
                // What is said is the client's proposal and what is bound is the user's choice. A
                // shortcut "dictate" without a trigger is said as "dictate=" but comes back with
                // Ctrl+Alt+D.
                seen << shortcut.id + u'=' + trigger;
                // The user takes what was proposed, or Ctrl+Alt+D where nothing was.
                bound.push_back({shortcut.id,
                                 {{QStringLiteral("description"),
                                   shortcut.properties.value(QStringLiteral("description"))},
                                  {QStringLiteral("trigger_description"),
                                   trigger.isEmpty() ? QStringLiteral("Ctrl+Alt+D") : trigger}}});
            }
            say(QStringLiteral("BindShortcuts ") + seen.join(u' '));
            // respond returns nothing, so the comma supplies the true that marks the message as
            // handled. Code 1 stands for the user's refusal, 0 for success.
            if (!options_.shortcutsGranted) return respond(request, 1, {}), true;
            respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        } else if (member == QLatin1StringView("SelectDevices")) {
            // Kept for the Start that follows. It is overwritten even when no token is given, so
            // one from an earlier session does not carry over.
            token_ = options.value(QStringLiteral("restore_token")).toString();
            say(QStringLiteral("SelectDevices types=%1 persist=%2 restore_token=%3")
                    .arg(options.value(QStringLiteral("types")).toUInt())
                    .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                    .arg(token_.isEmpty() ? QStringLiteral("none") : token_));
            respond(request, 0, {});
        } else if (member == QLatin1StringView("Start")) {
            // The first test matters when no valid token was set: both strings are then empty and
            // would compare equal, and a first start would count as restored.
            const bool restored = !token_.isEmpty() && token_ == options_.validToken;
            say(restored ? QStringLiteral("Start restored") : QStringLiteral("Start dialog"));
            // A restored start shows no dialog, so it succeeds even under --remote refuse.
            if (!restored && !options_.remoteGranted) return respond(request, 1, {}), true;
            // Tokens work once. The first successful Start hands out token-1; presenting that one
            // restores the session and hands out token-2, after which token-1 leads to the dialog
            // again.
            options_.validToken = QStringLiteral("token-%1").arg(++tokens_);
            respond(request, 0,
                    {{QStringLiteral("devices"), 1u},
                     {QStringLiteral("restore_token"), options_.validToken},
                     {QStringLiteral("clipboard_enabled"), clipboardRequested_}});
        } else {
            // A method not handled above has already been given a request path, so it gets a
            // failing Response too and its caller is not left waiting.
            respond(request, 2, {});
        }
        return true;
    }

    void command(const QString& line) {
        // Only the first space separates: "copy text/plain two words" gives the verb copy and the
        // rest "text/plain two words".
        const QString verb = line.section(u' ', 0, 0), rest = line.section(u' ', 1);
        if (verb == QLatin1StringView("press") || verb == QLatin1StringView("release")) {
            QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface,
                                                             verb == QLatin1StringView("press")
                                                                 ? QStringLiteral("Activated")
                                                                 : QStringLiteral("Deactivated"));
            signal << QVariant::fromValue(QDBusObjectPath(shortcutsSession_)) << rest << qulonglong(1)
                   << QVariantMap();
            bus_.send(signal);
        } else if (verb == QLatin1StringView("close-shortcuts") ||
                   verb == QLatin1StringView("close-remote")) {
            // A reference, so that the clear below empties the right member. The signal is built
            // first because it is sent on the session's own path.
            QString& session =
                verb == QLatin1StringView("close-shortcuts") ? shortcutsSession_ : remoteSession_;
            QDBusMessage signal = QDBusMessage::createSignal(
                session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
            signal << QVariantMap();
            bus_.send(signal);
            session.clear();
        } else if (verb == QLatin1StringView("focus")) {
            // Set before the signal goes out, because a listener is likely to answer it with
            // GetWindows and must then get the new window.
            options_.focused = rest;
            shellSignal(QStringLiteral("RunningApplicationsChanged"));
        } else if (verb == QLatin1StringView("title-every")) {
            // Text that is not a number reads as 0 and stops the timer too. The count is not
            // reset, so the title keeps its last number.
            if (const int every = rest.toInt(); every > 0)
                titles_.start(every);
            else
                titles_.stop();
        } else if (verb == QLatin1StringView("click")) {
            options_.focused = rest;
            say(QStringLiteral("clicked ") + rest.section(u'|', 2, 2));
        } else if (verb == QLatin1StringView("slow")) {
            nextReplyDelay_ = rest.toInt();
        } else if (verb == QLatin1StringView("lag")) {
            // Both are set, otherwise the next answer would still use the old delay. This also
            // overrides a slow that is still pending.
            replyDelay_ = nextReplyDelay_ = rest.toInt();
        } else if (verb == QLatin1StringView("drop")) {
            // A flag and not a count: two drops before one GetWindows swallow only that one.
            dropNext_ = true;
        } else if (verb == QLatin1StringView("silent")) {
            silent_ = true;
        } else if (verb == QLatin1StringView("copy")) {
            desktopFormat_ = rest.section(u' ', 0, 0);
            desktopText_ = rest.section(u' ', 1).toUtf8();
            ownerChanged({desktopFormat_}, false);
        } else if (verb == QLatin1StringView("paste")) {
            // Serials start at 1. The format is stored under the serial, which the client hands
            // back in SelectionWrite to say which paste it is serving.
            transfers_[++serial_] = rest;
            QDBusMessage signal = QDBusMessage::createSignal(portalPath, clipboardInterface,
                                                             QStringLiteral("SelectionTransfer"));
            signal << QVariant::fromValue(QDBusObjectPath(remoteSession_)) << rest << serial_;
            bus_.send(signal);
        } else if (verb == QLatin1StringView("stall")) {
            stalled_ = true;
        } else if (verb == QLatin1StringView("quit")) {
            QCoreApplication::quit();
        }
        // Said after the command has taken effect, and for unknown verbs too, so the test can wait
        // for this line before its next step. After quit it still appears, since quit only asks
        // the event loop to end.
        say(QStringLiteral("done ") + line);
    }

private:
    bool clipboard(const QDBusMessage& message) {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (!options_.clipboard) return replyError(message);
        // Comes before the session check below, which demands the flag set here.
        if (member == QLatin1StringView("RequestClipboard")) {
            clipboardRequested_ = true;
            say(QStringLiteral("RequestClipboard"));
            bus_.send(message.createReply());
            return true;
        }
        if (args.value(0).value<QDBusObjectPath>().path() != remoteSession_ || !clipboardRequested_)
            return replyError(message);
        if (member == QLatin1StringView("SetSelection")) {
            const QStringList formats =
                qdbus_cast<QVariantMap>(args.value(1)).value(QStringLiteral("mime_types")).toStringList();
            say(QStringLiteral("SetSelection ") + formats.join(u' '));
            bus_.send(message.createReply());
            // The client is told of its own selection as well, marked session_is_owner, so it has
            // to tell this signal from another program's copy.
            ownerChanged(formats, true);
        } else if (member == QLatin1StringView("SelectionRead")) {
            const QString format = args.value(1).toString();
            say(QStringLiteral("SelectionRead ") + format);
            // Only the format of the last copy command can be read. A SetSelection does not change
            // it.
            if (format != desktopFormat_) return replyError(message);
            int fds[2];
            if (::pipe(fds) != 0) return replyError(message);
            if (stalled_) {
                stalledWriters_.push_back(fds[1]); // open, and never written
            } else {
                // Written before the reply is sent, when nobody can be reading yet, so the text
                // has to fit into the pipe's buffer. Closing the write end afterwards lets the
                // reader see the end of the text.
                if (::write(fds[1], desktopText_.constData(), desktopText_.size()) < 0)
                    std::perror("fake_portal");
                ::close(fds[1]);
            }
            // QDBusUnixFileDescriptor duplicates the descriptor, so this process closes its own
            // afterwards.
            bus_.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[0]))));
            ::close(fds[0]);
        } else if (member == QLatin1StringView("SelectionWrite")) {
            const uint serial = args.value(1).toUInt();
            int fds[2];
            // The serial is tested first, so an unknown one is refused before a pipe is opened.
            if (!transfers_.contains(serial) || ::pipe(fds) != 0) return replyError(message);
            // The client gets a duplicate of the write end. The copy here must be closed, or the
            // read end would never report the end of the data.
            bus_.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
            ::close(fds[1]);
            readPasted(fds[0], transfers_.value(serial));
        } else if (member == QLatin1StringView("SelectionWriteDone")) {
            say(QStringLiteral("SelectionWriteDone %1 %2")
                    .arg(args.value(1).toUInt())
                    .arg(args.value(2).toBool() ? QStringLiteral("true") : QStringLiteral("false")));
            bus_.send(message.createReply());
        } else {
            return replyError(message);
        }
        return true;
    }
    void ownerChanged(const QStringList& formats, bool sessionIsOwner) {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, clipboardInterface,
                                                         QStringLiteral("SelectionOwnerChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(remoteSession_))
               << QVariantMap{{QStringLiteral("mime_types"), formats},
                              {QStringLiteral("session_is_owner"), sessionIsOwner}};
        bus_.send(signal);
    }
    // What a pasting program receives, said once the writer has closed the pipe.
    void readPasted(int fd, const QString& format) {
        // The notifier and the buffer are on the heap because the reading goes on after this
        // function returns. The handler frees both at the end.
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        auto* bytes = new QByteArray;
        QObject::connect(notifier, &QSocketNotifier::activated, [notifier, bytes, fd, format] {
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            // Stays subscribed for the next chunk. The bytes are decoded only once complete, as a
            // chunk may end in the middle of a UTF-8 character.
            if (n > 0) return bytes->append(chunk, n), void();
            say(QStringLiteral("pasted %1 %2").arg(format, QString::fromUtf8(*bytes)));
            notifier->setEnabled(false);
            // Deleted later because this code runs inside the notifier's own signal. It is
            // disabled before the descriptor is closed, so it does not go on watching a closed
            // number.
            notifier->deleteLater();
            delete bytes;
            ::close(fd);
        });
    }
    void shellSignal(const QString& name) {
        bus_.send(QDBusMessage::createSignal(QStringLiteral("/org/gnome/Shell/Introspect"),
                                             QStringLiteral("org.gnome.Shell.Introspect"), name));
    }
    void respond(const QString& request, uint code, const QVariantMap& results) {
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        bus_.send(signal);
    }
    // Returns true so that a caller can refuse and leave in one statement: the error sent here is
    // the answer, and QtDBus must not add its own.
    bool replyError(const QDBusMessage& message) {
        bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                           QStringLiteral("not offered")));
        return true;
    }
    bool replyWindows(const QDBusMessage& message) {
        QDBusArgument windows;
        // The dictionary is marshalled by hand: the key and value types are declared first, and
        // each pair stands between beginMapEntry and endMapEntry.
        windows.beginMap(QMetaType::fromType<qulonglong>(), QMetaType::fromType<QVariantMap>());
        windows.beginMapEntry();
        // The focused window is 7 unless the test names another.
        const QString id = options_.focused.section(u'|', 2, 2);
        // With focused set to "org.example.Notes|Draft|12" and two title changes so far, window 12
        // is reported as "Draft (2)".
        QString title = options_.focused.section(u'|', 1, 1);
        if (titleChanges_ > 0) title += QStringLiteral(" (%1)").arg(titleChanges_);
        windows << (id.isEmpty() ? qulonglong(7) : id.toULongLong())
                << QVariantMap{{QStringLiteral("app-id"), options_.focused.section(u'|', 0, 0)},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("has-focus"), true}};
        windows.endMapEntry();
        windows.beginMapEntry();
        // This window is listed every time without the focus, so a client has to go by has-focus.
        // A test that names its own window should pick a number other than 8, or the key would
        // appear twice.
        windows << qulonglong(8)
                << QVariantMap{{QStringLiteral("app-id"), QStringLiteral("org.other.App")},
                               {QStringLiteral("title"), QStringLiteral("behind")},
                               {QStringLiteral("has-focus"), false}};
        windows.endMapEntry();
        windows.endMap();
        bus_.send(message.createReply(QVariant::fromValue(windows)));
        return true;
    }

    QDBusConnection bus_;
    Options options_;
    // An empty session path means that no session of that kind is open.
    QString shortcutsSession_, remoteSession_, token_;
    int tokens_ = 0;
    // Stays set once RequestClipboard has come, also for later sessions. It has to come before
    // Start for the Response to say clipboard_enabled.
    bool clipboardRequested_ = false;
    QString desktopFormat_;
    QByteArray desktopText_;
    bool stalled_ = false;
    int nextReplyDelay_ = 0; // milliseconds
    int replyDelay_ = 0;     // milliseconds, for every answer after the next
    bool dropNext_ = false;
    bool silent_ = false;
    QTimer titles_;
    int titleChanges_ = 0;
    // These write ends are left open for the life of the process, so a reader of a stalled
    // clipboard sees neither data nor an end.
    std::vector<int> stalledWriters_;
    uint serial_ = 0;
    QMap<uint, QString> transfers_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // QtDBus can marshal only registered types, so this comes before the first message that
    // carries shortcuts.
    registerPortalTypes();
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Past the end this is an empty string, so a last --shortcuts or --remote without a value
        // counts as a refusal, like any word other than grant.
        const QString next = args.value(i + 1);
        if (a == QLatin1StringView("--shortcuts"))
            options.shortcutsGranted = next == QLatin1StringView("grant"), ++i;
        else if (a == QLatin1StringView("--remote"))
            options.remoteGranted = next == QLatin1StringView("grant"), ++i;
        else if (a == QLatin1StringView("--no-remote"))
            options.remote = false;
        else if (a == QLatin1StringView("--no-shortcuts"))
            options.shortcuts = false;
        else if (a == QLatin1StringView("--focused"))
            options.focused = next, ++i;
        else if (a == QLatin1StringView("--token-valid"))
            options.validToken = next, ++i;
        else if (a == QLatin1StringView("--no-clipboard"))
            options.clipboard = false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(bus, options);
    // The objects are registered before the names, so a client that calls as soon as a name
    // appears finds them in place. SubPath brings in the calls on session paths below the
    // portal's.
    if (!bus.registerVirtualObject(portalPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerVirtualObject(QStringLiteral("/org/gnome/Shell/Introspect"), &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) ||
        !bus.registerService(QStringLiteral("org.gnome.Shell.Introspect"))) {
        std::fprintf(stderr, "fake_portal: cannot take the portal's names\n");
        return 1;
    }
    // Read as bytes, every whole line at once: the test may write several commands in one go.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds an unfinished line between reads. If "focus a|b\npre" arrives, the focus command runs
    // and "pre" waits for the rest of its line.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // The end of the input ends the process too, so it does not outlive a test that has closed
        // its side of the pipe.
        if (n <= 0) return QCoreApplication::quit();
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            portal.command(QString::fromUtf8(pending.left(end)).trimmed());
    });
    // Said only once the names are taken and the input is watched, so a test that waits for it can
    // call and send commands straight away.
    say(QStringLiteral("ready"));
    return app.exec();
}
