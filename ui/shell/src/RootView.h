// Everything inside the main window: the top strip over the sidebar and the page column, and above
// them the three overlay layers the application state asks for, back to front: the toast (bottom
// centre, 24 above the window's bottom edge, sliding in from the edge), the pop-up menu (a layer over
// the whole window that a click outside the menu dismisses) and the confirmation dialog. Each layer is
// there exactly while the state holds its request; dismissing one clears the request. While the menu
// or the dialog is up, Tab stays inside it. The root's coordinates are the window space in which menu
// anchors are measured.
#pragma once

#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Overlays.h"
#include "quorvel/shell/PaneViews.h"

#include <QPointer>
#include <QWidget>

namespace quorvel {

class AppState;
class PageColumn;
class Sidebar;
class TopBezel;
class UpdateController;

class RootView : public QWidget {
    Q_OBJECT
public:
    // How the toast comes and goes.
    static constexpr Motion toastMotion = Motion::curve(0.34, 1.56, 0.64, 1, 0.3);
    static constexpr qreal toastBottom = 24;

    RootView(AppState& state, const PaneViews& views, UpdateController* updates, QWidget* parent = nullptr);

    TopBezel* bezel() const { return bezel_; }
    Sidebar* sidebar() const { return sidebar_; }
    PageColumn* page() const { return page_; }
    // The overlays now on screen (a leaving toast included); none when absent.
    ToastView* toast() const { return toast_; }
    QWidget* moreMenuLayer() const { return menuLayer_; }
    ConfirmDialogView* confirmDialog() const { return confirm_; }

    // Where a pop-up menu opens for `anchor`: 6 below it with its left edge 178 left of the anchor's
    // right edge, never closer than 8 to the window's left edge, and moved up when less than 160
    // remain below it.
    static QPointF moreMenuOrigin(const QRectF& anchor, qreal layerHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void toastChanged();
    void toastFrame();
    void placeToast();
    void moreMenuChanged();
    void confirmChanged();
    void restack();

    AppState& state_;
    TopBezel* bezel_;
    Sidebar* sidebar_;
    PageColumn* page_;
    QPointer<ToastView> toast_;
    bool toastLeaving_ = false;
    Animated<double> toastShown_{0};
    Animator* toastAnimator_;
    QPointer<QWidget> menuLayer_;
    QPointer<ConfirmDialogView> confirm_;
};

} // namespace quorvel
