#include "AtSpiText.h"

#include "quorvel/core/base/UserCharacters.h"

#include <algorithm>

namespace quorvel::atspi {

qsizetype utf16Index(const QString& text, int codePoints) {
    qsizetype index = 0;
    for (int i = 0; i < codePoints && index < text.size(); ++i) {
        index += text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
    }
    return index;
}

void describeText(FocusedField& field, const QString& text, std::optional<int> caret,
                  std::optional<std::pair<int, int>> selection) {
    field.value = text;
    // A piece cut out of the text may count more characters than the whole (a cluster split in two, or
    // its neighbours read otherwise without their context): never more than the text has.
    const int length = UserCharacters::count(text);
    if (caret) field.caret = std::min(length, UserCharacters::count(text.left(utf16Index(text, *caret))));
    if (selection) {
        const qsizetype start = utf16Index(text, std::min(selection->first, selection->second));
        const qsizetype end = utf16Index(text, std::max(selection->first, selection->second));
        field.selectionLength = std::min(length, UserCharacters::count(text.mid(start, end - start)));
    }
}

} // namespace quorvel::atspi
