// The feedback form, 440 wide on the window's background: heading and sub-heading, the kind (Feedback /
// Bug report), a 148-high message box with its placeholder, the optional e-mail field, and a row with
// the status line and the send button ("Sending…" while it sends; dimmed and disabled whenever the form
// cannot be sent). It shows the model and writes every edit to it.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QPlainTextEdit;

namespace quorvel {

class FeedbackModel;
class KitLabel;
class QVTextField;
class SegControl;
class ToyButton;

class FeedbackView : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 440;
    static constexpr int messageHeight = 148;

    FeedbackView(FeedbackModel& model, const QString& placeholder, QWidget* parent = nullptr);

    SegControl* kind() const { return kind_; }
    QPlainTextEdit* messageEditor() const { return editor_; }
    QWidget* placeholder() const { return placeholder_; }
    QVTextField* emailField() const { return email_; }
    KitLabel* status() const { return status_; }
    ToyButton* sendButton() const { return send_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    FeedbackModel& model_;
    SegControl* kind_;
    QPlainTextEdit* editor_;
    QWidget* placeholder_;
    QVTextField* email_;
    QHBoxLayout* row_;
    KitLabel* status_;
    ToyButton* send_;
};

} // namespace quorvel
