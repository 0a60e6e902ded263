// Exported transcripts as the user opens them: text and Markdown byte for byte, PDF documents read back
// with poppler's tools (their pages, fonts, text and where it stands), names proposed for the save
// dialog, refused formats, and failures that must leave the user's file as it was.
#include "CoreTestSupport.h"
#include "PinnedUmask.h"
#include "TranscriptPdf.h"
#include "quorvel/core/stores/TranscriptExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

using Format = TranscriptExportFormat;
using Kind = TranscriptExportError::Kind;

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString withoutSpace(QString text) {
    return text.remove(QRegularExpression(u"\\s+"_s));
}

// A transcript of `words` numbered words ("word1 word2 …"), long enough for several pages.
QString numberedWords(int words) {
    QStringList list;
    for (int i = 1; i <= words; ++i)
        list << u"word%1"_s.arg(i);
    return list.join(u' ');
}

class TranscriptExporterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes and returns the PDF's path.
    QString pdf(const QString& name, const QString& storedName, const QString& body) {
        const QString file = path(name);
        const auto error = TranscriptExporter::write(file, storedName, body, Format::pdf);
        EXPECT_FALSE(error) << error->description().toStdString();
        return file;
    }
    QTemporaryDir dir;
};

TEST_F(TranscriptExporterTest, FormatsTheirNamesAndExtensions) {
    struct Case {
        Format format;
        QString raw, extension;
        bool writable;
    };
    const Case cases[] = {
        {Format::text, u"Text"_s, u"txt"_s, true}, {Format::markdown, u"Markdown"_s, u"md"_s, true},
        {Format::pdf, u"PDF"_s, u"pdf"_s, true},   {Format::docx, u"DOCX"_s, u"docx"_s, false},
        {Format::srt, u"SRT"_s, u"srt"_s, false},
    };
    ASSERT_EQ(std::size(cases), TranscriptExportFormats::allCases.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(TranscriptExportFormats::allCases[i], c.format);
        EXPECT_EQ(TranscriptExportFormats::rawValue(c.format), c.raw);
        EXPECT_EQ(TranscriptExportFormats::fileExtension(c.format), c.extension);
        EXPECT_EQ(TranscriptExportFormats::isWritable(c.format), c.writable);
        EXPECT_EQ(TranscriptExportFormats::fromRawValue(c.raw), c.format);
    }
    for (const QString& other : {u"Docx"_s, u"text"_s, u"pdf "_s, u""_s})
        EXPECT_EQ(TranscriptExportFormats::fromRawValue(other), std::nullopt) << other.toStdString();
}

