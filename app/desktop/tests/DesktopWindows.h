// The windows of the application under test as a person sees them on the test's X desktop: where they
// are, what the screen shows of them, clicks and the tray menu. Every wait here ends on what the screen
// shows; the deadlines only end a hang.
#pragma once

#include "WaitUntil.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel::test {

using namespace Qt::StringLiterals;

inline bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    return test::waitUntil(done, ms);
}

// A command's standard output (trimmed), empty when it fails.
inline QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

// Keys typed by xdotool (`type`, `key`), each counted once: the X server's auto-repeat is off meanwhile.
// xdotool holds a key for a moment only, but a busy machine can stall it or the server between the press
// and the release for longer than the repeat delay (660 ms), and the server then types the key again.
inline bool typeKeys(const QStringList& arguments) {
    if (QProcess::execute(u"xset"_s, {u"r"_s, u"off"_s}) != 0) return false;
    const bool typed = xdotool(arguments);
    return QProcess::execute(u"xset"_s, {u"r"_s, u"on"_s}) == 0 && typed;
}

struct Window {
    QString id;
    QRect rect; // on the screen
};

inline Window located(const QString& id) {
    // WINDOW=..., X=..., Y=..., WIDTH=..., HEIGHT=..., SCREEN=...
    QMap<QString, int> values;
    for (const QString& line : output(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, id}).split(u'\n'))
        values[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
    return {id, QRect(values[u"X"_s], values[u"Y"_s], values[u"WIDTH"_s], values[u"HEIGHT"_s])};
}

// The visible top-level windows of a process, with where they are.
inline std::vector<Window> windowsOf(qint64 pid) {
    std::vector<Window> windows;
    for (const QString& id :
         output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)})
             .split(u'\n', Qt::SkipEmptyParts))
        windows.push_back(located(id));
    return windows;
}

inline std::optional<Window> windowNamed(const QString& name) {
    const QString id =
        output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + name + u"$"_s})
            .section(u'\n', 0, 0);
    if (id.isEmpty()) return std::nullopt;
    return located(id);
}

// The window as the screen shows it (its shape applied, what lies around its corners included).
inline QImage capture(const Window& window) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shot.png"_s);
    QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, path});
    return QImage(path).copy(window.rect).convertToFormat(QImage::Format_RGB32);
}

// How many pixels of `rect` (all of them by default) differ by more than a little between two pictures of
// one window.
inline int changedPixels(const QImage& a, const QImage& b, QRect rect = {}) {
    if (a.size() != b.size()) return a.width() * a.height();
    if (rect.isNull()) rect = a.rect();
    int differ = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                60)
                ++differ;
        }
    return differ;
}

// Share of the pixels in `rect` that differ by more than a little between two pictures of one window.
inline double differing(const QImage& a, const QImage& b, const QRect& rect) {
    return double(changedPixels(a, b, rect)) / double(rect.width() * rect.height());
}

// Whether two pictures of one window show the same, a text cursor's blink aside (a few dozen pixels).
inline bool alike(const QImage& a, const QImage& b, const QRect& rect = {}) {
    return changedPixels(a, b, rect) <= 64;
}

// Whether anything is drawn: a window not yet painted is one flat colour.
inline bool drawn(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first) return true;
    return false;
}

// The window once it shows what `done` looks for and has stopped changing: alike three captures in a row,
// so that an animation has run out and a repaint has landed. Empty at the deadline.
inline std::optional<QImage> captureWhen(const Window& window, const std::function<bool(const QImage&)>& done,
                                         int ms = 30000) {
    QImage last;
    int still = 0;
    std::optional<QImage> shown;
    waitFor(
        [&] {
            const QImage now = capture(window);
            still = done(now) && alike(now, last) ? still + 1 : 0;
            last = now;
            if (still >= 2) shown = now;
            return shown.has_value();
        },
        ms);
    return shown;
}

inline void clickAt(const Window& window, QPoint at) {
    xdotool({u"mousemove"_s, u"--sync"_s, u"--window"_s, window.id, QString::number(at.x()),
             QString::number(at.y())});
    xdotool({u"click"_s, u"1"_s});
}

// A click on the tray icon of process `pid`, and `keys` in the menu it opens (Up and Down from where the
// menu opens, then Return). A key that comes before the menu holds the keyboard goes to whichever window
// had it, so the first is sent until the menu shows its highlight, the rest once the menu takes keys.
inline bool chooseFromTrayMenu(qint64 pid, const Window& icon, const QStringList& keys) {
    const std::vector<Window> before = windowsOf(pid);
    xdotool({u"mousemove"_s, u"--sync"_s, QString::number(icon.rect.center().x()),
             QString::number(icon.rect.center().y())});
    xdotool({u"click"_s, u"1"_s});
    std::optional<Window> menu;
    waitFor([&] {
        for (const Window& w : windowsOf(pid))
            if (std::none_of(before.begin(), before.end(), [&](const Window& b) { return b.id == w.id; }))
                menu = w;
        return menu.has_value();
    });
    if (!menu || keys.isEmpty()) return false;
    const std::optional<QImage> closed = captureWhen(*menu, drawn);
    if (!closed) return false;
    bool highlighted = false;
    for (int attempt = 0; attempt < 3 && !highlighted; ++attempt) {
        typeKeys({u"key"_s, keys.front()});
        highlighted = waitFor([&] { return capture(*menu) != *closed; }, 10000);
    }
    return highlighted && typeKeys(QStringList{u"key"_s, u"--delay"_s, u"80"_s} + keys.mid(1));
}

inline void keepScreenshot(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(QV_APP_SCREENSHOTS));
    image.save(QStringLiteral(QV_APP_SCREENSHOTS) + u'/' + name + u".png"_s);
}

} // namespace quorvel::test
