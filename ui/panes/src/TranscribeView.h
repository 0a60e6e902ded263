// The transcribe pane: a drop zone that takes one local audio or video file at a time (dropped, or
// picked in the file dialog) and hands it to the file-transcription action, and below it every
// transcript of the list, newest first, running ones with their progress. A click on a finished one
// shows its panel under "← All transcriptions"; deleting one asks first. The pane only shows the
// list: every change comes from the action, and from the deletion the user confirms.
#pragma once

#include "quorvel/core/stores/TranscriptStore.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class AppState;
class Clock;
class KitLabel;
class ToyButton;
class TranscribeDropZone;
class TranscriptPanel;
class TranscriptRowView;

// The dialogs the pane opens; the desktop's own (through its portal where it has one) by default.
struct TranscribeDialogs {
    // A local audio or video file to transcribe; none when the user cancels.
    std::function<std::optional<QUrl>(QWidget* parent)> chooseFile;
    // Where to save an export, proposing `proposedName`; none when the user cancels.
    std::function<std::optional<QString>(QWidget* parent, const QString& proposedName)> chooseExportPath;

    static TranscribeDialogs system();
};

class TranscribeView : public QWidget {
    Q_OBJECT
public:
    // `state` and `clock` (which dates the rows' captions) outlive the view.
    TranscribeView(AppState& state, const Clock& clock,
                   TranscribeDialogs dialogs = TranscribeDialogs::system(), QWidget* parent = nullptr);

    // Asks for a file and hands it to the file-transcription action.
    void browse();
    // Asks to confirm the deletion of `item`'s transcript (the file it came from stays).
    void requestDelete(const TranscriptItem& item);
    // Opens a finished transcript; a running one stays closed.
    void open(const QUuid& id);
    void closeTranscript();

    const std::optional<QUuid>& openedID() const { return openedID_; }
    TranscribeDropZone* dropZone() const { return dropZone_; }
    const std::vector<TranscriptRowView*>& rows() const { return rows_; }
    // The open transcript's panel; none in the closed view.
    TranscriptPanel* panel() const { return panel_; }
    ToyButton* backButton() const { return back_; }

private:
    std::optional<TranscriptItem> openedItem() const;
    void refresh();
    void rebuildRows();
    void showOpenView(const TranscriptItem& item);
    void showClosedView();

    AppState& state_;
    const Clock& clock_;
    TranscribeDialogs dialogs_;
    std::optional<QUuid> openedID_;
    QWidget* closedView_;
    TranscribeDropZone* dropZone_;
    QVBoxLayout* list_;
    KitLabel* empty_;
    std::vector<TranscriptRowView*> rows_;
    QWidget* openView_ = nullptr;
    TranscriptPanel* panel_ = nullptr;
    ToyButton* back_ = nullptr;
    QVBoxLayout* column_;
};

} // namespace quorvel
