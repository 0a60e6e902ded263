#include "quorvel/kit/QVTextField.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace quorvel {
namespace {

constexpr qreal padV = 10;
constexpr qreal padH = 13;
constexpr qreal radius = 11;

} // namespace

QVTextField::QVTextField(const QString& placeholder, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), effect_(new KitEffect(this)),
      animator_(new Animator(
          this, [this] { return ring_.isRunning(); }, [this] { applyRing(); })) {
    const QFont font = Fonts::font(FontFamily::interface, 13, FontWeight::regular, 0.2);
    edit_->setFont(font);
    edit_->setFrame(false);
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(placeholder);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::ink);
    palette.setColor(QPalette::PlaceholderText, Theme::muted);
    edit_->setPalette(palette);
    edit_->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(int(padH), int(padV), int(padH), int(padV));
    layout->addWidget(edit_);
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setGraphicsEffect(effect_);
    applyRing();

    connect(edit_, &QLineEdit::textChanged, this, &QVTextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &QVTextField::onSubmit);
}

QString QVTextField::text() const {
    return edit_->text();
}
void QVTextField::setText(const QString& text) {
    edit_->setText(text);
}
QString QVTextField::placeholder() const {
    return edit_->placeholderText();
}

QSize QVTextField::sizeHint() const {
    const qreal line = QFontMetricsF(edit_->font()).height();
    return {qCeil(160 + 2 * padH), qCeil(line + 2 * padV)};
}

QSize QVTextField::minimumSizeHint() const {
    return {qCeil(2 * padH + 20), sizeHint().height()};
}

bool QVTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focused_ = event->type() == QEvent::FocusIn;
        ring_.animateTo(focused_ ? 1 : 0, Theme::hover);
        animator_->kick();
    }
    return QWidget::eventFilter(watched, event);
}

void QVTextField::applyRing() {
    effect_->setRing(KitEffect::Ring{3, 3, Theme::yellow, radius, ring_.value()});
    update();
}

void QVTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), radius, Theme::card);
    strokeInside(painter, rect(), radius, Theme::ink, 1.5);
}

} // namespace quorvel
