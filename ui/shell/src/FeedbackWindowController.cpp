#include "FeedbackWindowController.h"

#include "FeedbackView.h"
#include "TopBezel.h"
#include "WindowFrame.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/shell/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace quorvel {

// A window without the window manager's title bar, which would show "Send feedback" over the form's
// own heading: the application's frame, its own close button at the top left, and the form's background
// to drag it by. Not resizable.
class FeedbackWindowController::Window : public QWidget {
public:
    static constexpr int closeLeft = 12;
    static constexpr int closeCentre = 17; // from the top, in the form's top padding

    explicit Window(FeedbackWindowController& controller)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), controller_(controller) {
        setObjectName(u"feedback-window"_s);
        setWindowTitle(u"Send feedback"_s);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        close_ = new WindowButton(WindowButton::Role::close, this);
        close_->move(closeLeft, closeCentre - close_->height() / 2);
        connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
        new WindowFrame(this, MainWindow::cornerRadius, MainWindow::outlineWidth);
    }
    WindowButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::bg); }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        controller_.windowWillClose();
    }

private:
    FeedbackWindowController& controller_;
    WindowButton* close_;
};

const QString& FeedbackWindowController::placeholder() {
    static const QString text =
        u"What's on your mind? If it's a bug, what did you expect and what happened?"_s;
    return text;
}

FeedbackWindowController& FeedbackWindowController::shared() {
    static auto* controller = new FeedbackWindowController; // lives for the whole process
    return *controller;
}

FeedbackWindowController::FeedbackWindowController(FeedbackModel::Sender sender, Clock& clock,
                                                   QObject* parent)
    : QObject(parent), sender_(std::move(sender)), clock_(clock) {}

FeedbackWindowController::~FeedbackWindowController() {
    delete view_;
    delete model_;
}

QWidget* FeedbackWindowController::window() const {
    return window_.get();
}

QAbstractButton* FeedbackWindowController::closeButton() const {
    return window_ ? window_->closeButton() : nullptr;
}

void FeedbackWindowController::show() {
    if (!window_) window_ = std::make_unique<Window>(*this);
    if (!model_) {
        auto* model = new FeedbackModel(sender_, clock_, this);
        // The form that was sent, and no other: a new form opened since stays.
        model->onSent = [this, model] {
            if (model_ != model) return;
            window_->hide();
            drop();
        };
        model_ = model;
        view_ = new FeedbackView(*model, placeholder());
        window_->layout()->addWidget(view_);
        window_->closeButton()->raise();
        window_->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void FeedbackWindowController::windowWillClose() {
    if (model_ && model_->phase() == FeedbackModel::Phase::sent) drop();
}

void FeedbackWindowController::drop() {
    // Both may be in the middle of a call of their own (the send button's click, the sent timer).
    if (view_) view_->deleteLater();
    if (model_) model_->deleteLater();
    view_ = nullptr;
    model_ = nullptr;
}

} // namespace quorvel
