/*
 * Works out which window is active from the properties the window manager puts on the root window,
 * then identifies the program behind it from that window's own properties, /proc and the desktop
 * entries. Property reads go through one helper that turns a missing or unreadable property into
 * empty bytes, so each lookup can fall through to the next source. Every public call first makes
 * sure the shared connection is open, except when the support check answers from its one-second
 * cache. X errors are collected on that connection's flag, which is cleared before a lookup and
 * tested after its last X request.
 */
#include "X11FrontmostApplication.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;

namespace quorvel::x11 {
namespace {

// One property's bytes (8-bit formats) or 32-bit items; empty when the window lacks it or is gone.
QByteArray property(Display* display, Window window, const char* name, Atom type) {
    const Atom atom = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    QByteArray bytes;
    // The length counts 32-bit units, so at most 65536 of them (256 KiB) are read.
    if (XGetWindowProperty(display, window, atom, 0, 1 << 16, False, type, &actualType, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        if (actualType != None && format == 8) bytes = QByteArray(reinterpret_cast<const char*>(data), count);
        if (actualType != None && format == 32 && count > 0) {
            // Xlib hands 32-bit items out as longs.
            bytes = QByteArray(reinterpret_cast<const char*>(data), count * sizeof(long));
        }
        // Xlib allocates the buffer even for a property with no items, so it is freed whatever the
        // format was.
        XFree(data);
    }
    return bytes;
}

std::optional<unsigned long> cardinal(Display* display, Window window, const char* name, Atom type) {
    const QByteArray bytes = property(display, window, name, type);
    // Guards the read below: an absent or empty property has no first item. Further items are
    // ignored.
    if (bytes.size() < static_cast<qsizetype>(sizeof(long))) return std::nullopt;
    return *reinterpret_cast<const unsigned long*>(bytes.constData());
}

QString utf8Property(Display* display, Window window, const char* name) {
    return QString::fromUtf8(property(display, window, name, XInternAtom(display, "UTF8_STRING", False)));
}

// WM_NAME in whatever encoding the window gave it.
QString legacyName(Display* display, Window window) {
    XTextProperty text{};
    QString name;
    if (XGetWMName(display, window, &text) && text.value) {
        char** list = nullptr;
        int count = 0;
        // Success is 0 and failures are negative; a positive result counts characters that could
        // not be converted, and such a name is still used.
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list && count > 0) {
            name = QString::fromUtf8(list[0]);
        }
        if (list) XFreeStringList(list);
        XFree(text.value);
    }
    return name;
}

// A desktop-file id as a window names it: a bare id, or a file name or path ending in ".desktop".
QString desktopID(QString name) {
    // For example, "/usr/share/applications/org.kde.kate.desktop" becomes "org.kde.kate"; a bare
    // id passes unchanged.
    name = name.section(u'/', -1);
    if (name.endsWith(u".desktop"_s)) name.chop(8);
    return name;
}

// A Flatpak's application id, which is its desktop-file id.
QString flatpakID(unsigned long pid) {
    // /proc/<pid>/root shows the file system as that process sees it, so the file is found only
    // for a process inside a Flatpak sandbox.
    const QString info = u"/proc/%1/root/.flatpak-info"_s.arg(pid);
    if (!QFile::exists(info)) return {};
    QSettings settings(info, QSettings::IniFormat);
    return settings.value(u"Application/name"_s).toString();
}

} // namespace

X11FrontmostApplication::X11FrontmostApplication(X11Connection& connection, DesktopEntries& entries)
    : connection_(connection), entries_(entries) {}

bool X11FrontmostApplication::isKnown() {
    if (supportLookedAt_.isValid() && !supportLookedAt_.hasExpired(1000)) return supportsActiveWindow_;
    // Started before the connection is tried, so a failure is also remembered as "not known" for
    // the next second.
    supportLookedAt_.start();
    supportsActiveWindow_ = false;
    if (!connection_.ensureOpen()) return false;
    Display* display = connection_.display();
    const QByteArray supported = property(display, DefaultRootWindow(display), "_NET_SUPPORTED", XA_ATOM);
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const auto* atoms = reinterpret_cast<const unsigned long*>(supported.constData());
    // Items are as wide as a long: with 8-byte longs, 24 bytes hold 3 atoms. An empty property
    // leaves the answer false.
    for (qsizetype i = 0; i < supported.size() / qsizetype(sizeof(long)); ++i)
        supportsActiveWindow_ = supportsActiveWindow_ || atoms[i] == activeWindow;
    return supportsActiveWindow_;
}

std::optional<quint64> X11FrontmostApplication::focusedWindow() {
    if (!connection_.ensureOpen()) return std::nullopt;
    Display* display = connection_.display();
    const auto active = cardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == None) return std::nullopt;
    return quint64(*active);
}

