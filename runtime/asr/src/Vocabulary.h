#pragma once
// Turning token ids into text: pieces joined, the word marker "▁" made a space, control pieces
// dropped, and the ends trimmed.
#include <string>
#include <vector>

namespace quorvel::asr {

bool isControlPiece(const std::string& piece); // <unk>, <pad>, <|…|>
bool startsWord(const std::string& piece);
std::string piecesToText(const std::vector<std::string>& vocabulary, const std::vector<int>& ids);

} // namespace quorvel::asr
