#include "quorvel/kit/Overlays.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {
namespace {

QFont toastFont() {
    return Fonts::font(FontFamily::interface, 13, FontWeight::bold, 0.2);
}
QFont rowFont() {
    return Fonts::font(FontFamily::interface, 12, FontWeight::semibold, 0.2);
}

// A rounded card surface with an inner border, for the dialog and the menu.
class CardSurface : public QWidget {
public:
    CardSurface(qreal radius, QColor fill, QWidget* parent) : QWidget(parent), radius_(radius), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), radius_, fill_);
        strokeInside(painter, rect(), radius_, Theme::ink, 2);
    }

private:
    qreal radius_;
    QColor fill_;
};

// Runs the host's dismiss, then the action: copies both first, since dismissing may delete `this`.
void dismissThenRun(const std::function<void()>& dismiss, const std::function<void()>& action) {
    const auto dismissCopy = dismiss;
    const auto actionCopy = action;
    if (dismissCopy) dismissCopy();
    if (actionCopy) actionCopy();
}

const char* const frameIdProperty = "qvWindowFrameId";

} // namespace

// --- Toast

ToastView::ToastView(const QString& message, QWidget* parent) : QWidget(parent), message_(message) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(message);
    auto* effect = new KitEffect(this);
    effect->setShadow(hardShadow(4, Theme::ink, 12));
    setGraphicsEffect(effect);
}

QSize ToastView::sizeHint() const {
    const QSizeF text = textSize(toastFont(), message_);
    return {qCeil(text.width() + 40), qCeil(text.height() + 20)};
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 12, Theme::ink);
    strokeInside(painter, rect(), 12, Theme::ink, 2);
    drawTextLine(painter, QPointF(20, 10), toastFont(), Theme::card, message_);
}

// --- Confirmation dialog

ConfirmDialogView::ConfirmDialogView(ConfirmRequest request, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), request_(std::move(request)), dismiss_(std::move(dismiss)),
      card_(new CardSurface(16, Theme::card, this)), cardEffect_(new KitEffect(card_)),
      animator_(new Animator(
          this, [this] { return appeared_.isRunning(); }, [this] { applyEntrance(); })) {
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(0);
    auto* title = new KitLabel(request_.title, Fonts::display(16, FontWeight::heavy), Theme::ink, true);
    auto* message =
        new KitLabel(request_.message, Fonts::font(FontFamily::interface, 12.5, FontWeight::regular, 0.2),
                     Theme::muted, true);
    // An empty title keeps its line, so the gap above the message stays.
    title->setMinimumHeight(qCeil(QFontMetricsF(title->font()).height()));
    column->addWidget(title);
    column->addSpacing(5);
    column->addWidget(message);
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(9);
    buttons->addStretch(1);
    cancel_ = new ToyButton(QStringLiteral("Cancel"), ToyButtonKind::lite);
    confirm_ = new ToyButton(request_.confirmLabel, request_.confirmKind);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    cardEffect_->setShadow(hardShadow(6, Theme::ink, 16));
    card_->setGraphicsEffect(cardEffect_);
    card_->setAccessibleName(request_.title);
    card_->setAccessibleDescription(request_.message);
    applyEntrance();

    connect(cancel_, &QAbstractButton::clicked, this, &ConfirmDialogView::cancel);
    connect(confirm_, &QAbstractButton::clicked, this, &ConfirmDialogView::confirm);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    placeCard();
}

bool ConfirmDialogView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ConfirmDialogView::cancel() {
    const auto dismiss = dismiss_;
    if (dismiss) dismiss();
}

void ConfirmDialogView::confirm() {
    dismissThenRun(dismiss_, request_.action);
}

void ConfirmDialogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeCard();
    if (appeared_.target() == 0) {
        appeared_.animateTo(1, Theme::pop);
        animator_->kick();
        cancel_->setFocus(Qt::OtherFocusReason);
    }
}

void ConfirmDialogView::applyEntrance() {
    const qreal a = appeared_.value();
    cardEffect_->setScale(0.92 + 0.08 * a);
    cardEffect_->setOpacity(std::clamp(a, 0.0, 1.0));
    cardEffect_->setTranslation(QPointF(0, 10 * (1 - a)));
}

