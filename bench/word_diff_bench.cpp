// The word diff of the longest take a dictation may be (600 s, about 1,500 words) as a history card
// shows it in the page column, flipped from its polished text: the comparison alone; the click's frame
// (the card takes the flipped entry and paints what the column shows of it: the comparison starts in
// the background); the time until the diff is there; the frame that shows it (the styled text laid
// out and painted); every later frame (painting only: the card keeps what it computed); and for
// comparison the whole card painted at once. A frame has 16.7 ms at 60 Hz.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; `word_diff_bench [words]`.
#include "DictationRow.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/engine/WordDiff.h"
#include "quorvel/kit/Fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// A raw transcript and its polished text, as polish changes them: fillers gone, sentences capitalised
// and closed, now and then a word replaced.
std::pair<QString, QString> take(int words) {
    static const char* const vocabulary[] = {
        "the",     "report",  "team",  "we",    "should", "send",    "friday", "meeting", "plan",
        "numbers", "quarter", "think", "about", "budget", "next",    "week",   "and",     "then",
        "review",  "with",    "all",   "of",    "them",   "project", "update", "status",  "customer"};
    std::mt19937 random(600);
    QStringList raw, polished;
    bool sentenceStart = true;
    for (int i = 0; i < words; ++i) {
        if (random() % 9 == 0) raw << QStringLiteral("um");
        const QString word = QString::fromLatin1(vocabulary[random() % std::size(vocabulary)]);
        raw << word;
        QString out = random() % 25 == 0 ? QStringLiteral("reviewed") : word;
        if (sentenceStart) out[0] = out[0].toUpper();
        sentenceStart = random() % 12 == 0;
        if (sentenceStart) out += u'.';
        polished << out;
    }
    return {raw.join(u' '), polished.join(u' ')};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* label, const std::vector<double>& ms) {
    std::printf("%-44s median %7.2f ms  max %7.2f ms  (%zu runs; a 60 Hz frame has 16.7 ms)\n", label,
                median(ms), *std::max_element(ms.begin(), ms.end()), ms.size());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quorvel::Fonts::load();
    const int words = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1500;
    const auto [raw, polished] = take(words);
    const std::string rawUtf8 = raw.toStdString(), polishedUtf8 = polished.toStdString();

    std::vector<double> compare, click, wait, arrival, frame, whole;
    std::size_t segments = 0;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto diff = quorvel::wordDiff(rawUtf8, polishedUtf8);
        compare.push_back(double(timer.nsecsElapsed()) / 1e6);
        segments = diff ? diff->size() : 0;
    }

    QTemporaryDir folder;
    quorvel::AppStateEnvironment environment;
    environment.settingsPath = folder.filePath(QStringLiteral("settings.json"));
    environment.sessionsPath = folder.filePath(QStringLiteral("sessions.json"));
    environment.counterPath = folder.filePath(QStringLiteral("keystrokes.json"));
    environment.transcriptsPath = folder.filePath(QStringLiteral("transcripts.json"));
    environment.recordingsFolder = folder.filePath(QStringLiteral("recordings"));
    environment.vocabularyPath = folder.filePath(QStringLiteral("vocabulary.json"));
    quorvel::AppState state(environment);
    quorvel::DictationEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTime();
    entry.raw = raw;
    entry.polished = polished;
    quorvel::DictationEntry flipped = entry;
    flipped.showRaw = true;

    // A card in the page column, seen through the column's 624-high window, halfway down the card.
    const int width = 600, viewHeight = 624;
    QImage view(QSize(width, viewHeight), QImage::Format_ARGB32_Premultiplied);
    int cardHeight = 0;
    for (int i = 0; i < 7; ++i) {
        quorvel::DictationRow row(state, entry, QStringLiteral("bench"), quorvel::AIButtonVariant::wide);
        const auto paint = [&] {
            row.resize(width, row.heightForWidth(width));
            row.render(&view, QPoint(), QRegion(0, row.height() / 2, width, viewHeight));
        };
        paint(); // the card as it was before the click

        QElapsedTimer timer;
        timer.start();
        row.setEntry(flipped);
        paint();
        click.push_back(double(timer.nsecsElapsed()) / 1e6);
        QThreadPool::globalInstance()->waitForDone(); // off the UI thread: no frame waits for it
        wait.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        QCoreApplication::processEvents(); // the comparison's result reaches the card
        paint();
        arrival.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!row.showsDiff()) {
            std::fprintf(stderr, "the card shows no diff after the comparison\n");
            return 1;
        }
        for (int f = 0; f < 10; ++f) {
            timer.restart();
            paint();
            frame.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        QImage all(row.size(), QImage::Format_ARGB32_Premultiplied);
        timer.restart();
        row.render(&all);
        whole.push_back(double(timer.nsecsElapsed()) / 1e6);
        cardHeight = row.height();
    }
    std::printf("take: %d words raw, %lld polished; %zu segments; card %d x %d, seen %d high\n",
                int(raw.count(u' ') + 1), static_cast<long long>(polished.count(u' ') + 1), segments, width,
                cardHeight, viewHeight);
    print("comparison (wordDiff)", compare);
    print("the click's frame (card keeps its text)", click);
    print("click until the diff is there (background)", wait);
    print("the frame that shows the diff (lay out, paint)", arrival);
    print("later frame (paint what is seen)", frame);
    print("the whole card painted at once", whole);
    return 0;
}
