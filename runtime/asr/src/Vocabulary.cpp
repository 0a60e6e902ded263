#include "Vocabulary.h"

namespace quorvel::asr {

namespace {
const std::string kWordMarker = "\xE2\x96\x81"; // U+2581
}

bool isControlPiece(const std::string& piece) {
    if (piece == "<unk>" || piece == "<pad>" || piece == "<s>" || piece == "</s>") return true;
    return piece.size() >= 4 && piece.compare(0, 2, "<|") == 0 &&
           piece.compare(piece.size() - 2, 2, "|>") == 0;
}

bool startsWord(const std::string& piece) {
    return piece.compare(0, kWordMarker.size(), kWordMarker) == 0;
}

std::string piecesToText(const std::vector<std::string>& vocabulary, const std::vector<int>& ids) {
    std::string text;
    for (const int id : ids) {
        if (id < 0 || std::size_t(id) >= vocabulary.size()) continue;
        const std::string& piece = vocabulary[std::size_t(id)];
        if (isControlPiece(piece)) continue;
        for (std::size_t i = 0; i < piece.size();) {
            if (piece.compare(i, kWordMarker.size(), kWordMarker) == 0) {
                text += ' ';
                i += kWordMarker.size();
            } else {
                text += piece[i++];
            }
        }
    }
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

} // namespace quorvel::asr
