#include "Utf8.h"

namespace quorvel::lm::utf8 {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}

int sequenceLength(std::string_view bytes) {
    if (bytes.empty()) return -1;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    int length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;  // no overlong forms
        if (b0 == 0xED) high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (std::size_t(i) >= bytes.size()) return -1;
        const auto b = static_cast<unsigned char>(bytes[std::size_t(i)]);
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    }
    return length;
}

std::string repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int length = sequenceLength(bytes.substr(i));
        if (length > 0) {
            out.append(bytes.substr(i, std::size_t(length)));
            i += std::size_t(length);
        } else {
            out += kReplacement;
            ++i;
            // An unfinished sequence at the very end counts as one bad character.
            if (length < 0) break;
        }
    }
    return out;
}

std::string Stream::push(std::string_view bytes) {
    pending_.append(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < pending_.size()) {
        const int length = sequenceLength(std::string_view(pending_).substr(i));
        if (length < 0) break; // wait for the rest of this character
        if (length == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(pending_, i, std::size_t(length));
            i += std::size_t(length);
        }
    }
    pending_.erase(0, i);
    return out;
}

std::string Stream::finish() {
    std::string rest = pending_.empty() ? std::string() : repaired(pending_);
    pending_.clear();
    return rest;
}

} // namespace quorvel::lm::utf8
