// The control at the end of a model row, drawn from a TrailingSpec: a download bar, a failure with
// "Retry", the installed group ("Update", then "Warming up…", "ACTIVE" or "Make active"), "Update",
// "Up to date" or "Download". A new spec of the same shape moves the bar in place; another shape
// builds the control anew. Buttons are named for screen readers with the model they act on.
#pragma once

#include "TierRowRules.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;

namespace quorvel {

class DownloadBar;

class TrailingControl : public QWidget {
    Q_OBJECT
public:
    // What the buttons do; an empty one leaves its button out.
    struct Actions {
        std::function<void()> download; // "Download" and "Retry"
        std::function<void()> update;
        std::function<void()> makeActive;
    };

    TrailingControl(const QString& modelName, Actions actions, QWidget* parent = nullptr);

    void apply(const TrailingSpec& spec);
    const TrailingSpec& spec() const { return spec_; }
    // The bar while a download shows, else none.
    DownloadBar* bar() const { return bar_; }

private:
    void rebuild();
    QAbstractButton* button(const QString& text, const QString& spoken, int kind,
                            const std::function<void()>& action);

    QString modelName_;
    Actions actions_;
    TrailingSpec spec_;
    bool built_ = false;
    QHBoxLayout* row_;
    DownloadBar* bar_ = nullptr;
};

} // namespace quorvel
