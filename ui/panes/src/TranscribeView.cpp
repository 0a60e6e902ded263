/*
 * Switches one pane between the transcript list and a single open transcript. Files from the drop
 * zone and the dialog go to the same transcription action, and the view changes nothing in its own
 * list: the store's itemsChanged signal leads to refresh(). That method picks the view from
 * openedID_ and the store's items, so opening and closing only set the id and call it. The closed
 * view is built once and hidden, while the open view is created for each transcript and discarded
 * afterwards.
 */
#include "TranscribeView.h"

#include "TranscribeDropZone.h"
#include "TranscriptPanel.h"
#include "TranscriptRowView.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// The part after ";;" is a second filter that lets the user pick a file with an extension not
// named in the first.
const QString mediaFilter =
    u"Audio and video (*.m4a *.mp3 *.wav *.aac *.flac *.ogg *.oga *.opus *.aiff *.aif "
    u"*.caf *.wma *.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mpg *.mpeg *.3gp);;All files (*)"_s;

} // namespace

TranscribeDialogs TranscribeDialogs::system() {
    TranscribeDialogs dialogs;
    // Qt's static dialogs are the desktop's own where its platform theme offers one (the portal's
    // included); only local files are offered and taken.
    dialogs.chooseFile = [](QWidget* parent) -> std::optional<QUrl> {
        // The scheme list limits the dialog to local files. Cancelling returns an empty URL, which
        // is not valid and so becomes none below.
        const QUrl url = QFileDialog::getOpenFileUrl(parent, u"Choose audio or video to transcribe"_s,
                                                     QUrl::fromLocalFile(QDir::homePath()), mediaFilter,
                                                     nullptr, {}, {u"file"_s});
        if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
        return url;
    };
    dialogs.chooseExportPath = [](QWidget* parent, const QString& proposedName) -> std::optional<QString> {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The platform may name no documents folder, or one that does not exist; the dialog then
        // starts in the home folder.
        if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
        const QString path =
            QFileDialog::getSaveFileName(parent, u"Export transcript"_s, QDir(folder).filePath(proposedName));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    return dialogs;
}

TranscribeView::TranscribeView(AppState& state, const Clock& clock, TranscribeDialogs dialogs,
                               QWidget* parent)
    : QWidget(parent), state_(state), clock_(clock), dialogs_(std::move(dialogs)), closedView_(new QWidget),
      dropZone_(new TranscribeDropZone), list_(new QVBoxLayout),
      empty_(new KitLabel(u"No transcriptions yet. Drop an audio or video file above and it lands here."_s,
                          Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2), Theme::muted,
                          true)),
      column_(new QVBoxLayout(this)) {
    setObjectName(u"pane-transcribe"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(new PaneHeader(u"Transcribe"_s,
                                      u"Drop in any recording (meetings, memos, lectures) and get "
                                      u"the exact transcript. All on this computer."_s));

    auto* closed = new QVBoxLayout(closedView_);
    closed->setContentsMargins(0, 0, 0, 0);
    closed->setSpacing(int(Theme::s16));
    closed->addWidget(dropZone_);
    auto* card = new ToyCard;
    card->body()->addWidget(new CardTitle(u"Transcriptions"_s));
    card->body()->addSpacing(int(Theme::Metrics::cardTitleGap));
    empty_->setContentsMargins(0, int(Theme::s12), 0, int(Theme::s12));
    card->body()->addWidget(empty_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    card->body()->addLayout(list_);
    closed->addWidget(card);
    // Sits at index 1, between the header and the stretch. showOpenView() inserts at that same
    // index, so a widget added above this one has to be matched there.
    column_->addWidget(closedView_);
    column_->addStretch(1);

    dropZone_->onDrop = [this](const QUrl& file) { state_.actions().transcribeFile(file); };
    dropZone_->onBrowse = [this] { browse(); };
    connect(&state_.transcripts(), &TranscriptStore::itemsChanged, this, &TranscribeView::refresh);
    // Shows what the store already holds, as itemsChanged reports only later changes.
    refresh();
}

void TranscribeView::browse() {
    if (!dialogs_.chooseFile) return;
    // A cancelled dialog gives none and starts nothing.
    if (const std::optional<QUrl> file = dialogs_.chooseFile(this)) state_.actions().transcribeFile(*file);
}

void TranscribeView::requestDelete(const TranscriptItem& item) {
    // The confirmation may be answered after the row, or this view, is gone. The callback
    // therefore captures the state, which outlives the view, and a copy of the id, but neither
    // `this` nor the item reference.
    AppState* state = &state_;
    state_.setConfirm(ConfirmRequest{
        QUuid::createUuid(), u"Delete \""_s + item.name + u"\"?"_s,
        u"The transcript is removed from this list. The original file stays where it is."_s, u"Delete"_s,
        ToyButtonKind::danger, [state, id = item.id] { state->transcripts().deleteItem(id); }});
}

void TranscribeView::open(const QUuid& id) {
    const auto& items = state_.transcripts().items();
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const TranscriptItem& i) { return i.id == id; });
    // Returns before openedID_ is touched, so an unknown id or a running item leaves the present
    // view as it is.
    if (it == items.end() || !it->done) return;
    openedID_ = id;
    refresh();
}

