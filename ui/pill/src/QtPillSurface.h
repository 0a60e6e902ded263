// The pill's panel on a platform without a desktop of its own (offscreen, or one not yet supported):
// flags that keep it frameless, on top and out of the focus chain; the pointer as Qt knows it; no
// click-through.
#pragma once

#include "quorvel/pill/PillSurface.h"

namespace quorvel {

class QtPillSurface : public PillSurface {
public:
    void prepare(QWidget& panel) override;
    void setInputRegion(QWidget&, const QRect&) override {}
    void raise(QWidget& panel) override;
    std::optional<QPoint> pointer() const override;
    bool passesClicksThrough() const override { return false; }
};

} // namespace quorvel
