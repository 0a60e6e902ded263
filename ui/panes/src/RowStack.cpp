/*
 * Lays rows out in a column and moves them through animated values: a top and an opacity for each
 * row, and one height for the column. setRows() matches the new list against rows_, sets the
 * targets and kicks the animator, whose step is place(); that puts the current values on the
 * widgets and removes rows that have faded out. Staying rows come before leaving ones in rows_, an
 * order that targets() and the lookups by key depend on.
 */
#include "RowStack.h"

#include "quorvel/kit/KitEffect.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

RowStack::RowStack(QWidget* parent)
    : QWidget(parent),
      animator_(new Animator(
          this,
          [this] {
              return height_.isRunning() || std::any_of(rows_.begin(), rows_.end(), [](const Placed& r) {
                         return r.top.isRunning() || r.opacity.isRunning();
                     });
          },
          [this] { place(); })) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int RowStack::heightOf(const QWidget* widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

const RowStack::Placed* RowStack::find(const QUuid& key) const {
    for (const Placed& r : rows_)
        if (r.key == key && !r.leaving) return &r;
    return nullptr;
}

QWidget* RowStack::row(const QUuid& key) const {
    const Placed* r = find(key);
    return r ? r->widget : nullptr;
}

// Unlike row(), this answers for a leaving row too. When its key has been listed again, the new
// row comes earlier in rows_ and is the one found.
std::optional<qreal> RowStack::rowTop(const QUuid& key) const {
    for (const Placed& r : rows_)
        if (r.key == key) return r.top.value();
    return std::nullopt;
}

std::optional<qreal> RowStack::rowOpacity(const QUuid& key) const {
    for (const Placed& r : rows_)
        if (r.key == key) return std::clamp(r.opacity.value(), 0.0, 1.0);
    return std::nullopt;
}

// Gives one top for each staying row and then the total, so heights of 40 and 60 yield 0, 40, 100.
// With no staying rows the result is a single 0, which keeps back() valid for the callers.
std::vector<double> RowStack::targets(int width) const {
    std::vector<double> tops;
    double y = 0;
    for (const Placed& r : rows_) {
        if (r.leaving) break;
        tops.push_back(y);
        y += heightOf(r.widget, width);
    }
    tops.push_back(y); // the column's height
    return tops;
}

void RowStack::setRows(const std::vector<Row>& rows, std::optional<Motion> motion) {
    // A hidden stack changes at once even when a motion is given.
    const bool animate = motion && isVisible();
    const Motion how = motion.value_or(Motion::linear(0));
    std::vector<Placed> next;
    next.reserve(rows.size() + rows_.size());
    for (const Row& row : rows) {
        auto it = std::find_if(rows_.begin(), rows_.end(),
                               [&](const Placed& r) { return r.key == row.key && r.widget == row.widget; });
        if (it != rows_.end()) {
            it->leaving = false;
            next.push_back(std::move(*it));
            rows_.erase(it);
            continue;
        }
        row.widget->setParent(this);
        next.push_back(Placed{row.key, row.widget, Animated<double>(0), Animated<double>(0), false, true});
    }
    // Rows matched above were erased from rows_, so what is left here is no longer listed.
    for (Placed& gone : rows_) {
        if (!animate) {
            gone.widget->hide();
            gone.widget->deleteLater();
            continue;
        }
        // It gives up its key: a row of the same key listed again is a new one.
        gone.leaving = true;
        gone.widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (gone.widget->hasFocus()) gone.widget->clearFocus();
        next.push_back(std::move(gone));
    }
    rows_ = std::move(next);

    const std::vector<double> tops = targets(width());
    std::size_t i = 0;
    for (Placed& r : rows_) {
        if (r.leaving) {
            r.opacity.moveTo(0, how, animate);
            continue;
        }
        // A new row's top starts at 0; without this it would travel down from the head of the
        // column while fading in.
        if (r.fresh) r.top.set(tops[i]); // a new row fades in where it belongs
        r.fresh = false;
        r.top.moveTo(tops[i], how, animate);
        r.opacity.moveTo(1, how, animate);
        ++i;
    }
    height_.moveTo(tops.back(), how, animate);
    laidOutWidth_ = width();
    animator_->kick();
    place();
}

int RowStack::heightForWidth(int width) const {
    // At the laid-out width the answer is the height in motion, rounded up, so the surrounding
    // layout follows the animation; any other width gets the final height measured for it. Before
    // the first layout laidOutWidth_ is -1 and height_ answers for every width.
    if (width == laidOutWidth_ || laidOutWidth_ < 0) return int(std::ceil(std::max(0.0, height_.value())));
    return int(targets(width).back());
}

QSize RowStack::sizeHint() const {
    return {200, heightForWidth(width())};
}

void RowStack::resizeEvent(QResizeEvent* event) {
    // The column's own height animation resizes the widget too. Only a change of width may set the
    // values directly, or the first such resize would cut the motion short. Opacities are left
    // alone, so fades go on.
    if (width() != laidOutWidth_) {
        // A new width may wrap rows differently: they take their places at once.
        laidOutWidth_ = width();
        const std::vector<double> tops = targets(width());
        std::size_t i = 0;
        for (Placed& r : rows_)
            if (!r.leaving) r.top.set(tops[i++]);
        height_.set(tops.back());
        updateGeometry();
    }
    QWidget::resizeEvent(event);
    place();
}

void RowStack::place() {
    const int w = width();
    for (auto it = rows_.begin(); it != rows_.end();) {
        // A leaving row stays in rows_ until its fade has stopped; erase() hands back the next
        // position, so the loop must not advance as well.
        if (it->leaving && !it->opacity.isRunning()) {
            it->widget->hide();
            it->widget->deleteLater();
            it = rows_.erase(it);
            continue;
        }
        QWidget* widget = it->widget;
        widget->setGeometry(0, int(std::lround(it->top.value())), w, heightOf(widget, w));
        const qreal opacity = std::clamp(it->opacity.value(), 0.0, 1.0);
        auto* effect = qobject_cast<KitEffect*>(widget->graphicsEffect());
        // The effect exists only while the row is translucent and is reused from step to step;
        // setting a null effect deletes it.
        if (opacity < 1) {
            if (!effect) {
                effect = new KitEffect(widget);
                widget->setGraphicsEffect(effect);
            }
            effect->setOpacity(opacity);
        } else if (effect) {
            widget->setGraphicsEffect(nullptr); // whole again: drawn directly
        }
        // setParent() leaves a new widget hidden, so it is shown here, after it has its geometry.
        // isVisibleTo() ignores whether the stack itself is showing.
        if (!widget->isVisibleTo(this)) widget->show();
        ++it;
    }
    // Makes the parent layout ask for the height again after each step.
    updateGeometry();
}

} // namespace quorvel