TEST_F(TranscriptExporterTest, ProposedNamesComeFromTheFileNameOnly) {
    struct Case {
        QString stored;
        Format format;
        QString proposed;
    };
    const Case cases[] = {
        {u"interview.m4a"_s, Format::markdown, u"interview.md"_s},
        {u"meeting.m4a"_s, Format::text, u"meeting.txt"_s},
        {u"talk.final.wav"_s, Format::pdf, u"talk.final.pdf"_s},
        {u"notes"_s, Format::text, u"notes.txt"_s},
        {u"name."_s, Format::text, u"name.txt"_s},
        {u"Grüße 👋.mp3"_s, Format::markdown, u"Grüße 👋.md"_s},
        // A leading full stop begins a hidden name, not an extension.
        {u".memo"_s, Format::text, u".memo.txt"_s},
        // An edited transcripts file may hold anything: only the last component, no controls.
        {u"../../.config/autostart/evil.mp3"_s, Format::text, u"evil.txt"_s},
        {u"/home/someone/Talks/lecture.mp4"_s, Format::pdf, u"lecture.pdf"_s},
        {u"line\nbreak\ttab\x01.wav"_s, Format::text, u"linebreaktab.txt"_s},
        // A right-to-left override would show "report\u202Etxt.exe" as "reportexe.txt".
        {u"report\u202Etxt.exe"_s, Format::markdown, u"reporttxt.md"_s},
        {u""_s, Format::text, u"Transcript.txt"_s},
        {u"folder/"_s, Format::text, u"Transcript.txt"_s},
        {u".."_s, Format::pdf, u"Transcript.pdf"_s},
        {u"   .wav"_s, Format::text, u"Transcript.txt"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptExporter::proposedFileName(c.stored, c.format), c.proposed)
            << c.stored.toStdString();
    EXPECT_EQ(TranscriptExporter::baseName(u"interview.m4a"_s), u"interview"_s);
}

TEST_F(TranscriptExporterTest, TextAndMarkdownAreByteExact) {
    const QString body = u"So we agreed: ship on Friday.\nThen — the café — «ok» 👍"_s;
    ASSERT_FALSE(TranscriptExporter::write(path(u"interview.txt"_s), u"interview.m4a"_s, body, Format::text));
    EXPECT_EQ(test::readAll(path(u"interview.txt"_s)), body.toUtf8()) << "the text alone, UTF-8, no mark";
    EXPECT_FALSE(test::readAll(path(u"interview.txt"_s)).startsWith("\xEF\xBB\xBF"));

    ASSERT_FALSE(
        TranscriptExporter::write(path(u"interview.md"_s), u"interview.m4a"_s, body, Format::markdown));
    EXPECT_EQ(test::readAll(path(u"interview.md"_s)), "# interview\n\n" + body.toUtf8() + "\n");

    // Markdown characters of the transcript are written as they are; an empty one is written empty.
    ASSERT_FALSE(
        TranscriptExporter::write(path(u"marks.md"_s), u"a.b.wav"_s, u"*not* #1"_s, Format::markdown));
    EXPECT_EQ(test::readAll(path(u"marks.md"_s)), "# a.b\n\n*not* #1\n");
    ASSERT_FALSE(TranscriptExporter::write(path(u"empty.txt"_s), u"x.wav"_s, u""_s, Format::text));
    EXPECT_TRUE(QFile::exists(path(u"empty.txt"_s)));
    EXPECT_EQ(test::readAll(path(u"empty.txt"_s)), QByteArray());
}

TEST_F(TranscriptExporterTest, RefusedFormatsAndFailedWritesLeaveTheFileAsItWas) {
    const QString existing = path(u"keep.txt"_s);
    ASSERT_TRUE(test::writeAll(existing, "the user's own file"));
    for (const Format format : {Format::docx, Format::srt}) {
        const auto error = TranscriptExporter::write(existing, u"a.wav"_s, u"text"_s, format);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, (TranscriptExportError{Kind::notImplemented, format}));
        EXPECT_EQ(test::readAll(existing), "the user's own file");
    }
    EXPECT_EQ(TranscriptExportError({Kind::notImplemented, Format::srt}).description(),
              u"SRT export isn't available yet."_s);

    const auto missingFolder =
        TranscriptExporter::write(path(u"no/such/folder/a.txt"_s), u"a.wav"_s, u"x"_s, Format::text);
    ASSERT_TRUE(missingFolder);
    EXPECT_EQ(missingFolder->kind, Kind::writeFailed);

    // A PDF that cannot be made (here: its output cannot be opened) fails the export and writes nothing
    // over the file that is there, instead of an empty document reported as written.
    const QString existingPdf = path(u"keep.pdf"_s);
    ASSERT_TRUE(test::writeAll(existingPdf, "%PDF-1.4 the user's earlier export"));
    const auto failed = TranscriptExporter::writeWith(
        existingPdf, u"a.wav"_s, u"text"_s, Format::pdf, [&](const QString& title, const QString& body) {
            QFile unopenable(path(u"none/x.pdf"_s));
            EXPECT_FALSE(TranscriptPdf::render(unopenable, title, body));
            return std::optional<QByteArray>();
        });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Kind::documentFailed);
    EXPECT_EQ(test::readAll(existingPdf), "%PDF-1.4 the user's earlier export");
}

