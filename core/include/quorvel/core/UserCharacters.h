// Counting and cutting text by user-perceived characters (extended grapheme clusters), so that an
// emoji, a flag or a letter with its accents counts as one and is never split.
#pragma once

#include <QString>

namespace quorvel::UserCharacters {

qsizetype count(const QString& text);
// The first `n` characters; the whole text when it has no more.
QString first(const QString& text, qsizetype n);

} // namespace quorvel::UserCharacters
