#include "FeedbackView.h"

#include "FeedbackModel.h"
#include "WindowDragArea.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/QVTextField.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

QFont bodyFont(qreal size, FontWeight weight = FontWeight::regular) {
    return Fonts::font(FontFamily::interface, size, weight, 0.2);
}

// The message box: a rounded card with an ink border, the editor inside it and the placeholder over
// the editor while the message is empty (clicks pass through it to the editor).
class MessageBox : public QWidget {
public:
    explicit MessageBox(QWidget* parent) : QWidget(parent) { setFixedHeight(FeedbackView::messageHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), 11, Theme::card);
        strokeInside(painter, rect(), 11, Theme::ink, 1.5);
    }
};

} // namespace

FeedbackView::FeedbackView(FeedbackModel& model, const QString& placeholder, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(u"feedback-form"_s);
    setFixedWidth(formWidth);
    WindowDragArea::install(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 34, 24, 22);
    column->setSpacing(8);

    auto* heading = new KitLabel(u"Send feedback"_s,
                                 Fonts::font(FontFamily::display, 20, FontWeight::heavy, 0.55), Theme::ink);
    auto* sub =
        new KitLabel(u"Goes straight to us — bugs, ideas, anything."_s, bodyFont(12.5), Theme::muted, true);
    column->addWidget(heading);
    column->addSpacing(qRound(Theme::Metrics::titleSubGap) - column->spacing());
    column->addWidget(sub);
    column->addSpacing(qRound(Theme::s16) - column->spacing());

    kind_ = new SegControl({u"Feedback"_s, u"Bug report"_s}, model_.kindIndex());
    column->addWidget(kind_, 0, Qt::AlignLeft);
    column->addSpacing(qRound(Theme::s12) - column->spacing());

    auto* box = new MessageBox(this);
    editor_ = new QPlainTextEdit(box);
    editor_->setAccessibleName(u"Message"_s);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(bodyFont(13));
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setTabChangesFocus(true);
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::ink);
    editor_->setPalette(palette);
    editor_->viewport()->setAutoFillBackground(false);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 6, 8, 6);
    boxLayout->addWidget(editor_);
    auto* placeholderText = new KitLabel(placeholder, bodyFont(13), Theme::muted, true, box);
    placeholderText->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholderText->setGeometry(13, 14, formWidth - 48 - 26, 60);
    placeholder_ = placeholderText;
    column->addWidget(box);
    column->addSpacing(qRound(Theme::s12) - column->spacing());

    email_ = new QVTextField(u"Email (optional — if you'd like a reply)"_s);
    email_->setText(model_.email());
    column->addWidget(email_);
    column->addSpacing(qRound(Theme::s16) - column->spacing());

    // The line runs up to the button, one gap away (see refresh()).
    row_ = new QHBoxLayout;
    status_ = new KitLabel(u" "_s, bodyFont(12), Theme::ink, true);
    send_ = new ToyButton(u"Send"_s, ToyButtonKind::primary);
    row_->addWidget(status_, 1, Qt::AlignVCenter);
    row_->addWidget(send_, 0, Qt::AlignVCenter);
    column->addLayout(row_);

    editor_->setPlainText(model_.message());
    connect(kind_, &SegControl::onChange, &model_, &FeedbackModel::setKindIndex);
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { model_.setMessage(editor_->toPlainText()); });
    connect(email_, &QVTextField::textChanged, &model_, &FeedbackModel::setEmail);
    connect(send_, &QAbstractButton::clicked, &model_, &FeedbackModel::send);
    connect(&model_, &FeedbackModel::changed, this, &FeedbackView::refresh);
    refresh();
}

void FeedbackView::refresh() {
    // The model keeps at most 4,000 characters: an editor holding more is cut back to them.
    if (editor_->toPlainText() != model_.message()) {
        const QSignalBlocker quiet(editor_);
        editor_->setPlainText(model_.message());
        editor_->moveCursor(QTextCursor::End);
    }
    if (kind_->selection() != model_.kindIndex()) kind_->setSelection(model_.kindIndex());
    placeholder_->setVisible(model_.message().isEmpty());

    using Phase = FeedbackModel::Phase;
    const Phase phase = model_.phase();
    if (phase == Phase::sent) {
        status_->setText(u"Sent — thank you! ✓"_s);
        status_->setFont(bodyFont(12, FontWeight::semibold));
        status_->setColor(Theme::ok);
    } else if (phase == Phase::failed) {
        status_->setText(u"Couldn't send — check your connection and try again."_s);
        status_->setFont(bodyFont(12, FontWeight::semibold));
        status_->setColor(Theme::bad);
    } else {
        status_->setText(u" "_s);
        status_->setFont(bodyFont(12));
    }
    send_->setText(phase == Phase::sending ? u"Sending…"_s : u"Send"_s);
    send_->updateGeometry();
    // The button's face is its label's width rounded up to whole pixels; the gap gives that fraction
    // back, so that the line has all the room the row leaves beside the face. The failure's sentence
    // fits there, and a rounded-up face would otherwise push its last word onto a second line.
    row_->setSpacing(qRound(Theme::s8 - (send_->sizeHint().width() - send_->naturalWidth())));
    const bool canSend = model_.canSend();
    // A disabled button hands its focus on as if Tab had been pressed, and the next control would
    // show the keyboard's focus ring: the form keeps the focus instead.
    if (!canSend && send_->hasFocus()) setFocus(Qt::OtherFocusReason);
    send_->setEnabled(canSend);
    if (auto* effect = qobject_cast<KitEffect*>(send_->graphicsEffect()))
        effect->setOpacity(canSend ? 1 : 0.55);
}

void FeedbackView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::bg);
}

} // namespace quorvel
