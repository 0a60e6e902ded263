// The transcribe pane's drop zone: a dashed, rounded area that takes one local audio or video file by
// drag and drop, or by a click anywhere in it (or on "Browse files…"), which opens the file dialog.
// It lights up while the pointer or a drag is over it.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class ToyButton;

class TranscribeDropZone : public QWidget {
    Q_OBJECT
public:
    // The format chips: shown only, nothing is checked against them.
    static const QStringList& formatLabels();

    explicit TranscribeDropZone(QWidget* parent = nullptr);

    // The first file of a drop; only local files are taken.
    std::function<void(const QUrl& file)> onDrop;
    std::function<void()> onBrowse;

    bool isHighlighted() const { return hovering_; }
    ToyButton* browseButton() const { return browse_; }

    // The file a drag brings, when the zone takes it: the first URL, if it is a local file.
    static std::optional<QUrl> acceptedFile(const QList<QUrl>& urls);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);

    ToyButton* browse_;
    bool hovering_ = false;
    bool pressed_ = false;
    Animated<double> highlight_{0};
    Animator* animator_;
};

} // namespace quorvel
