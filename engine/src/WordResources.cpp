#include "quorvel/engine/WordResources.h"

#include "ResourceBundle.h"
#include "Unicode.h"
#include "WordListFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace quorvel {

namespace {

// Room for the largest list up front, so loading never rehashes.
constexpr std::size_t reservedEntries = 400'000;

bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isBlank(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR || isLineBreak(c);
}

WordSet load(const char* name) {
    const auto file = ResourceBundle::resource(name, "txt");
    return file ? WordListFile::read(*file) : WordSet{};
}

} // namespace

bool WordSet::contains(std::string_view utf8) const {
    if (members_.empty()) return false;
    return members_.count(uni::toUtf8(uni::canonicalKey(uni::fromUtf8(utf8)))) > 0;
}

namespace WordListFile {

WordSet parse(std::string_view bytes) {
    WordSet words;
    const auto text = uni::fromUtf8Strict(bytes);
    if (!text) return words;
    words.reserve(reservedEntries);
    const auto addPiece = [&](int32_t start, int32_t end) {
        // Most entries are ASCII: trimmed and lower-cased in place, they are already composed.
        const char16_t* units = text->getBuffer();
        if (std::all_of(units + start, units + end, [](char16_t c) { return c < 0x80; })) {
            while (start < end && isBlank(units[start]))
                ++start;
            while (end > start && isBlank(units[end - 1]))
                --end;
            if (start == end) return;
            std::string entry(static_cast<size_t>(end - start), '\0');
            for (int32_t i = start; i < end; ++i) {
                const char c = static_cast<char>(units[i]);
                entry[static_cast<size_t>(i - start)] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            }
            words.insertComposed(std::move(entry));
            return;
        }
        const auto entry =
            uni::lower(uni::trimCodePoints(icu::UnicodeString(*text, start, end - start), isBlank));
        if (!entry.isEmpty()) words.insertComposed(uni::toUtf8(uni::canonicalKey(entry)));
    };
    int32_t pieceStart = 0;
    for (int32_t i = 0; i < text->length();) {
        const UChar32 c = text->char32At(i);
        i += U16_LENGTH(c);
        // Each break character ends a piece on its own: CR LF leaves an empty piece, dropped below.
        if (isLineBreak(c)) {
            addPiece(pieceStart, i - U16_LENGTH(c));
            pieceStart = i;
        }
    }
    addPiece(pieceStart, text->length());
    return words;
}

WordSet read(const std::filesystem::path& file) {
    // stdio, not a stream: a stream throws on a folder where this only reports an error.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) return {};
    std::string bytes;
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
        bytes.append(buffer, n);
    if (std::ferror(in.get())) return {};
    return parse(bytes);
}

} // namespace WordListFile

namespace WordResources {

const WordSet& englishWords() {
    static const WordSet words = load("words");
    return words;
}

const WordSet& commonML() {
    static const WordSet words = load("common_ml");
    return words;
}

const WordSet& protectionUnion() {
    static const WordSet words = [] {
        const WordSet& english = englishWords();
        const WordSet& common = commonML();
        WordSet all;
        all.reserve(reservedEntries);
        for (const auto& w : english.members())
            all.insertComposed(w);
        for (const auto& w : common.members())
            all.insertComposed(w);
        return all;
    }();
    return words;
}

} // namespace WordResources
} // namespace quorvel
