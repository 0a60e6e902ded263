#include "quorvel/core/InsertionVerifier.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace quorvel {

InsertionVerifier::Result InsertionVerifier::verifyInsertion(const QString& text,
                                                             std::optional<int> previousLength,
                                                             std::optional<int> currentLength,
                                                             int replacedSelectionLength) {
    if (!previousLength || !currentLength) return Result::unknown;
    if (*currentLength > *previousLength) return Result::inserted;
    if (*currentLength == *previousLength && replacedSelectionLength == 0 && !text.isEmpty()) {
        return Result::notInserted;
    }
    return Result::unknown;
}

QStringList InsertionVerifier::characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

int InsertionVerifier::length(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace quorvel
