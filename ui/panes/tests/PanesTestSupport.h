// What the pane tests share: history entries made to order, an action table that counts its calls
// (and then does what the demonstration table does), and renderings kept for people to look at.
#pragma once

#include "KitTestSupport.h"
#include "ShellTestSupport.h"
#include "quorvel/core/state/AppState.h"

#include <QApplication>
#include <QTimeZone>

#include <map>
#include <vector>

namespace quorvel::test {

// Local time on a day of March 2025 (the tests run in Berlin).
inline QDateTime march(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute));
}

inline DictationEntry dictation(const QDateTime& date, const QString& polished, const QString& raw,
                                std::optional<qint64> words = std::nullopt) {
    DictationEntry e;
    e.id = QUuid::createUuid();
    e.date = date;
    e.durationSec = 4;
    e.polished = polished;
    e.raw = raw;
    e.wordCountStored = words ? words : std::optional(DictationEntry::creationWordCount(polished));
    return e;
}

// A take of about 780 words, and one whose text no polish rewrote.
inline DictationEntry longDictation(const QDateTime& date) {
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("This is sentence number %1 of a long dictation about the quarterly plan. ")
                    .arg(i + 1);
    return dictation(date, text.trimmed(), text.toLower().trimmed());
}

inline DictationEntry rawBornDictation(const QDateTime& date) {
    DictationEntry e = dictation(date, QStringLiteral("typed as said"), QStringLiteral("typed as said um"));
    e.isRawBorn = true;
    return e;
}

// Counts each history action by name with its argument, then lets the demonstration table act.
struct CountedActions {
    explicit CountedActions(AppState& state) {
        EngineActions a = EngineActions::mock(state, nullptr);
        auto count = [this](const char* name, auto inner) {
            return [this, name, inner](const auto& arg) {
                calls[name].push_back(QVariant::fromValue(arg).toString());
                inner(arg);
            };
        };
        a.copyText = count("copyText", a.copyText);
        a.toggleRawPolish = count("toggleRawPolish", a.toggleRawPolish);
        a.starEntry = count("starEntry", a.starEntry);
        a.retryTranscription = count("retryTranscription", a.retryTranscription);
        a.extractAudio = count("extractAudio", a.extractAudio);
        a.deleteEntry = count("deleteEntry", a.deleteEntry);
        state.setActions(std::move(a));
    }
    std::vector<QString> of(const char* name) const {
        const auto it = calls.find(name);
        return it == calls.end() ? std::vector<QString>{} : it->second;
    }
    std::size_t total() const {
        std::size_t n = 0;
        for (const auto& [name, list] : calls)
            n += list.size();
        return n;
    }
    std::map<std::string, std::vector<QString>> calls;
};

// Lays `widget` out `width` wide on a card-coloured stage and renders it at ratios 1 and 2, both kept as
// build/screenshots/<name>@1x.png and @2x.png; returns the 1x image.
inline QImage renderBoth(Stage& stage, int width, const QString& name) {
    QWidget& widget = stage.widget();
    widget.ensurePolished();
    stage.layout(QSize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width)
                                                               : widget.sizeHint().height()));
    settle();
    QApplication::processEvents();
    const QImage one = stage.render(1);
    keepScreenshot(one, name + QStringLiteral("@1x"));
    keepScreenshot(stage.render(2), name + QStringLiteral("@2x"));
    return one;
}

} // namespace quorvel::test
