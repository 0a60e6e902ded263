// The main window's top strip: 56 high across the whole window, on the sidebar's colour. It holds the
// window's own buttons (close and minimise; the window has a fixed size, so there is nothing to zoom)
// with the first one's left edge at 20 and their centres 28 below the top, and the sidebar toggle at
// 90. The rest of the strip drags the window.
#pragma once

#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitButton.h"

#include <QWidget>

namespace quorvel {

class AppState;

class WindowButton : public KitButton {
    Q_OBJECT
public:
    enum class Role { close, minimise };
    static constexpr qreal diameter = 12;
    static constexpr qreal spacing = 20; // from one button's left edge to the next one's

    WindowButton(Role role, QWidget* parent = nullptr);
    Role role() const { return role_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override { update(); }
    qreal focusRingRadius() const override { return diameter / 2 + 3; }
    bool event(QEvent* event) override;

private:
    Role role_;
};

// The sidebar toggle: the icon in a 24 box that takes a soft fill under the pointer.
class SidebarToggle : public KitButton {
    Q_OBJECT
public:
    explicit SidebarToggle(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The hover fill's strength now (0 to 1).
    qreal hoverAmount() const { return hover_.value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override;
    qreal focusRingRadius() const override { return 6 + 3; }
    bool isAnimating() const override { return hover_.isRunning(); }

private:
    Animated<double> hover_{0};
};

class TopBezel : public QWidget {
    Q_OBJECT
public:
    explicit TopBezel(AppState& state, QWidget* parent = nullptr);

    WindowButton* closeButton() const { return close_; }
    WindowButton* minimiseButton() const { return minimise_; }
    SidebarToggle* toggle() const { return toggle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowButton* close_;
    WindowButton* minimise_;
    SidebarToggle* toggle_;
};

} // namespace quorvel
