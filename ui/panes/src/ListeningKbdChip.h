// The key cap while a key recorder waits for a key: "press a key…" in "JetBrains Mono" 10.5 bold on
// yellow with a 1.5 ink border (radius 6), padded as the key cap, breathing about its centre between
// full size and 1.12 times it, ease-in-out, half a second each way, for as long as it is shown.
#pragma once

#include <QWidget>

namespace quorvel {

class Animator;
class KitEffect;

class ListeningKbdChip : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal pulseScale = 1.12;
    static constexpr double halfCycle = 0.5;

    explicit ListeningKbdChip(QWidget* parent = nullptr);

    static QString text();
    // The scale now (1 while not shown).
    qreal scale() const;
    // The scale `seconds` into the breathing.
    static qreal scaleAt(double seconds);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool pulsing_ = false;
    double since_ = 0;
    KitEffect* effect_;
    Animator* animator_;
};

} // namespace quorvel
