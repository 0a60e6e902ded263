// libFuzzer target: a text field's answers over the accessibility bus (its text, caret offset and
// selection, which the other program decides) as the focus inspector reads them.
//
// Input layout: byte 0: bit 0 a caret is given, bit 1 a selection; bytes 1-4 the caret, 5-8 and 9-12 the
// selection's ends (signed, little-endian); the rest is the text as UTF-16 (little-endian; lone
// surrogates and all).
// What must hold, beside no crash or hang: the text is kept as it came; the caret lies within the text
// and is its end when the offset is past it; the selection is never longer than the text and does not
// depend on the order of its ends.
#include "AtSpiText.h"
#include "FuzzSupport.h"
#include "quorvel/core/base/UserCharacters.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace quorvel;

namespace {

int int32At(const uint8_t* bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<int>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    QString text((size - 13) / 2, Qt::Uninitialized);
    std::memcpy(text.data(), data + 13, size_t(text.size()) * 2);
    const std::optional<int> caret = data[0] & 1 ? std::optional(int32At(data + 1)) : std::nullopt;
    const std::optional<std::pair<int, int>> selection =
        data[0] & 2 ? std::optional(std::pair(int32At(data + 5), int32At(data + 9))) : std::nullopt;

    FocusedField field;
    atspi::describeText(field, text, caret, selection);
    const int length = UserCharacters::count(text);
    const qsizetype codePoints = text.toUcs4().size();
    QV_FUZZ_CHECK(field.value == text, "the text changed");
    QV_FUZZ_CHECK(field.caret.has_value() == caret.has_value(), "a caret came or went");
    if (caret) {
        QV_FUZZ_CHECK(*field.caret >= 0 && *field.caret <= length, "a caret outside the text");
        if (*caret >= codePoints)
            QV_FUZZ_CHECK(*field.caret == length, "a caret past the text is not at its end");
    }
    QV_FUZZ_CHECK(field.selectionLength >= 0 && field.selectionLength <= length,
                  "a selection longer than the text");
    if (selection) {
        FocusedField swapped;
        atspi::describeText(swapped, text, caret, std::pair(selection->second, selection->first));
        QV_FUZZ_CHECK(swapped.selectionLength == field.selectionLength,
                      "the selection depends on its ends' order");
    } else {
        QV_FUZZ_CHECK(field.selectionLength == 0, "a selection out of nothing");
    }
    return 0;
}
