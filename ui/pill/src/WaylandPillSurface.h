// The pill's panel in a Wayland session whose compositor offers the layer shell: the panel widget is
// never shown as a window of its own; it is painted into an overlay on the compositor's overlay layer
// (bottom centre of the output the user is on, at that output's scale, never given the keyboard) on
// each repaint, and the pointer over the overlay is handed to the panel as if it were over the widget,
// so hover and the buttons work as on X11. Clicks outside the input region go to the windows below.
#pragma once

#include "quorvel/pill/PillSurface.h"
#include "quorvel/platform/wayland/LayerOverlay.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

namespace quorvel {

class WaylandPillSurface final : public QObject, public PillSurface {
public:
    // The overlay of this session's compositor, sized for the panel; null (with the reason in `why`)
    // where there is none.
    static std::unique_ptr<WaylandPillSurface> connect(QString* why = nullptr);
    explicit WaylandPillSurface(std::unique_ptr<wayland::LayerOverlay> overlay);
    ~WaylandPillSurface() override;

    void prepare(QWidget& panel) override;
    void setInputRegion(QWidget& panel, const QRect& region) override;
    // The overlay layer is above every window already.
    void raise(QWidget&) override {}
    // Known only while the pointer is over the overlay; in the panel's frame of global coordinates.
    std::optional<QPoint> pointer() const override;
    bool passesClicksThrough() const override { return true; }

    wayland::LayerOverlay& overlay() const { return *overlay_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mouse(QEvent::Type type, QPointF position, Qt::MouseButton button);

    std::unique_ptr<wayland::LayerOverlay> overlay_;
    QPointer<QWidget> panel_;
    Qt::MouseButtons buttons_;
};

} // namespace quorvel