AppContext X11FrontmostApplication::current() {
    if (!connection_.ensureOpen()) return AppContext::unknown();
    Display* display = connection_.display();
    // The error flag is shared and sticky; without this an earlier failure would make the check
    // further down reject a good result.
    connection_.clearError();
    const auto active = cardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == None) return AppContext::unknown();
    Window window = *active;
    // A dialog names its application through the window it belongs to.
    XClassHint classHint{};
    // The owner is asked only when the window has no class of its own. From here on `window`
    // identifies the program, while the title still comes from `*active`, the dialog itself.
    if (!XGetClassHint(display, window, &classHint)) {
        Window owner = None;
        if (XGetTransientForHint(display, window, &owner) && owner != None &&
            XGetClassHint(display, owner, &classHint)) {
            window = owner;
        }
    }
    const QString instance = classHint.res_name ? QString::fromLocal8Bit(classHint.res_name) : QString();
    const QString windowClass = classHint.res_class ? QString::fromLocal8Bit(classHint.res_class) : QString();
    if (classHint.res_name) XFree(classHint.res_name);
    if (classHint.res_class) XFree(classHint.res_class);

    QString title = utf8Property(display, *active, "_NET_WM_NAME");
    if (title.isEmpty()) title = legacyName(display, *active);
    const auto pid = cardinal(display, window, "_NET_WM_PID", XA_CARDINAL);
    QString id = desktopID(utf8Property(display, window, "_GTK_APPLICATION_ID"));
    if (id.isEmpty()) id = desktopID(utf8Property(display, window, "_KDE_NET_WM_DESKTOP_FILE"));
    if (id.isEmpty() && pid) id = flatpakID(*pid);
    // One failed request discards everything, so the caller never gets a mix of fields from a
    // vanished window.
    if (connection_.hadError()) return AppContext::unknown(); // the window went away meanwhile

    // An id that matches no entry is not retried by class: it stays the bundleID, and appName
    // falls back to the window class.
    std::optional<DesktopEntries::Entry> entry =
        id.isEmpty() ? entries_.byWindowClass(windowClass, instance) : entries_.byID(id);
    // The link target "/usr/bin/kate" gives "kate"; a link that cannot be read gives an empty
    // string, which the choices below skip.
    const QString executable =
        pid ? QFileInfo(u"/proc/%1/exe"_s.arg(*pid)).symLinkTarget().section(u'/', -1) : QString();
    AppContext context = AppContext::unknown();
    context.windowTitle = title;
    if (!id.isEmpty())
        context.bundleID = id;
    else if (entry)
        context.bundleID = entry->id;
    else if (!windowClass.isEmpty())
        context.bundleID = windowClass;
    else if (!instance.isEmpty())
        context.bundleID = instance;
    else if (!executable.isEmpty())
        context.bundleID = executable;
    if (entry)
        context.appName = entry->name;
    else if (!windowClass.isEmpty())
        context.appName = windowClass;
    else if (!executable.isEmpty())
        context.appName = executable;
    return context;
}

} // namespace quorvel::x11
