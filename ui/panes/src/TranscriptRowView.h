// One row of the transcript list: the file's name (shortened in its middle when the row is narrow),
// its caption (duration, language and day; or "TRANSCRIBING…"), and at the right either the done mark,
// a delete control while the pointer is over the row and "›", or the progress bar of a running item.
// A click on a finished row opens it; a running row takes no clicks and shows no hover.
#pragma once

#include "quorvel/core/stores/TranscriptStore.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace quorvel {

class Clock;
class DoneChip;
class MiddleElidedLabel;
class MiniProgressBar;
class RowDeleteButton;

class TranscriptRowView : public QWidget {
    Q_OBJECT
public:
    TranscriptRowView(const TranscriptItem& item, bool isLast, const Clock& clock, QWidget* parent = nullptr);

    std::function<void()> onOpen;
    std::function<void()> onDelete;

    const TranscriptItem& item() const { return item_; }
    // The row follows its item: progress, completion and caption.
    void setItem(const TranscriptItem& item);
    bool isLast() const { return isLast_; }
    bool isHovering() const { return hovering_; }

    MiddleElidedLabel* nameLabel() const { return name_; }
    QLabel* captionLabel() const { return caption_; }
    RowDeleteButton* deleteButton() const { return delete_; }
    MiniProgressBar* progressBar() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyState();

    TranscriptItem item_;
    bool isLast_;
    const Clock& clock_;
    bool hovering_ = false;
    bool pressed_ = false;
    MiddleElidedLabel* name_;
    QLabel* caption_;
    DoneChip* done_;
    RowDeleteButton* delete_;
    QLabel* chevron_;
    MiniProgressBar* progress_;
};

} // namespace quorvel
