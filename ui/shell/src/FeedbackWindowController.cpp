#include "FeedbackWindowController.h"

#include "FeedbackView.h"
#include "quorvel/kit/Theme.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace quorvel {

// A titled window with only a close button, not resizable, on the form's background.
class FeedbackWindowController::Window : public QWidget {
public:
    explicit Window(FeedbackWindowController& controller)
        : QWidget(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          controller_(controller) {
        setObjectName(u"feedback-window"_s);
        setWindowTitle(u"Send feedback"_s);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Theme::bg);
        setPalette(palette);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        controller_.windowWillClose();
    }

private:
    FeedbackWindowController& controller_;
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
