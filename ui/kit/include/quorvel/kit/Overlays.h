// The main window's transient overlays: the toast, the in-window confirmation dialog and the pop-up
// (more) menu. A pane never shows one itself: it places a request in the application state and the
// window shows it with these views (their requests, ConfirmRequest and MoreMenuRequest, live in
// quorvel/core/state/UiRequests.h). `dismiss` is supplied by the host and clears the request; a confirming
// button or a menu row calls it first and then runs the action, so the action finds the request
// already cleared and may place a new one. The action is copied before dismissing, so a host that
// deletes the view from `dismiss` is safe.
#pragma once

#include "quorvel/core/state/UiRequests.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitButton.h"

#include <QHash>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace quorvel {

class KitEffect;
class KitLabel;
class ToyButton;

// A dark capsule card with a short message in light text and an ink hard shadow; no controls.
class ToastView : public QWidget {
    Q_OBJECT
public:
    explicit ToastView(const QString& message, QWidget* parent = nullptr);
    QString message() const { return message_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
};

// The confirmation dialog, filling its parent (and following its size): a dimmed backdrop (a click on it
// cancels) and a card of at most 350 wide, centred, with the title, the wrapping message and, at its right
// edge, "Cancel" and the confirming button. The card pops in (scale 0.92, transparent, 10 lower to its rest)
// with `pop` when shown. The dialog binds no keys; Cancel takes keyboard focus when it appears.
class ConfirmDialogView : public QWidget {
    Q_OBJECT
public:
    ConfirmDialogView(ConfirmRequest request, std::function<void()> dismiss, QWidget* parent = nullptr);

    QWidget* card() const { return card_; }
    ToyButton* cancelButton() const { return cancel_; }
    ToyButton* confirmButton() const { return confirm_; }
    bool appeared() const { return appeared_.target() > 0; }

    static constexpr qreal maxCardWidth = 350;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cancel();
    void confirm();
    void placeCard();
    void applyEntrance();

    ConfirmRequest request_;
    std::function<void()> dismiss_;
    QWidget* card_;
    ToyButton* cancel_;
    ToyButton* confirm_;
    KitEffect* cardEffect_;
    Animated<double> appeared_{0};
    Animator* animator_;
};

// One row of the more menu: the label in "Inter" 12 semibold (red when destructive) on a highlight that
// shows under the pointer or keyboard focus.
class MoreMenuRow : public KitButton {
    Q_OBJECT
public:
    MoreMenuRow(MoreMenuItem item, std::function<void()> dismiss, QWidget* parent = nullptr);
    const MoreMenuItem& item() const { return item_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool isAnimating() const override { return highlight_.isRunning(); }

private:
    void choose();

    MoreMenuItem item_;
    std::function<void()> dismiss_;
    Animated<double> highlight_{0};
};

// The pop-up menu: a card 178 wide holding one row per item, with an ink border and hard shadow. Up
// and Down move between rows, Escape dismisses it. Where it sits is the host's choice (from the
// request's anchor).
class MoreMenuView : public QWidget {
    Q_OBJECT
public:
    MoreMenuView(const MoreMenuRequest& request, std::function<void()> dismiss, QWidget* parent = nullptr);
    static constexpr qreal menuWidth = 178;
    QSize sizeHint() const override;
    QList<MoreMenuRow*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> dismiss_;
};

// Window frames of controls that anchor a pop-up menu. A control reports itself under an identifier;
// collecting from the window's root gives each identifier's frame in the root's coordinates (the
// "qvwindow" space), always as laid out now. Where two controls report one identifier, the later one
// in view order wins.
void reportWindowFrame(QWidget* widget, const QString& id);

class WindowFramePreference {
public:
    using Value = QHash<QString, QRectF>;
    // Merges `next` into `value`; on a shared identifier the frame from `next` replaces the earlier.
    static void reduce(Value& value, const Value& next);
    // The frames reported by `root`'s descendants, in `root`'s coordinates.
    static Value collect(const QWidget* root);
};

} // namespace quorvel
