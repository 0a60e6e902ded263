// The navigation column at the left of the main window: the product mark and wordmark, the panes in
// three groups (the second and third under "LIBRARY" and "TUNE", where the vocabulary sits beside the
// styles) and a foot with Updates (badged while
// an update is available) and Data & privacy. A click selects the item's pane in the application state.
// The column is 208 wide, or a 78-wide icon rail while the state's sidebar flag is set; between the two
// it moves with the flag's animation, and everything wider than the column is cut at its right edge.
// Its empty parts drag the window.
#pragma once

#include "quorvel/core/state/StateEnums.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitButton.h"

#include <QWidget>

#include <array>
#include <span>
#include <vector>

namespace quorvel {

class AppState;
class QVMark;

class SidebarItem : public KitButton {
    Q_OBJECT
public:
    SidebarItem(AppState& state, Pane pane, QWidget* parent = nullptr);

    Pane pane() const { return pane_; }
    bool isSelected() const;
    bool badge() const { return badge_; }
    void setBadge(bool badge);
    // 0 expanded, 1 collapsed; in between while the column moves.
    void setCollapse(qreal collapse);

    // The rectangle of the item's box (the widget also holds the selected box's shadow).
    static QSizeF boxSize(qreal collapse);

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override;
    qreal focusRingRadius() const override;
    bool isAnimating() const override { return hover_.isRunning(); }
    // Only the box takes clicks, not the room kept for its shadow.
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();

    AppState& state_;
    Pane pane_;
    bool badge_ = false;
    qreal collapse_ = 0;
    Animated<double> hover_{0};
};

class Sidebar : public QWidget {
    Q_OBJECT
public:
    struct Group {
        const char* label; // none for the first group
        std::span<const Pane> panes;
    };
    // The groups of the column, top to bottom, and the foot's items; the one place that says which
    // panes the sidebar shows, and where.
    static std::span<const Group> groups();
    static std::span<const Pane> footPanes();

    explicit Sidebar(AppState& state, QWidget* parent = nullptr);

    // Whether the Updates item shows its dot (any update available).
    void setUpdatesBadge(bool available);
    // 0 expanded, 1 collapsed, as drawn now.
    qreal collapse() const { return collapse_.value(); }
    SidebarItem* item(Pane pane) const;
    const std::vector<SidebarItem*>& items() const { return items_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void collapsedChanged();
    void frame();
    void layoutColumn();

    AppState& state_;
    QVMark* mark_;
    std::vector<SidebarItem*> items_;
    std::vector<qreal> groupLabelTops_; // the label slots of groups 2 and 3
    qreal footLineTop_ = 0;
    Animated<double> collapse_{0};
    Animator* animator_;
};

} // namespace quorvel
