// Counting and cutting text by user-perceived characters (extended grapheme clusters), so that an
// emoji, a flag or a letter with its accents counts as one and is never split.
#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::UserCharacters {

int count(const QString& text);
// The first `n` characters; the whole text when it has no more.
QString first(const QString& text, qsizetype n);
// The text split into its characters.
QStringList characters(const QString& text);

} // namespace quorvel::UserCharacters
