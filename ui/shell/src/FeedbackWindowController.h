// The one feedback window and the lifetime of its form. show() brings the window up with the form held
// since the last showing (an unsent or failed one comes back as it was) or a new one. A successful send
// closes the window 1.2 s later and drops that form; closing the window drops a sent form and keeps any
// other. Only the form that was sent is ever dropped: a new form opened meanwhile stays.
#pragma once

#include "FeedbackModel.h"
#include "FeedbackView.h"
#include "quorvel/core/base/Clock.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QWidget;

namespace quorvel {

class FeedbackWindowController : public QObject {
    Q_OBJECT
public:
    static const QString& placeholder();

    static FeedbackWindowController& shared();
    explicit FeedbackWindowController(FeedbackModel::Sender sender = {}, Clock& clock = Clock::system(),
                                      QObject* parent = nullptr);
    ~FeedbackWindowController() override;

    void show();

    // The window, once made; the form on it, while one is held.
    QWidget* window() const;
    // The window's own close button, once the window is made.
    QAbstractButton* closeButton() const;
    FeedbackModel* model() const { return model_; }
    FeedbackView* view() const { return view_; }

private:
    class Window;
    void windowWillClose();
    void drop();

    FeedbackModel::Sender sender_;
    Clock& clock_;
    std::unique_ptr<Window> window_;
    QPointer<FeedbackModel> model_;
    QPointer<FeedbackView> view_;
};

} // namespace quorvel
