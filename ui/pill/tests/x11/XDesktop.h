// The X desktop as a user at it would drive and see it, through the command-line tools of the test
// session: the pointer moved and clicked with XTest (xdotool), the focused window and the window
// manager's view of a window read back (xdotool, xprop), the screen as it shows (ImageMagick's import).
#pragma once

#include <QDir>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quorvel::test {

inline QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline void movePointer(QPoint global) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                    QString::number(global.x()), QString::number(global.y())});
}

inline void click(QPoint global) {
    movePointer(global);
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

// The name of the window that has the keyboard focus.
inline QString focusedWindowName() {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")});
}

// The window manager's active window, as a number.
inline QString activeWindow() {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
}

// A property of a window, as xprop prints it.
inline QString windowProperty(unsigned long window, const char* name) {
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
}

// The whole screen as it shows now: what the windows draw, cut by their shapes and composited by a
// compositing manager when one runs.
inline QImage screen() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.png"));
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Writes `image` as build/screenshots/<name>.png, where people look at it.
inline void keepShot(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(QV_PILL_SCREENSHOTS));
    image.save(QStringLiteral(QV_PILL_SCREENSHOTS) + u'/' + name + QStringLiteral(".png"));
}

} // namespace quorvel::test
