// One finished transcript, opened from the transcribe pane: its name, language and duration, the full
// text, a copy button and an Export button whose menu lists the formats. Picking Text, Markdown or
// PDF asks where to save (the name proposed from the transcript's file) and writes the file; the
// outcome is told in a toast. DOCX and SRT are listed, drawn muted, and only say they are not
// available yet. The panel changes neither the transcript nor the list.
#pragma once

#include "quorvel/core/stores/TranscriptExporter.h"
#include "quorvel/core/stores/TranscriptStore.h"
#include "quorvel/kit/KitButton.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class AppState;
class IconButton;

// The transcript's text: plain text wrapped to at most 620 wide with 8.1 between lines, never cut off.
class TranscriptText : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal bodyMeasure = 620;
    static constexpr qreal lineSpacing = 8.1;

    explicit TranscriptText(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The lines as laid out at `width` (at most the measure).
    QStringList lines(qreal width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// One row of the export menu: its label in ink, or muted for a format that is not written (still
// clickable), on a highlight while the pointer is over it.
class ExportMenuItem : public KitButton {
    Q_OBJECT
public:
    ExportMenuItem(const QString& label, bool enabled, QWidget* parent = nullptr);
    bool isEnabledLook() const { return enabled_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override { update(); }
    qreal focusRingRadius() const override { return 8 + 3; }

private:
    bool enabled_;
};

// The menu: one row per format in the order given, as wide as its widest row, on an ink-bordered card
// with an ink hard shadow.
class ExportMenu : public QWidget {
    Q_OBJECT
public:
    ExportMenu(std::vector<TranscriptExportFormat> options,
               std::function<void(TranscriptExportFormat)> onPick, QWidget* parent = nullptr);
    const std::vector<ExportMenuItem*>& items() const { return items_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ExportMenuItem*> items_;
};

class TranscriptPanel : public QWidget {
    Q_OBJECT
public:
    // The order the menu offers the formats in.
    static const std::vector<TranscriptExportFormat>& menuOrder();

    // `chooseExportPath` asks where to save, given the proposed file name; none when the user cancels.
    TranscriptPanel(const TranscriptItem& item, AppState& state,
                    std::function<std::optional<QString>(const QString& proposedName)> chooseExportPath,
                    QWidget* parent = nullptr);

    const TranscriptItem& item() const { return item_; }
    bool showsExportMenu() const { return layer_ != nullptr; }
    void setShowExport(bool show);
    // Exports in `format` and tells the outcome.
    void runExport(TranscriptExportFormat format);

    IconButton* copyButton() const { return copy_; }
    KitButton* exportButton() const { return export_; }
    ExportMenu* exportMenu() const;
    TranscriptText* textView() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLayer();

    TranscriptItem item_;
    AppState& state_;
    std::function<std::optional<QString>(const QString&)> chooseExportPath_;
    IconButton* copy_;
    KitButton* export_;
    TranscriptText* text_;
    QWidget* layer_ = nullptr;
};

} // namespace quorvel
