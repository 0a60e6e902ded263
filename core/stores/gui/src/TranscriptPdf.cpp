#include "TranscriptPdf.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace quorvel::TranscriptPdf {
namespace {

// Places lines from the top of the text area down, starting a page when the next line would cross
// its foot. A page always takes at least one line, so no text is ever left behind, however tall.
class Pages {
public:
    Pages(QPdfWriter& writer, double height) : writer_(writer), height_(height) {}

    bool place(double lineHeight, const std::function<void(QPointF)>& draw) {
        if (linesOnPage_ > 0 && y_ + lineHeight > height_) {
            if (!writer_.newPage()) return false;
            y_ = 0;
            linesOnPage_ = 0;
        }
        draw(QPointF(0, y_));
        y_ += lineHeight;
        ++linesOnPage_;
        return true;
    }

private:
    QPdfWriter& writer_;
    double height_;
    double y_ = 0;
    int linesOnPage_ = 0;
};

// One paragraph wrapped to `width` and placed line by line; an empty one is a blank line.
bool placeParagraph(Pages& pages, QPainter& painter, QPaintDevice* device, const QString& text,
                    const QFont& font, double width) {
    QTextLayout layout(text, font, device);
    QTextOption option;
    // A word wider than the text area breaks rather than running off the page.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (layout.lineCount() == 0) return pages.place(QFontMetricsF(font, device).height(), [](QPointF) {});
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (!pages.place(line.height(), [&](QPointF at) { line.draw(&painter, at); })) return false;
    }
    return true;
}

} // namespace

bool render(QIODevice& device, const QString& title, const QString& body) {
    // The writer would paint into a closed device without a word and leave it empty.
    if (!device.isOpen() && !device.open(QIODevice::WriteOnly)) return false;
    if (!device.isWritable()) return false;
    QPdfWriter writer(&device);
    writer.setResolution(72); // one unit is one point
    // No document information beyond what the format requires.
    writer.setCreator(QString());
    writer.setTitle(QString());
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(margin, margin, margin, margin), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    painter.setPen(Qt::black);

    // The painter's origin is the top-left corner of the text area, inside the margins.
    const double width = pageWidth - 2 * margin, height = pageHeight - 2 * margin;
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont titleFont(system, &writer);
    titleFont.setPointSizeF(titleSize);
    titleFont.setWeight(QFont::Bold);
    QFont bodyFont(system, &writer);
    bodyFont.setPointSizeF(bodySize);
    bodyFont.setWeight(QFont::Normal);
    // Latin text unshaped: ligatures such as "fi" would come out of a search or a copy as one sign.
    titleFont.setStyleStrategy(QFont::PreferNoShaping);
    bodyFont.setStyleStrategy(QFont::PreferNoShaping);

    Pages pages(writer, height);
    bool ok = placeParagraph(pages, painter, &writer, title, titleFont, width) &&
              placeParagraph(pages, painter, &writer, QString(), titleFont, width);
    // Paragraphs end at line feeds; a carriage return before one belongs to it.
    const QStringList paragraphs = body.split(u'\n');
    for (qsizetype i = 0; ok && i < paragraphs.size(); ++i) {
        QString paragraph = paragraphs[i];
        if (paragraph.endsWith(u'\r')) paragraph.chop(1);
        ok = placeParagraph(pages, painter, &writer, paragraph, bodyFont, width);
    }
    return painter.end() && ok;
}

} // namespace quorvel::TranscriptPdf
