// A small surface of our own on the Wayland compositor's overlay layer (the layer shell), over every
// window, for the pill: anchored at the bottom centre of the output the user is on, kept clear of panels
// that reserve space, never given the keyboard, taking the pointer only inside a given input region.
//
// It speaks to the compositor over a connection of its own, so it works whatever platform Qt itself
// runs on (XWayland included). It draws nothing by itself: on each frame it hands a painter, scaled to
// the output's buffer scale, to the owner's paint function and shows what was painted. Pointer events
// over it come back as signals in its own logical coordinates.
//
// The compositor picks the output when the overlay is shown: the one the user is on (the focused one,
// on wlroots compositors). Hiding and showing again moves it to the output the user is on then.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quorvel::wayland {

// The buffer scale to draw at: the largest scale of the outputs the surface is on; before the compositor
// says which, the largest of all outputs (a frame drawn finer than needed is scaled down cleanly, a
// coarser one would be blurred). Never below 1.
int overlayScale(const std::vector<int>& enteredOutputs, const std::vector<int>& allOutputs);

class LayerOverlay : public QObject {
    Q_OBJECT
public:
    struct Options {
        QSize size;           // logical size of the overlay
        int bottomMargin = 0; // gap between the output's usable bottom edge and the overlay
        QString role;         // the layer's namespace, which the compositor's rules may name
    };

    // The overlay on this session's compositor, not yet shown; null when there is no Wayland display,
    // it cannot be reached, or it lacks the layer shell (then `why`, when given, says which).
    static std::unique_ptr<LayerOverlay> connect(const Options& options, QString* why = nullptr);
    ~LayerOverlay() override;

    // Paints the overlay: logical coordinates, the painter's device already at the buffer scale and
    // cleared to transparent.
    void setPaint(std::function<void(QPainter&)> paint);

    void show();
    void hide();
    bool isShown() const;
    // Shown, configured by the compositor, and a frame committed.
    bool isMapped() const;
    // Paints again on the compositor's next frame.
    void update();
    // Only `region` (logical overlay coordinates) takes the pointer; an empty one lets it all through.
    void setInputRegion(const QRect& region);

    QSize size() const;
    int scale() const;
    // The output the overlay is on (its Wayland name, such as "HEADLESS-1"), empty until known.
    QString outputName() const;
    // Where the pointer is over the overlay, while it is.
    std::optional<QPointF> pointer() const;
    // Frames committed so far (tests wait for one after a change).
    int framesCommitted() const;

signals:
    void pointerEntered(QPointF position);
    void pointerMoved(QPointF position);
    void pointerLeft();
    void buttonPressed(Qt::MouseButton button, QPointF position);
    void buttonReleased(Qt::MouseButton button, QPointF position);
    void scaleChanged(int scale);
    // The compositor connection broke: nothing is shown from then on.
    void lost();

private:
    struct Impl;
    explicit LayerOverlay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace quorvel::wayland