void ConfirmDialogView::placeCard() {
    const int w = int(std::min(maxCardWidth, qreal(width())));
    const int h = card_->layout()->hasHeightForWidth() ? card_->layout()->totalHeightForWidth(w)
                                                       : card_->sizeHint().height();
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void ConfirmDialogView::resizeEvent(QResizeEvent*) {
    placeCard();
}

void ConfirmDialogView::mousePressEvent(QMouseEvent* event) {
    if (!card_->geometry().contains(event->position().toPoint())) cancel();
}

void ConfirmDialogView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::dim);
}

// --- More menu

MoreMenuRow::MoreMenuRow(MoreMenuItem item, std::function<void()> dismiss, QWidget* parent)
    : KitButton(parent), item_(std::move(item)), dismiss_(std::move(dismiss)) {
    setText(item_.label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &MoreMenuRow::choose);
}

void MoreMenuRow::choose() {
    dismissThenRun(dismiss_, item_.action);
}

QSize MoreMenuRow::sizeHint() const {
    const QSizeF text = textSize(rowFont(), item_.label);
    return {qCeil(text.width() + 20), qCeil(text.height() + 14)};
}

void MoreMenuRow::stateChanged() {
    highlight_.animateTo(isHovering() || hasFocus() ? 1 : 0, Theme::hover);
    animate();
}

// Keyboard focus shows as the hover highlight rather than the ring: the ring would fall outside the
// menu's card.
void MoreMenuRow::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    stateChanged();
}

void MoreMenuRow::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    stateChanged();
}

void MoreMenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal h = highlight_.value();
    QColor fill = Theme::alt, border = Theme::ink;
    fill.setAlphaF(float(h));
    border.setAlphaF(float(h));
    fillRounded(painter, rect(), 8, fill);
    strokeInside(painter, rect(), 8, border, 1.5);
    drawTextLine(painter, QPointF(10, 7), rowFont(), item_.destructive ? Theme::bad : Theme::ink,
                 item_.label);
}

MoreMenuView::MoreMenuView(const MoreMenuRequest& request, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 5, 5, 5);
    column->setSpacing(2);
    for (const MoreMenuItem& item : request.items)
        column->addWidget(new MoreMenuRow(item, dismiss_, this));
    setFixedWidth(int(menuWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* effect = new KitEffect(this);
    effect->setShadow(hardShadow(4, Theme::ink, 12));
    setGraphicsEffect(effect);
    setAccessibleName(QStringLiteral("Menu"));
}

QList<MoreMenuRow*> MoreMenuView::rows() const {
    return findChildren<MoreMenuRow*>(QString(), Qt::FindDirectChildrenOnly);
}

QSize MoreMenuView::sizeHint() const {
    return {int(menuWidth), layout()->sizeHint().height()};
}

void MoreMenuView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: {
        const auto dismiss = dismiss_;
        if (dismiss) dismiss();
        return;
    }
    case Qt::Key_Down:
        focusNextChild();
        return;
    case Qt::Key_Up:
        focusPreviousChild();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MoreMenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 12, Theme::card);
    strokeInside(painter, rect(), 12, Theme::ink, 2);
}

// --- Window frames

void reportWindowFrame(QWidget* widget, const QString& id) {
    widget->setProperty(frameIdProperty, id);
}

void WindowFramePreference::reduce(Value& value, const Value& next) {
    for (auto it = next.begin(); it != next.end(); ++it)
        value.insert(it.key(), it.value());
}

WindowFramePreference::Value WindowFramePreference::collect(const QWidget* root) {
    Value value;
    // Children in stacking order, depth first: the order views are laid out in.
    const std::function<void(const QWidget*)> visit = [&](const QWidget* widget) {
        const QVariant id = widget->property(frameIdProperty);
        if (id.isValid() && widget != root)
            reduce(value,
                   {{id.toString(), QRectF(widget->mapTo(root, QPoint(0, 0)), QSizeF(widget->size()))}});
        for (const QObject* child : widget->children())
            if (child->isWidgetType()) visit(static_cast<const QWidget*>(child));
    };
    visit(root);
    return value;
}

} // namespace quorvel
