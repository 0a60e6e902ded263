#include "DoubleMetaphone.h"

#include "Unicode.h"

#include <initializer_list>

namespace quorvel::DoubleMetaphone {

namespace {

char plainCode(char letter) {
    switch (letter) {
    case 'B':
        return 'P';
    case 'Q':
        return 'K';
    case 'V':
        return 'F';
    default:
        return letter;
    }
}

// One encoding's working state: the prepared word padded with five spaces, so that rules can look
// past its end, and the two codes under construction.
class Encoder {
public:
    explicit Encoder(std::string letters)
        : length_(static_cast<int>(letters.size())), word_(std::move(letters)) {
        word_ += "     ";
        slavoGermanic_ = word_.find('W') != std::string::npos || word_.find('K') != std::string::npos ||
                         word_.find("CZ") != std::string::npos || word_.find("WITZ") != std::string::npos;
    }

    Codes run(int maxLength);

private:
    char at(int pos) const { return pos < 0 || pos >= static_cast<int>(word_.size()) ? ' ' : word_[pos]; }

    bool isVowel(int pos) const {
        if (pos < 0 || pos >= length_) return false;
        const char c = word_[pos];
        return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
    }

    bool stringAt(int start, int count, std::initializer_list<std::string_view> candidates) const {
        if (start < 0 || start + count > static_cast<int>(word_.size())) return false;
        const std::string_view piece(word_.data() + start, static_cast<size_t>(count));
        for (auto c : candidates)
            if (piece == c) return true;
        return false;
    }

    bool germanicStart() const { return stringAt(0, 4, {"VAN ", "VON "}) || stringAt(0, 3, {"SCH"}); }

    void add(std::string_view main) {
        primary_ += main;
        secondary_ += main;
    }
    void add(std::string_view main, std::string_view alternative) {
        primary_ += main;
        secondary_ += alternative;
    }

    int ruleC(int cur);
    int ruleD(int cur);
    int ruleG(int cur);
    int ruleJ(int cur);
    int ruleL(int cur);
    int ruleS(int cur);
    int ruleT(int cur);
    int ruleW(int cur);
    int ruleX(int cur);
    int ruleZ(int cur);
    // The next position after a letter that a double of itself (or one of `also`) may follow.
    int skipDouble(int cur, std::string_view also = {}) const {
        const char next = at(cur + 1);
        return next == at(cur) || also.find(next) != std::string_view::npos ? cur + 2 : cur + 1;
    }

