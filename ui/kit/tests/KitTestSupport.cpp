/*
 * Lays a widget out on a coloured host window, renders the host to an image and lets tests read
 * its pixels, send pointer events and move animation time on by hand. A Stage lays out once when
 * built, so a test that changes the widget's size hint calls layout() again before render().
 * Images carry their device pixel ratio, and pixel() uses it to let tests write logical
 * coordinates.
 */
#include "KitTestSupport.h"

#include "quorvel/kit/Animation.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLayout>
#include <QPainter>
#include <QTest>

namespace quorvel::test {

// host_ owns the widget from here on through Qt's parent link, so widget_ stays a plain pointer
// and must not be deleted elsewhere.
Stage::Stage(QWidget* widget, int margin, const QColor& background)
    : host_(std::make_unique<QWidget>()), widget_(widget), margin_(margin) {
    host_->setAutoFillBackground(true);
    QPalette palette = host_->palette();
    palette.setColor(QPalette::Window, background);
    host_->setPalette(palette);
    widget_->setParent(host_.get());
    widget_->move(margin, margin);
    layout();
}

void Stage::layout(QSize size) {
    widget_->ensurePolished();
    // The default QSize is invalid, which selects the size hint; at margin 10 a widget 400 wide
    // then gets a host 420 wide.
    widget_->resize(size.isValid() ? size : widget_->sizeHint());
    host_->resize(widget_->width() + 2 * margin_, widget_->height() + 2 * margin_);
    // Nested layouts settle through posted events, and only in a shown window (offscreen here).
    host_->show();
    for (int i = 0; i < 3; ++i)
        QApplication::sendPostedEvents();
}

QImage Stage::render(qreal ratio) {
    QImage image(host_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before painting so that the host draws in logical units: a host 420 wide at ratio 2
    // fills 840 device pixels.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    host_->render(&image);
    return image;
}

void Stage::showActive() {
    host_->show();
    host_->activateWindow();
    QApplication::setActiveWindow(host_.get());
    (void)QTest::qWaitForWindowExposed(host_.get());
    (void)QTest::qWaitForWindowActive(host_.get());
}

QColor pixel(const QImage& image, qreal x, qreal y) {
    const qreal ratio = image.devicePixelRatio();
    // Truncation picks the device pixel: x 12.75 at ratio 2 gives 25.5 and so column 25.
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("QV_KIT_TEST_PNG");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    image.save(dir + u'/' + name + QStringLiteral(".png"));
}

::testing::AssertionResult passedOverByScreenReaders(QWidget& widget) {
    if (!widget.isVisible()) return ::testing::AssertionFailure() << "not shown";
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&widget);
    if (!node) return ::testing::AssertionFailure() << "no accessible object";
    if (!node->state().invisible) return ::testing::AssertionFailure() << "read as visible";
    if (node->role() != QAccessible::NoRole)
        return ::testing::AssertionFailure() << "read with role " << int(node->role());
    if (const QString name = node->text(QAccessible::Name); !name.isEmpty())
        return ::testing::AssertionFailure() << "read as \"" << name.toStdString() << '"';
    if (node->childCount() > 0)
        return ::testing::AssertionFailure() << "holds " << node->childCount() << " objects";
    return ::testing::AssertionSuccess();
}

void settle() {
    // One step of 2 outlasts the 0.3 a DownloadBar fill takes in its test; a longer animation
    // would still be running.
    AnimationClock::shared().advance(2);
}

void hover(QWidget& widget, bool inside) {
    if (inside) {
        const QPointF local = QRectF(widget.rect()).center();
        QEnterEvent event(local, widget.mapTo(widget.window(), local), widget.mapToGlobal(local));
        QApplication::sendEvent(&widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&widget, &event);
    }
}

} // namespace quorvel::test
