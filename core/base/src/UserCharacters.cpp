/*
 * Counts and splits text by grapheme clusters, so a letter with its combining accent is one
 * character however many UTF-16 units it takes.
 */
#include "quorvel/core/base/UserCharacters.h"

#include <QTextBoundaryFinder>

namespace quorvel::UserCharacters {

int count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString first(const QString& text, qsizetype n) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // An n of zero or less gives an empty string; a text with fewer than n characters comes back
    // whole.
    for (qsizetype i = 0; i < n; ++i)
        if (finder.toNextBoundary() < 0) return text;
    return text.left(finder.position());
}

QStringList characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.append(text.mid(start, end - start));
        // Each boundary ends one character and begins the next.
        start = end;
    }
    return result;
}

} // namespace quorvel::UserCharacters
