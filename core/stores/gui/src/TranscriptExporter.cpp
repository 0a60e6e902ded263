/*
 * Turns a transcript into the bytes of the chosen format and hands them to AtomicFile in one call.
 * write() is writeWith() with pdfDocument() as the PDF maker, so a caller can pass another maker
 * and meet the same checks. writeWith() tests the format first, then derives the title, builds the
 * whole document in memory and only then touches the path; a failure comes back as an error kind,
 * success as none. Names and extensions for display, lookup and proposed file names come from one
 * table.
 */
#include "quorvel/core/stores/TranscriptExporter.h"

#include "TranscriptPdf.h"
#include "quorvel/core/base/AtomicFile.h"

#include <QBuffer>

using namespace Qt::StringLiterals;

namespace quorvel {

using Format = TranscriptExportFormat;

namespace {

struct FormatNames {
    Format format;
    QString raw, extension;
};

// The format's value is the index into the table, so the rows must keep the order of the
// enumerators: srt is 4 and takes the fifth row. The table is static, which keeps the returned
// reference valid.
const FormatNames& namesOf(Format format) {
    static const std::array<FormatNames, 5> names{{{Format::text, u"Text"_s, u"txt"_s},
                                                   {Format::markdown, u"Markdown"_s, u"md"_s},
                                                   {Format::pdf, u"PDF"_s, u"pdf"_s},
                                                   {Format::docx, u"DOCX"_s, u"docx"_s},
                                                   {Format::srt, u"SRT"_s, u"srt"_s}}};
    return names[std::size_t(format)];
}

} // namespace

QString TranscriptExportFormats::rawValue(Format format) {
    return namesOf(format).raw;
}

std::optional<Format> TranscriptExportFormats::fromRawValue(const QString& raw) {
    for (const Format format : allCases)
        if (rawValue(format) == raw) return format;
    return std::nullopt;
}

QString TranscriptExportFormats::fileExtension(Format format) {
    return namesOf(format).extension;
}

// writeWith() relies on this: what passes here and is neither text nor Markdown goes to the PDF
// maker, so a further format needs its own branch there before it is let through.
bool TranscriptExportFormats::isWritable(Format format) {
    return format == Format::text || format == Format::markdown || format == Format::pdf;
}

QString TranscriptExportError::description() const {
    switch (kind) {
    case Kind::notImplemented:
        return TranscriptExportFormats::rawValue(format) + u" export isn't available yet."_s;
    case Kind::documentFailed:
        return u"The PDF document couldn't be made."_s;
    case Kind::writeFailed:
        return u"The file couldn't be written."_s;
    case Kind::linkRefused:
        return u"The file couldn't be written: it's a link another user placed in a shared folder."_s;
    }
    return {};
}

namespace {

// Characters that must not reach a file name or a title: controls (line breaks among them), and the
// direction marks and overrides that can make "txt.exe" read as "exe.txt".
bool dropped(QChar c) {
    // Tested one UTF-16 unit at a time; the halves of a surrogate pair are in another category, so
    // emoji stay whole.
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x200E || u == 0x200F ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString TranscriptExporter::baseName(const QString& storedName) {
    // Stored names are file names, but the transcripts file can be edited: no folders come along.
    QString name = storedName.section(u'/', -1);
    name.removeIf(dropped);
    const qsizetype dot = name.lastIndexOf(u'.');
    // An index of -1 (no full stop) or 0 (a leading one) leaves the name whole. In
    // "talk.final.wav" the last is at 10, which leaves "talk.final".
    if (dot > 0) name.truncate(dot);
    // Checked after the cut, since the cut can produce these names: ".." becomes "." and "   .wav"
    // becomes three spaces.
    if (name.trimmed().isEmpty() || name == u"."_s || name == u".."_s) return u"Transcript"_s;
    return name;
}

QString TranscriptExporter::proposedFileName(const QString& storedName, Format format) {
    return baseName(storedName) + u'.' + TranscriptExportFormats::fileExtension(format);
}

QByteArray TranscriptExporter::textDocument(const QString& body) {
    return body.toUtf8();
}

QByteArray TranscriptExporter::markdownDocument(const QString& title, const QString& body) {
    return (u"# "_s + title + u"\n\n"_s + body + u'\n').toUtf8();
}

std::optional<QByteArray> TranscriptExporter::pdfDocument(const QString& title, const QString& body) {
    QBuffer buffer;
    // The buffer is passed closed and render() opens it; its painter has ended by the time it
    // returns, so the data is complete.
    if (!TranscriptPdf::render(buffer, title, body)) return std::nullopt;
    return buffer.data();
}

std::optional<TranscriptExportError> TranscriptExporter::writeWith(const QString& path,
                                                                   const QString& storedName,
                                                                   const QString& body, Format format,
                                                                   const PdfMaker& makePdf) {
    if (!TranscriptExportFormats::isWritable(format))
        return TranscriptExportError{TranscriptExportError::Kind::notImplemented, format};
    const QString title = baseName(storedName);
    QByteArray bytes;
    if (format == Format::text) {
        bytes = textDocument(body);
    } else if (format == Format::markdown) {
        bytes = markdownDocument(title, body);
    } else {
        // Nothing is written without a whole document: an empty file would replace the user's.
        std::optional<QByteArray> pdf = makePdf(title, body);
        if (!pdf || pdf->isEmpty())
            return TranscriptExportError{TranscriptExportError::Kind::documentFailed, format};
        bytes = std::move(*pdf);
    }
    // Empty bytes can get here only from an empty text transcript, which is written as an empty
    // file.
    const AtomicFile::UserFileWrite written = AtomicFile::writeUserFile(path, bytes);
    if (written == AtomicFile::UserFileWrite::refusedLink)
        return TranscriptExportError{TranscriptExportError::Kind::linkRefused, format};
    if (written == AtomicFile::UserFileWrite::failed)
        return TranscriptExportError{TranscriptExportError::Kind::writeFailed, format};
    return std::nullopt;
}

std::optional<TranscriptExportError> TranscriptExporter::write(const QString& path, const QString& storedName,
                                                               const QString& body, Format format) {
    return writeWith(path, storedName, body, format, pdfDocument);
}

} // namespace quorvel
