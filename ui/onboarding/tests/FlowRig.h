// The flow's views on a model with a scripted record (OnboardingRig), drawn offscreen.
#pragma once

#include "AppStateTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeLoginItem.h"
#include "KitTestSupport.h"
#include "OnboardingFlowView.h"
#include "OnboardingRig.h"
#include "ShellTestSupport.h"
#include "StepChrome.h"
#include "quorvel/core/state/AppState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace quorvel::test {

// Renders `widget` at `ratio` device pixels per logical pixel.
inline QImage renderAt(QWidget& widget, qreal ratio) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The flow view over the rig's model, shown offscreen at its fixed size, animations settled.
struct FlowRig : OnboardingRig {
    explicit FlowRig(std::set<Permission> missing = {}, QString key = QStringLiteral("right ctrl"),
                     bool hasTray = true)
        : OnboardingRig(std::move(missing)), key(std::move(key)) {
        StepContext context;
        context.pushToTalkKey = [this] { return this->key; };
        context.speechModelMebibytes = 2392.4;
        context.reduceMotion = [this] { return reduceMotion; };
        context.hasTray = hasTray;
        flow = std::make_unique<OnboardingFlowView>(*model, context, [this]() -> std::optional<QString> {
            ++completions;
            return std::nullopt;
        });
        flow->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::sendPostedEvents();
            quorvel::test::settle();
        }
        QApplication::sendPostedEvents();
    }
    QWidget* step() const { return flow->currentStep(); }
    template <class W = QWidget> W* find(const QString& name) const {
        for (W* w : step()->findChildren<W*>())
            if (w->objectName() == name || w->accessibleName() == name) return w;
        return nullptr;
    }
    // The button of the current step whose text is `text`.
    QAbstractButton* button(const QString& text) const {
        for (QAbstractButton* b : step()->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible()) return b;
        return nullptr;
    }

    QString key;
    bool reduceMotion = false;
    int completions = 0;
    std::unique_ptr<OnboardingFlowView> flow;
};

} // namespace quorvel::test
