// The first step: the mark, the welcome, and "Get started" (also the Return key).
#include "OnboardingControls.h"
#include "OnboardingSteps.h"
#include "StepChrome.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// The product mark on a 112 card with corners of 24, outlined, on a solid ink shadow of 6.
class MarkTile : public QWidget {
public:
    static constexpr qreal side = 112;
    static constexpr qreal radius = 24;

    explicit MarkTile(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(int(side), int(side));
        setAccessibleName(u"Quorvel"_s);
        // The shadow belongs to the effect, not to paintEvent(), so the tile still counts as 112
        // by 112 in the layout. The radius is the card's own, to keep the corners in line.
        OnboardingLook::effectOf(this).setShadow(hardShadow(6, Theme::ink, radius));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), radius, Theme::card);
        painter.save();
        // The mark is painted over the whole square, so it is clipped to the card's corners. The
        // clip is lifted again before the outline, which goes last to lie on top of the mark's
        // edge.
        painter.setClipPath(continuousRect(rect(), radius));
        QVMark::paint(painter, QRectF(rect()));
        painter.restore();
        strokeInside(painter, rect(), radius, Theme::ink, OnboardingLook::border);
    }
};

} // namespace

// Qt tells the main Return key from Enter on the keypad, so each gets its own shortcut. They
// belong to `scope` and go with it.
void bindReturnKey(QWidget* scope, QAbstractButton* button) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), scope);
        // Works only while the focus is on `scope` or inside it, so steps sharing a window don't
        // compete for the key; a step without the focus doesn't hear it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Goes through click(), so the key takes the same path as the mouse and does nothing while
        // the button is disabled.
        QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
    }
}

QWidget* makeWelcomeStep(OnboardingModel& model) {
    auto* step = new QWidget;
    step->setObjectName(u"welcome-step"_s);
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(new MarkTile, 0, Qt::AlignHCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    words->addWidget(new StepTitle(u"Welcome to Quorvel."_s, 32, true));
    words->addWidget(new StepSub(u"Smart dictation that never leaves this computer."_s, true));
    column->addLayout(words);
    auto* start = new ToyButton(u"Get started"_s, ToyButtonKind::primary);
    // Added to the column's own spacing of 18, which puts the button 28 below the words.
    column->addSpacing(10);
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addStretch(1);
    QObject::connect(start, &QAbstractButton::clicked, &model, &OnboardingModel::advance);
    bindReturnKey(step, start);
    return step;
}

// Leaves the model unused: the end of the flow is reported through `onComplete` alone, which
// returns the problem to show, or nothing on success. The caller owns the returned widget.
QWidget* makeDoneStep(OnboardingModel&, const StepContext& context, CompleteAction onComplete) {
    const QString key = context.pushToTalkKey ? context.pushToTalkKey() : QString();
    auto* step = new QWidget;
    step->setObjectName(u"done-step"_s);
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto* keycap = new FnKeycap(96, Theme::yellow, 7, FnKeycap::capLabel(key));
    OnboardingLook::effectOf(keycap).setRotation(-3);
    column->addWidget(keycap, 0, Qt::AlignHCenter);
    column->addSpacing(22);
    column->addWidget(new StepTitle(u"That’s it."_s, 32, true));
    column->addSpacing(8);
    column->addWidget(new StepSub(u"Hold "_s + key + u" anywhere. Talk faster, write smarter."_s, true));
    column->addSpacing(24);
    auto* start = new ToyButton(u"Start using Quorvel"_s, ToyButtonKind::primary);
    column->addWidget(start, 0, Qt::AlignHCenter);
    // Why the end could not be recorded, in the flow's error style; the button tries again.
    auto* failure =
        new KitLabel({}, Fonts::font(FontFamily::interface, 12, FontWeight::semibold, 0.2), Theme::bad, true);
    failure->setObjectName(u"finish-failure"_s);
    failure->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    failure->setContentsMargins(0, qRound(Theme::s12), 0, 0);
    // A hidden label takes no room, so the column stays centred until there is something to say.
    failure->hide();
    column->addWidget(failure);
    column->addStretch(1);
    QObject::connect(start, &QAbstractButton::clicked, step,
                     [failure = QPointer(failure), onComplete = std::move(onComplete)] {
                         // The action may tear down the flow and this step with it, so the label
                         // is held by a QPointer and checked after the call, before anything is
                         // touched. Without an action the click counts as a success.
                         const std::optional<QString> problem = onComplete ? onComplete() : std::nullopt;
                         if (!failure) return;
                         if (problem) failure->setText(*problem);
                         // Also hides the message of an earlier try once a later one succeeds.
                         failure->setVisible(problem.has_value());
                     });
    bindReturnKey(step, start);
    return step;
}

} // namespace quorvel