// An export is one of the user's files: readable as their other new files are, and a link they chose
// still leads to the file it named, which holds the export.
TEST_F(TranscriptExporterTest, AnExportIsAFileOfTheUsersOwn) {
    const test::PinnedUmask umask(022);
    ASSERT_FALSE(TranscriptExporter::write(path(u"new.txt"_s), u"a.wav"_s, u"text"_s, Format::text));
    EXPECT_EQ(QFile::permissions(path(u"new.txt"_s)), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                          QFile::WriteUser | QFile::ReadGroup |
                                                          QFile::ReadOther);

    ASSERT_TRUE(test::writeAll(path(u"notes.md"_s), "old"));
    ASSERT_TRUE(QFile::link(u"notes.md"_s, path(u"link.md"_s)));
    ASSERT_FALSE(TranscriptExporter::write(path(u"link.md"_s), u"a.wav"_s, u"text"_s, Format::markdown));
    EXPECT_EQ(QFileInfo(path(u"link.md"_s)).symLinkTarget(), path(u"notes.md"_s));
    EXPECT_EQ(test::readAll(path(u"notes.md"_s)), "# a\n\ntext\n");
}

// Another user's link in a shared folder such as /tmp, leading to a file of ours or to its folder, is not
// followed, and the error says why rather than only that the file couldn't be written.
TEST_F(TranscriptExporterTest, AnotherUsersLinkInASharedFolderIsRefusedWithItsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"tmp"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"tmp"_s)).constData(), 01777), 0);
    ASSERT_TRUE(test::writeAll(path(u".bashrc"_s), "the user's own file"));
    struct Case {
        QString link, target, exported;
    };
    const Case cases[] = {
        {u"tmp/notes.txt"_s, path(u".bashrc"_s), u"tmp/notes.txt"_s},
        {u"tmp/home"_s, dir.path(), u"tmp/home/.bashrc"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exported.toStdString());
        const QString link = path(c.link);
        ASSERT_TRUE(QFile::link(c.target, link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 4242, 4242), 0);

        const auto error =
            TranscriptExporter::write(path(c.exported), u"notes.wav"_s, u"text"_s, Format::text);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, (TranscriptExportError{Kind::linkRefused, Format::text}));
        EXPECT_EQ(error->description(),
                  u"The file couldn't be written: it's a link another user placed in a shared folder."_s);
        EXPECT_EQ(test::readAll(path(u".bashrc"_s)), "the user's own file");
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), c.target);
    }
}

TEST_F(TranscriptExporterTest, APdfHasLetterPagesEmbeddedFontsAndItsTextAtTheMargins) {
    const QString file = pdf(u"interview.pdf"_s, u"interview.m4a"_s, u"Hello from the first page."_s);
    ASSERT_TRUE(test::readAll(file).startsWith("%PDF-"));
    const QString info = run(u"pdfinfo"_s, {file});
    EXPECT_TRUE(info.contains(QRegularExpression(u"Pages:\\s+1\\n"_s))) << info.toStdString();
    EXPECT_TRUE(info.contains(u"612 x 792 pts (letter)"_s)) << info.toStdString();
    // No title, author or creator: the writer's entries for them stay empty.
    EXPECT_FALSE(info.contains(
        QRegularExpression(u"^(Title|Author|Creator):[ \\t]*\\S"_s, QRegularExpression::MultilineOption)))
        << info.toStdString();

    // Every font is embedded with its map to Unicode, so the text can be selected and searched anywhere.
    const QStringList fonts = run(u"pdffonts"_s, {file}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& font : fonts)
        EXPECT_TRUE(font.contains(QRegularExpression(u"\\byes\\s+(yes|no)\\s+yes\\b"_s)))
            << font.toStdString();

    EXPECT_EQ(run(u"pdftotext"_s, {file, u"-"_s}).simplified(), u"interview Hello from the first page."_s);

    // The title's first word stands at the text area's top-left corner, 72 points in; the title is set
    // larger than the body.
    const QString boxes = run(u"pdftotext"_s, {u"-bbox"_s, file, u"-"_s});
    const QRegularExpression word(
        u"<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>"_s);
    std::vector<std::tuple<double, double, double, QString>> words;
    for (const auto& m : word.globalMatch(boxes))
        words.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                           m.captured(4));
    ASSERT_EQ(words.size(), 6u) << boxes.toStdString();
    const auto& [titleX, titleTop, titleBottom, titleText] = words[0];
    EXPECT_EQ(titleText, u"interview"_s);
    EXPECT_NEAR(titleX, 72.0, 1.5);
    EXPECT_NEAR(titleTop, 72.0, 3.0);
    const auto& [bodyX, bodyTop, bodyBottom, bodyText] = words[1];
    EXPECT_EQ(bodyText, u"Hello"_s);
    EXPECT_NEAR(bodyX, 72.0, 1.5);
    EXPECT_GT(bodyTop, titleBottom + 12) << "a blank line between the title and the text";
    EXPECT_GT(titleBottom - titleTop, (bodyBottom - bodyTop) * 1.3) << "18 point over 12 point";
}

