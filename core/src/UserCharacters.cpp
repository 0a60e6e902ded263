#include "quorvel/core/UserCharacters.h"

#include <QTextBoundaryFinder>

namespace quorvel::UserCharacters {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString first(const QString& text, qsizetype n) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < n; ++i)
        if (finder.toNextBoundary() < 0) return text;
    return text.left(finder.position());
}

} // namespace quorvel::UserCharacters
