#include "CancelBar.h"

#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {

CancelBar::CancelBar(QWidget* parent)
    : QWidget(parent), animator_(new Animator(
                           this, [this] { return fraction_.isRunning(); }, [this] { update(); })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(int(barHeight));
}

void CancelBar::showEvent(QShowEvent* event) {
    // The run starts the first time the bar is seen; showing it again does not restart it.
    if (!started_) {
        started_ = true;
        fraction_.set(1);
        fraction_.animateTo(0, Motion::linear(runSeconds));
        animator_->kick();
    }
    QWidget::showEvent(event);
}

void CancelBar::paintEvent(QPaintEvent*) {
    const qreal w = width() * fraction();
    if (w <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule(QRectF(0, 0, w, barHeight)), Theme::bad);
}

} // namespace quorvel