TEST_F(TranscriptExporterTest, LongTranscriptsContinueOnTheNextPagesWithNothingLostOrRepeated) {
    struct Case {
        const char* what;
        QString body;
        int minimumPages;
    };
    // Words one after another, paragraphs, and words too wide for a line (which break inside).
    QString paragraphs;
    for (int p = 0; p < 40; ++p)
        paragraphs += numberedWords(60).replace(u"word"_s, u"p%1w"_s.arg(p)) + u"\n\n"_s;
    const Case cases[] = {
        {"words", numberedWords(6000), 4},
        {"paragraphs", paragraphs.trimmed(), 3},
        {"unbroken", QString(9000, u'x') + u" end"_s, 2},
        {"crlf lines", u"first line\r\nsecond line\r\n"_s.repeated(200), 4},
    };
    for (const Case& c : cases) {
        const QString file = pdf(u"long.pdf"_s, u"long.wav"_s, c.body);
        const QString info = run(u"pdfinfo"_s, {file});
        const auto pages = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(info).captured(1).toInt();
        EXPECT_GE(pages, c.minimumPages) << c.what;
        const QString text = run(u"pdftotext"_s, {file, u"-"_s});
        EXPECT_EQ(withoutSpace(text), u"long"_s + withoutSpace(c.body)) << c.what;
        if (std::string(c.what) == "words") {
            // In order, each word once: pages join where the last one stopped.
            EXPECT_EQ(text.simplified(), u"long "_s + c.body) << c.what;
        }
        // Every page holds text, each starting at the top of its text area (below a blank line that
        // fell there).
        for (int page = 1; page <= pages; ++page) {
            const QString boxes = run(u"pdftotext"_s, {u"-bbox"_s, u"-f"_s, QString::number(page), u"-l"_s,
                                                       QString::number(page), file, u"-"_s});
            const auto first =
                QRegularExpression(u"<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\""_s).match(boxes);
            ASSERT_TRUE(first.hasMatch()) << c.what << " page " << page;
            EXPECT_GE(first.captured(2).toDouble(), 72.0 - 3.0) << c.what << " page " << page;
            EXPECT_LE(first.captured(2).toDouble(), 72.0 + 20.0) << c.what << " page " << page;
            const auto last =
                QRegularExpression(
                    u"yMax=\"([0-9.]+)\">[^<]*</word>\\s*</line>\\s*</block>\\s*</flow>\\s*</page>"_s)
                    .match(boxes);
            if (last.hasMatch()) {
                EXPECT_LE(last.captured(1).toDouble(), 792.0 - 72.0 + 1.0) << c.what << " page " << page;
            }
        }
    }
}

TEST_F(TranscriptExporterTest, AnEmptyTranscriptIsOnePageWithItsTitle) {
    const QString file = pdf(u"empty.pdf"_s, u"silence.wav"_s, u""_s);
    EXPECT_TRUE(run(u"pdfinfo"_s, {file}).contains(QRegularExpression(u"Pages:\\s+1\\n"_s)));
    EXPECT_EQ(run(u"pdftotext"_s, {file, u"-"_s}).simplified(), u"silence"_s);
}

} // namespace
