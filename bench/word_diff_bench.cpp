// The word diff of the longest take a dictation may be (600 s, about 1,500 words) as a history card
// shows it in the page column: the comparison alone, the card's first frame (comparison, styling,
// layout, and painting what the column shows of it), every later frame (painting only: the card keeps
// what it computed), and for comparison the whole card painted at once. A frame has 16.7 ms at 60 Hz.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; `word_diff_bench [words]`.
#include "DictationRow.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/engine/WordDiff.h"
#include "quorvel/kit/Fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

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

    std::vector<double> compare, firstFrame, frame;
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
    entry.showRaw = true;

    // A card in the page column, seen through the column's 624-high window, halfway down the card.
    const int width = 600, viewHeight = 624;
    QImage view(QSize(width, viewHeight), QImage::Format_ARGB32_Premultiplied);
    int cardHeight = 0;
    std::vector<double> whole;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        quorvel::DictationRow row(state, entry, QStringLiteral("bench"), quorvel::AIButtonVariant::wide);
        row.resize(width, row.heightForWidth(width));
        const QRegion shown(0, row.height() / 2, width, viewHeight);
        row.render(&view, QPoint(), shown);
        firstFrame.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (int f = 0; f < 10; ++f) {
            timer.restart();
            row.render(&view, QPoint(), shown);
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
    print("first frame (compare, style, lay out, paint)", firstFrame);
    print("later frame (paint what is seen)", frame);
    print("the whole card painted at once", whole);
    return 0;
}