    int length_;
    std::string word_;
    bool slavoGermanic_ = false;
    std::string primary_, secondary_;
};

Codes Encoder::run(int maxLength) {
    const auto limit = static_cast<size_t>(maxLength);
    int cur = 0;
    if (stringAt(0, 2, {"GN", "KN", "PN", "WR", "PS"})) cur = 1;
    if (at(0) == 'X') {
        add("S");
        cur = 1;
    }
    const int last = length_ - 1;
    while (cur < length_ && (primary_.size() < limit || secondary_.size() < limit)) {
        switch (at(cur)) {
        case 'A':
        case 'E':
        case 'I':
        case 'O':
        case 'U':
        case 'Y':
            if (cur == 0) add("A");
            cur += 1;
            break;
        case 'B':
        case 'F':
        case 'K':
        case 'N':
        case 'Q':
        case 'V': {
            // One code, whether the letter is single or doubled.
            const char code = plainCode(at(cur));
            add(std::string_view(&code, 1));
            cur = skipDouble(cur);
            break;
        }
        case 'C':
            cur = ruleC(cur);
            break;
        case 'D':
            cur = ruleD(cur);
            break;
        case 'G':
            cur = ruleG(cur);
            break;
        case 'H':
            // Kept only first or between vowels, before a vowel.
            if ((cur == 0 || isVowel(cur - 1)) && isVowel(cur + 1)) {
                add("H");
                cur += 2;
            } else {
                cur += 1;
            }
            break;
        case 'J':
            cur = ruleJ(cur);
            break;
        case 'L':
            cur = ruleL(cur);
            break;
        case 'M':
            // "dumb", "thumb": the B after UM is silent.
            if ((stringAt(cur - 1, 3, {"UMB"}) && (cur + 1 == last || stringAt(cur + 2, 2, {"ER"}))) ||
                at(cur + 1) == 'M')
                cur += 2;
            else
                cur += 1;
            add("M");
            break;
        case 'P':
            if (at(cur + 1) == 'H') {
                add("F");
                cur += 2;
                break;
            }
            add("P");
            cur = skipDouble(cur, "B"); // "campbell", "raspberry"
            break;
        case 'R':
            // French "rogier", but not "hochmeier".
            if (cur == last && !slavoGermanic_ && stringAt(cur - 2, 2, {"IE"}) &&
                !stringAt(cur - 4, 2, {"ME", "MA"}))
                add("", "R");
            else
                add("R");
            cur = skipDouble(cur);
            break;
        case 'S':
            cur = ruleS(cur);
            break;
        case 'T':
            cur = ruleT(cur);
            break;
        case 'W':
            cur = ruleW(cur);
            break;
        case 'X':
            cur = ruleX(cur);
            break;
        case 'Z':
            cur = ruleZ(cur);
            break;
        default:
            cur += 1;
            break;
        }
    }
    if (primary_.size() > limit) primary_.resize(limit);
    if (secondary_.size() > limit) secondary_.resize(limit);
    return {primary_, secondary_};
}

int Encoder::ruleC(int cur) {
    // Germanic "bacher", "macher".
    if (cur > 1 && !isVowel(cur - 2) && stringAt(cur - 1, 3, {"ACH"}) && at(cur + 2) != 'I' &&
        (at(cur + 2) != 'E' || stringAt(cur - 2, 6, {"BACHER", "MACHER"}))) {
        add("K");
        return cur + 2;
    }
    if (cur == 0 && stringAt(cur, 6, {"CAESAR"})) {
        add("S");
        return cur + 2;
    }
    if (stringAt(cur, 4, {"CHIA"})) { // "chianti"
        add("K");
        return cur + 2;
    }
    if (stringAt(cur, 2, {"CH"})) {
        if (cur > 0 && stringAt(cur, 4, {"CHAE"})) { // "michael"
            add("K", "X");
            return cur + 2;
        }
        // Greek roots: "chemistry", "chorus".
        if (cur == 0 &&
            (stringAt(cur + 1, 5, {"HARAC", "HARIS"}) ||
             stringAt(cur + 1, 3, {"HOR", "HYM", "HIA", "HEM"})) &&
            !stringAt(0, 5, {"CHORE"})) {
            add("K");
            return cur + 2;
        }
        if (germanicStart() || stringAt(cur - 2, 6, {"ORCHES", "ARCHIT", "ORCHID"}) ||
            stringAt(cur + 2, 1, {"T", "S"}) ||
            ((stringAt(cur - 1, 1, {"A", "O", "U", "E"}) || cur == 0) &&
             stringAt(cur + 2, 1, {"L", "R", "N", "M", "B", "H", "F", "V", "W", " "}))) {
            add("K");
        } else if (cur > 0) {
            if (stringAt(0, 2, {"MC"}))
                add("K");
            else
                add("X", "K");
        } else {
            add("X");
        }
        return cur + 2;
    }
    if (stringAt(cur, 2, {"CZ"}) && !stringAt(cur - 2, 4, {"WICZ"})) { // "czerny"
        add("S", "X");
        return cur + 2;
    }
    if (stringAt(cur + 1, 3, {"CIA"})) { // "focaccia"
        add("X");
        return cur + 3;
    }
    if (stringAt(cur, 2, {"CC"}) && !(cur == 1 && at(0) == 'M')) { // but not "McClellan"
        if (stringAt(cur + 2, 1, {"I", "E", "H"}) && !stringAt(cur + 2, 2, {"HU"})) {
            if ((cur == 1 && at(cur - 1) == 'A') || stringAt(cur - 1, 5, {"UCCEE", "UCCES"}))
                add("KS"); // "accident", "succeed"
            else
                add("X"); // "bacci", "bertucci"
            return cur + 3;
        }
        add("K");
        return cur + 2;
    }
    if (stringAt(cur, 2, {"CK", "CG", "CQ"})) {
        add("K");
        return cur + 2;
    }
    if (stringAt(cur, 2, {"CI", "CE", "CY"})) {
        if (stringAt(cur, 3, {"CIO", "CIE", "CIA"}))
            add("S", "X");
        else
            add("S");
        return cur + 2;
    }
    add("K");
    if (stringAt(cur + 1, 2, {" C", " Q", " G"})) return cur + 3;
    if (stringAt(cur + 1, 1, {"C", "K", "Q"}) && !stringAt(cur + 1, 2, {"CE", "CI"})) return cur + 2;
    return cur + 1;
}

int Encoder::ruleD(int cur) {
    if (stringAt(cur, 2, {"DG"})) {
        if (stringAt(cur + 2, 1, {"I", "E", "Y"})) { // "edge"
            add("J");
            return cur + 3;
        }
        add("TK"); // "edgar"
        return cur + 2;
    }
    add("T");
    return stringAt(cur, 2, {"DT", "DD"}) ? cur + 2 : cur + 1;
}

int Encoder::ruleG(int cur) {
    if (at(cur + 1) == 'H') {
        if (cur > 0 && !isVowel(cur - 1)) {
            add("K");
            return cur + 2;
        }
        if (cur == 0) { // "ghislane", "ghiradelli"
            add(at(cur + 2) == 'I' ? "J" : "K");
            return cur + 2;
        }
        // "hugh", "bough", "broughton": silent.
        if ((cur > 1 && stringAt(cur - 2, 1, {"B", "H", "D"})) ||
            (cur > 2 && stringAt(cur - 3, 1, {"B", "H", "D"})) ||
            (cur > 3 && stringAt(cur - 4, 1, {"B", "H"})))
            return cur + 2;
        // "laugh", "cough", "rough", "tough".
        if (cur > 2 && at(cur - 1) == 'U' && stringAt(cur - 3, 1, {"C", "G", "L", "R", "T"}))
            add("F");
        else if (cur > 0 && at(cur - 1) != 'I')
            add("K");
        return cur + 2;
    }
    if (at(cur + 1) == 'N') {
        if (cur == 1 && isVowel(0) && !slavoGermanic_)
            add("KN", "N");
        else if (!stringAt(cur + 2, 2, {"EY"}) && at(cur + 1) != 'Y' && !slavoGermanic_) // not "cagney"
            add("N", "KN");
        else
            add("KN");
        return cur + 2;
    }
    if (stringAt(cur + 1, 2, {"LI"}) && !slavoGermanic_) { // "tagliaro"
        add("KL", "L");
        return cur + 2;
    }
    if (cur == 0 &&
        (at(cur + 1) == 'Y' ||
         stringAt(cur + 1, 2, {"ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"}))) {
        add("K", "J");
        return cur + 2;
    }
    if ((stringAt(cur + 1, 2, {"ER"}) || at(cur + 1) == 'Y') &&
        !stringAt(0, 6, {"DANGER", "RANGER", "MANGER"}) && !stringAt(cur - 1, 1, {"E", "I"}) &&
        !stringAt(cur - 1, 3, {"RGY", "OGY"})) {
        add("K", "J");
        return cur + 2;
    }
    if (stringAt(cur + 1, 1, {"E", "I", "Y"}) || stringAt(cur - 1, 4, {"AGGI", "OGGI"})) { // Italian "biaggi"
        if (germanicStart() || stringAt(cur + 1, 2, {"ET"}))
            add("K");
        else if (stringAt(cur + 1, 4, {"IER "})) // always soft with a French ending
            add("J");
        else
            add("J", "K");
        return cur + 2;
    }
    add("K");
    return skipDouble(cur);
}

int Encoder::ruleJ(int cur) {
    const int last = length_ - 1;
    if (stringAt(cur, 4, {"JOSE"}) || stringAt(0, 4, {"SAN "})) { // Spanish "jose", "san jacinto"
        if ((cur == 0 && at(cur + 4) == ' ') || stringAt(0, 4, {"SAN "}))
            add("H");
        else
            add("J", "H");
        return cur + 1;
    }
    if (cur == 0 && !stringAt(cur, 4, {"JOSE"})) {
        add("J", "A"); // "Yankelovich" / "Jankelowicz"
    } else if (isVowel(cur - 1) && !slavoGermanic_ && (at(cur + 1) == 'A' || at(cur + 1) == 'O')) {
        add("J", "H"); // Spanish "bajador"
    } else if (cur == last) {
        add("J", "");
    } else if (!stringAt(cur + 1, 1, {"L", "T", "K", "S", "N", "M", "B", "Z"}) &&
               !stringAt(cur - 1, 1, {"S", "K", "L"})) {
        add("J");
    }
    return skipDouble(cur);
}

int Encoder::ruleL(int cur) {
    const int last = length_ - 1;
    if (at(cur + 1) == 'L') {
        // Spanish "cabrillo", "gallegos".
        if ((cur == length_ - 3 && stringAt(cur - 1, 4, {"ILLO", "ILLA", "ALLE"})) ||
            ((stringAt(last - 1, 2, {"AS", "OS"}) || stringAt(last, 1, {"A", "O"})) &&
             stringAt(cur - 1, 4, {"ALLE"}))) {
            add("L", "");
            return cur + 2;
        }
        add("L");
        return cur + 2;
    }
    add("L");
    return cur + 1;
}

int Encoder::ruleS(int cur) {
    const int last = length_ - 1;
    if (stringAt(cur - 1, 3, {"ISL", "YSL"})) return cur + 1; // "island", "carlisle"
    if (cur == 0 && stringAt(cur, 5, {"SUGAR"})) {
        add("X", "S");
        return cur + 1;
    }
    if (stringAt(cur, 2, {"SH"})) {
        add(stringAt(cur + 1, 4, {"HEIM", "HOEK", "HOLM", "HOLZ"}) ? "S" : "X"); // Germanic
        return cur + 2;
    }
    if (stringAt(cur, 3, {"SIO", "SIA"}) || stringAt(cur, 4, {"SIAN"})) { // Italian, Armenian
        if (!slavoGermanic_)
            add("S", "X");
        else
            add("S");
        return cur + 3;
    }
    // "smith" matches "schmidt", "snider" matches "schneider"; Slavic -sz-.
    if ((cur == 0 && stringAt(cur + 1, 1, {"M", "N", "L", "W"})) || stringAt(cur + 1, 1, {"Z"})) {
        add("S", "X");
        return stringAt(cur + 1, 1, {"Z"}) ? cur + 2 : cur + 1;
    }
    if (stringAt(cur, 2, {"SC"})) {
        if (at(cur + 2) == 'H') {
            if (stringAt(cur + 3, 2, {"OO", "ER", "EN", "UY", "ED", "EM"})) { // Dutch "school", "schooner"
                if (stringAt(cur + 3, 2, {"ER", "EN"}))
                    add("X", "SK"); // "schermerhorn", "schenker"
                else
                    add("SK");
                return cur + 3;
            }
            if (cur == 0 && !isVowel(3) && at(3) != 'W')
                add("X", "S");
            else
                add("X");
            return cur + 3;
        }
        add(stringAt(cur + 2, 1, {"I", "E", "Y"}) ? "S" : "SK");
        return cur + 3;
    }
    if (cur == last && stringAt(cur - 2, 2, {"AI", "OI"})) // French "resnais", "artois"
        add("", "S");
    else
        add("S");
    return stringAt(cur + 1, 1, {"S", "Z"}) ? cur + 2 : cur + 1;
}

int Encoder::ruleT(int cur) {
    if (stringAt(cur, 4, {"TION"}) || stringAt(cur, 3, {"TIA", "TCH"})) {
        add("X");
        return cur + 3;
    }
    if (stringAt(cur, 2, {"TH"}) || stringAt(cur, 3, {"TTH"})) {
        if (stringAt(cur + 2, 2, {"OM", "AM"}) || germanicStart()) // "thomas", "thames"
            add("T");
        else
            add("0", "T");
        return cur + 2;
    }
    add("T");
    return stringAt(cur + 1, 1, {"T", "D"}) ? cur + 2 : cur + 1;
}

int Encoder::ruleW(int cur) {
    const int last = length_ - 1;
    if (stringAt(cur, 2, {"WR"})) {
        add("R");
        return cur + 2;
    }
    if (cur == 0 && (isVowel(cur + 1) || stringAt(cur, 2, {"WH"}))) {
        if (isVowel(cur + 1))
            add("A", "F"); // "Wasserman" matches "Vasserman"
        else
            add("A");
    }
    // "Arnow" matches "Arnoff".
    if ((cur == last && isVowel(cur - 1)) || stringAt(cur - 1, 5, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) ||
        stringAt(0, 3, {"SCH"})) {
        add("", "F");
        return cur + 1;
    }
    if (stringAt(cur, 4, {"WICZ", "WITZ"})) { // Polish "filipowicz"
        add("TS", "FX");
        return cur + 4;
    }
    return cur + 1;
}

int Encoder::ruleX(int cur) {
    const int last = length_ - 1;
    // French "breaux": silent at the end after IAU, EAU, AU, OU.
    if (!(cur == last && (stringAt(cur - 3, 3, {"IAU", "EAU"}) || stringAt(cur - 2, 2, {"AU", "OU"}))))
        add("KS");
    return stringAt(cur + 1, 1, {"C", "X"}) ? cur + 2 : cur + 1;
}

int Encoder::ruleZ(int cur) {
    if (at(cur + 1) == 'H') { // Pinyin "zhao"
        add("J");
        return cur + 2;
    }
    if (stringAt(cur + 1, 2, {"ZO", "ZI", "ZA"}) || (slavoGermanic_ && cur > 0 && at(cur - 1) != 'T'))
        add("S", "TS");
    else
        add("S");
    return skipDouble(cur);
}

// Accents off, full upper case, then only A-Z: the rules know no other letters.
std::string prepare(std::string_view word) {
    const auto upper = uni::upper(uni::stripMarks(uni::fromUtf8(word)));
    std::string letters;
    for (int32_t i = 0; i < upper.length(); ++i) {
        const char16_t c = upper.charAt(i);
        if (c >= u'A' && c <= u'Z') letters.push_back(static_cast<char>(c));
    }
    return letters;
}

} // namespace

Codes encode(std::string_view word, int maxLength) {
    std::string letters = prepare(word);
    if (letters.empty() || maxLength <= 0) return {};
    return Encoder(std::move(letters)).run(maxLength);
}

} // namespace quorvel::DoubleMetaphone
