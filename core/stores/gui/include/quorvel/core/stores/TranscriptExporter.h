// Writing one file transcript where the user chose: as plain text, as Markdown, or as a PDF document of
// US Letter pages. The caller asks where (a save dialog, proposing proposedFileName()); this writes the
// whole file at once, so a failed export leaves any file already at that place as it was.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

// The formats the export menu lists; only the first three are written.
enum class TranscriptExportFormat { text, markdown, pdf, docx, srt };

namespace TranscriptExportFormats {
inline constexpr std::array allCases{TranscriptExportFormat::text, TranscriptExportFormat::markdown,
                                     TranscriptExportFormat::pdf, TranscriptExportFormat::docx,
                                     TranscriptExportFormat::srt};
// "Text", "Markdown", "PDF", "DOCX", "SRT": shown to the user.
QString rawValue(TranscriptExportFormat format);
// Exactly one of the raw values (case matters), else none.
std::optional<TranscriptExportFormat> fromRawValue(const QString& raw);
// "txt", "md", "pdf", "docx", "srt".
QString fileExtension(TranscriptExportFormat format);
// Whether files of the format can be written (text, Markdown and PDF).
bool isWritable(TranscriptExportFormat format);
} // namespace TranscriptExportFormats

struct TranscriptExportError {
    // linkRefused: the place is (or leads through) another user's link in a shared folder such as /tmp,
    // which could lead the export over a file of the user's.
    enum class Kind { notImplemented, documentFailed, writeFailed, linkRefused };
    Kind kind;
    TranscriptExportFormat format;

    // "SRT export isn't available yet.", "The PDF document couldn't be made.",
    // "The file couldn't be written.", "The file couldn't be written: it's a link another user placed in
    // a shared folder."
    QString description() const;
    friend bool operator==(const TranscriptExportError&, const TranscriptExportError&) = default;
};

namespace TranscriptExporter {

// The transcript's title from the stored name of its file: the name's last path component, control
// and direction-override characters dropped, less its extension (the part after the last full stop,
// unless that full stop begins the name: ".notes" has none). "meeting.m4a" gives "meeting",
// "talk.final.wav" "talk.final"; a name with nothing left gives "Transcript".
QString baseName(const QString& storedName);
// The file name a save dialog proposes: the base name, a full stop and the format's extension.
QString proposedFileName(const QString& storedName, TranscriptExportFormat format);

// The bytes of each written format. Text: the transcript as UTF-8, nothing added. Markdown: "# ",
// the base name, a blank line, the transcript unchanged, a final newline.
QByteArray textDocument(const QString& body);
QByteArray markdownDocument(const QString& title, const QString& body);
// PDF: US Letter pages with 72-point margins, the title in bold 18 point and a blank line, then the
// transcript in 12 point, wrapped to the margins and continued page after page; the fonts embedded so
// the text can be searched and copied. None when no PDF can be made.
std::optional<QByteArray> pdfDocument(const QString& title, const QString& body);

// Writes the transcript of the file `storedName` to `path` in `format`, replacing what is there only
// when the whole file is ready. DOCX and SRT are refused without writing anything.
std::optional<TranscriptExportError> write(const QString& path, const QString& storedName,
                                           const QString& body, TranscriptExportFormat format);

} // namespace TranscriptExporter
} // namespace quorvel
