// The PDF form of a transcript: US Letter pages, 72-point margins, the title in bold 18 point over a
// blank line, then the body in 12 point, each line laid out with QTextLayout and placed on the page
// where it still fits; no headers, footers or page numbers.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace quorvel {

enum class TranscriptExportFormat;
struct TranscriptExportError;

namespace TranscriptPdf {

inline constexpr double pageWidth = 612, pageHeight = 792, margin = 72; // points
inline constexpr double titleSize = 18, bodySize = 12;

// Writes the document to `device` (opening it for writing when it is closed). False when no PDF could
// be made there (the device cannot be opened or written).
bool render(QIODevice& device, const QString& title, const QString& body);

} // namespace TranscriptPdf

namespace TranscriptExporter {

// write() with the PDF made by `makePdf` (title, body): a document that cannot be made fails the export
// before anything is written.
using PdfMaker = std::function<std::optional<QByteArray>(const QString& title, const QString& body)>;
std::optional<TranscriptExportError> writeWith(const QString& path, const QString& storedName,
                                               const QString& body, TranscriptExportFormat format,
                                               const PdfMaker& makePdf);

} // namespace TranscriptExporter
} // namespace quorvel