void TranscribeView::closeTranscript() {
    // The id goes first, because refresh() would otherwise find the item again and keep the panel.
    openedID_.reset();
    refresh();
}

// Returns a copy, so the caller holds nothing that points into the store's list. An opened id that
// is no longer in the list gives none, which makes refresh() fall back to the closed view.
std::optional<TranscriptItem> TranscribeView::openedItem() const {
    if (!openedID_) return std::nullopt;
    for (const TranscriptItem& item : state_.transcripts().items())
        if (item.id == *openedID_) return item;
    return std::nullopt;
}

void TranscribeView::refresh() {
    if (const std::optional<TranscriptItem> item = openedItem()) {
        // A panel already showing this item is left alone, so progress on another transcript does
        // not rebuild it. The hidden rows are not updated meanwhile; the refresh on closing
        // catches them up.
        if (!panel_ || panel_->item().id != item->id) showOpenView(*item);
        return;
    }
    if (openView_) showClosedView();
    rebuildRows();
}

void TranscribeView::rebuildRows() {
    const auto& items = state_.transcripts().items();
    empty_->setVisible(items.empty());
    // The sizes are compared first because std::equal reads as many items as there are rows and
    // would run past a shorter list.
    const bool sameRows = rows_.size() == items.size() &&
                          std::equal(rows_.begin(), rows_.end(), items.begin(),
                                     [](const TranscriptRowView* row, const TranscriptItem& item) {
                                         return row->item().id == item.id;
                                     });
    if (sameRows) {
        // Same ids in the same order: the rows take the new data in place. Progress on A in the
        // list A, B lands here, while a new C in front gives C, A, B and builds all rows again.
        for (std::size_t i = 0; i < items.size(); ++i)
            rows_[i]->setItem(items[i]);
        return;
    }
    for (TranscriptRowView* row : rows_) {
        // A row may be the one whose delete control is being handled.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The second argument is true for the last row alone, with three items the one at index 2.
        // It stays right during in-place updates because those keep count and order.
        auto* row = new TranscriptRowView(items[i], i + 1 == items.size(), clock_);
        row->onOpen = [this, id = items[i].id] { open(id); };
        // Reads the item at the time of the click, so the request carries whatever setItem()
        // stored last.
        row->onDelete = [this, row] { requestDelete(row->item()); };
        list_->addWidget(row);
        rows_.push_back(row);
    }
}

void TranscribeView::showOpenView(const TranscriptItem& item) {
    // Opening a second transcript while one is shown replaces the whole open view, its button and
    // panel included.
    if (openView_) {
        openView_->hide();
        openView_->deleteLater();
    }
    closedView_->hide();
    openView_ = new QWidget;
    auto* column = new QVBoxLayout(openView_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(Theme::s16));
    back_ = new ToyButton(u"← All transcriptions"_s, ToyButtonKind::lite);
    column->addWidget(back_, 0, Qt::AlignLeft);
    // The panel gets a callback instead of the dialogs themselves; an unset dialog counts as a
    // cancelled one.
    panel_ = new TranscriptPanel(item, state_, [this](const QString& proposedName) -> std::optional<QString> {
        if (!dialogs_.chooseExportPath) return std::nullopt;
        return dialogs_.chooseExportPath(this, proposedName);
    });
    column->addWidget(panel_);
    connect(back_, &QAbstractButton::clicked, this, &TranscribeView::closeTranscript);
    column_->insertWidget(1, openView_);
}

void TranscribeView::showClosedView() {
    // The back button being handled lives in the open view.
    openView_->hide();
    openView_->deleteLater();
    // Cleared at once, although the widgets live until the event loop deletes them. The button and
    // the panel are children of the open view and go with it, and refresh() relies on the nulls to
    // see that nothing is open.
    openView_ = nullptr;
    panel_ = nullptr;
    back_ = nullptr;
    closedView_->show();
}

} // namespace quorvel
