#include "RootView.h"

#include "PageColumn.h"
#include "Sidebar.h"
#include "TopBezel.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Overlays.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {
namespace {

// The pop-up menu's layer: transparent over the whole window; a press anywhere outside the menu
// dismisses it and goes no further.
class MoreMenuLayer : public QWidget {
public:
    MoreMenuLayer(const MoreMenuRequest& request, std::function<void()> dismiss, QWidget* parent)
        : QWidget(parent), dismiss_(std::move(dismiss)), menu_(new MoreMenuView(request, dismiss_, this)) {
        setObjectName(QStringLiteral("more-menu-layer"));
        anchor_ = request.anchor;
        setGeometry(parent->rect());
    }
    MoreMenuView* menu() const { return menu_; }
    void place() {
        setGeometry(parentWidget()->rect());
        menu_->resize(menu_->sizeHint());
        menu_->move(RootView::moreMenuOrigin(anchor_, height()).toPoint());
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        const auto dismiss = dismiss_; // the layer may go while it runs
        dismiss();
    }

private:
    std::function<void()> dismiss_;
    MoreMenuView* menu_;
    QRectF anchor_;
};

void retire(QWidget* widget) {
    // An overlay can go from inside its own click handler: it leaves once that has returned.
    widget->hide();
    widget->deleteLater();
}

} // namespace

RootView::RootView(AppState& state, const PaneViews& views, UpdateController* updates, QWidget* parent)
    : QWidget(parent), state_(state), bezel_(new TopBezel(state, this)), sidebar_(new Sidebar(state, this)),
      page_(new PageColumn(state, views, this)),
      toastAnimator_(new Animator(
          this, [this] { return toastShown_.isRunning(); }, [this] { toastFrame(); })) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bezel_);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(sidebar_);
    row->addWidget(page_, 1);
    column->addLayout(row, 1);

    if (updates) {
        auto badge = [this, updates] { sidebar_->setUpdatesBadge(updates->anythingAvailable()); };
        connect(updates, &UpdateController::changed, this, badge);
        badge();
    }
    connect(&state_, &AppState::toastChanged, this, &RootView::toastChanged);
    connect(&state_, &AppState::moreMenuChanged, this, &RootView::moreMenuChanged);
    connect(&state_, &AppState::confirmChanged, this, &RootView::confirmChanged);
    toastChanged();
    moreMenuChanged();
    confirmChanged();
}

QPointF RootView::moreMenuOrigin(const QRectF& anchor, qreal layerHeight) {
    return {std::max(anchor.right() - MoreMenuView::menuWidth, 8.0),
            std::min(anchor.bottom() + 6, layerHeight - 160)};
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::alt);
}

void RootView::resizeEvent(QResizeEvent*) {
    placeToast();
    if (auto* layer = static_cast<MoreMenuLayer*>(menuLayer_.data())) layer->place();
}

// --- Toast --------------------------------------------------------------------------------------------

void RootView::toastChanged() {
    const auto& text = state_.toast();
    if (text) {
        // A new message while one shows replaces it in place; the entrance is for a toast arriving.
        const bool arriving = !toast_ || toastLeaving_;
        if (toast_) retire(toast_);
        toast_ = new ToastView(*text, this);
        toast_->setObjectName(QStringLiteral("toast"));
        toastLeaving_ = false;
        if (arriving) {
            toastShown_.set(0);
            toastShown_.animateTo(1, toastMotion);
        }
        placeToast();
        toast_->show();
        restack();
    } else if (toast_ && !toastLeaving_) {
        toastLeaving_ = true;
        toastShown_.animateTo(0, toastMotion);
    }
    toastAnimator_->kick();
}

void RootView::toastFrame() {
    if (!toast_) return;
    if (toastLeaving_ && !toastShown_.isRunning()) {
        retire(toast_);
        toast_ = nullptr;
        toastLeaving_ = false;
        return;
    }
    placeToast();
}

void RootView::placeToast() {
    if (!toast_) return;
    const QSize size = toast_->sizeHint();
    toast_->resize(size);
    const int top = height() - qRound(toastBottom) - size.height();
    // In from (and out to) the window's bottom edge, fading as it goes. The toast itself moves, rather
    // than being drawn moved by its effect: Qt repaints what a moving widget uncovers, but not what an
    // effect drew outside the widget a frame before.
    const qreal shown = toastShown_.value();
    toast_->move((width() - size.width()) / 2, top + qRound((1 - shown) * (height() - top)));
    if (auto* effect = qobject_cast<KitEffect*>(toast_->graphicsEffect()))
        effect->setOpacity(std::clamp(shown, 0.0, 1.0));
}

// --- Pop-up menu and confirmation ---------------------------------------------------------------------

void RootView::moreMenuChanged() {
    if (menuLayer_) retire(menuLayer_);
    menuLayer_ = nullptr;
    if (const auto& request = state_.moreMenu()) {
        auto* layer = new MoreMenuLayer(
            *request, [this] { state_.setMoreMenu(std::nullopt); }, this);
        menuLayer_ = layer;
        layer->place();
        layer->show();
        restack();
        layer->menu()->setFocus(Qt::PopupFocusReason);
    }
}

void RootView::confirmChanged() {
    if (confirm_) retire(confirm_);
    confirm_ = nullptr;
    if (const auto& request = state_.confirm()) {
        confirm_ = new ConfirmDialogView(
            *request, [this] { state_.setConfirm(std::nullopt); }, this);
        confirm_->setObjectName(QStringLiteral("confirm-dialog"));
        confirm_->show();
        restack();
    }
}

void RootView::restack() {
    if (toast_) toast_->raise();
    if (menuLayer_) menuLayer_->raise();
    if (confirm_) confirm_->raise();
}

bool RootView::focusNextPrevChild(bool next) {
    // Keyboard focus stays in the front-most of the dialog and the menu while either is up.
    QWidget* trap = confirm_ ? static_cast<QWidget*>(confirm_) : menuLayer_.data();
    if (!trap) return QWidget::focusNextPrevChild(next);
    QList<QWidget*> stops;
    for (QWidget* child : trap->findChildren<QWidget*>())
        if (child->isVisibleTo(trap) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
            stops << child;
    if (stops.isEmpty()) return true;
    const qsizetype at = stops.indexOf(focusWidget());
    const qsizetype n = stops.size();
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace quorvel
