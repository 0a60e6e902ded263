/*
 * Writes a JSON value as text, compact or indented, with object members in the order of keyLess,
 * so equal values give equal bytes. write hands the value to a Writer, which recurses through
 * arrays and objects and appends to one buffer. The first value that has no JSON form ends the
 * recursion with false, and write then returns nullopt instead of partial text.
 */
#include "quorvel/core/base/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace quorvel::JsonText {
namespace {

using nlohmann::json;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// -1, 0 or 1 for the digit runs starting at a[i] and b[j]; advances both past their runs.
int compareDigitRuns(const QString& a, qsizetype& i, const QString& b, qsizetype& j) {
    auto skipZeros = [](const QString& s, qsizetype& k) {
        // The last zero of a run stays, so "000" compares as "0" and not as an empty run.
        while (k < s.size() && s[k] == u'0' && k + 1 < s.size() && isDigit(s[k + 1]))
            ++k;
    };
    skipZeros(a, i);
    skipZeros(b, j);
    qsizetype ei = i, ej = j;
    while (ei < a.size() && isDigit(a[ei]))
        ++ei;
    while (ej < b.size() && isDigit(b[ej]))
        ++ej;
    int result = 0;
    // Without leading zeros the longer run is the larger number, so no conversion is needed and
    // long runs cannot overflow: "007" against "12" is one digit against two, hence smaller.
    if (ei - i != ej - j)
        result = (ei - i) < (ej - j) ? -1 : 1;
    else
        for (qsizetype k = 0; k < ei - i && result == 0; ++k)
            if (a[i + k] != b[j + k]) result = a[i + k] < b[j + k] ? -1 : 1;
    i = ei;
    j = ej;
    return result;
}

// Compares without regard to case and takes digit runs as numbers, so "item2" comes before
// "Item10". It returns 0 for texts that still differ, such as "a1" and "A01"; keyLess settles
// those.
int looseCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int r = compareDigitRuns(a, i, b, j)) return r;
            continue;
        }
        const char16_t ca = a[i].toCaseFolded().unicode(), cb = b[j].toCaseFolded().unicode();
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is a prefix of the other as far as this comparison goes; the shorter comes first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

void writeString(const std::string& s, QByteArray& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // The bytes must be unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // be taken for control characters below.
    for (const unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

bool writeNumber(double d, QByteArray& out) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(d)) return false;
    char buf[32];
    // Gives the shortest text that reads back as the same double. 1.0 is written as "1" and so
    // comes back as an integer, which ObjectReader::number accepts.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc()) return false;
    out.append(buf, end - buf);
    return true;
}

class Writer {
public:
    explicit Writer(Layout layout) : pretty_(layout == Layout::pretty) {}

    bool value(const json& v, int depth) {
        switch (v.type()) {
        case json::value_t::null:
            out += "null";
            return true;
        case json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return true;
        case json::value_t::number_integer:
            out += QByteArray::number(v.get<qint64>());
            return true;
        case json::value_t::number_unsigned:
            out += QByteArray::number(v.get<quint64>());
            return true;
        case json::value_t::number_float:
            return writeNumber(v.get<double>(), out);
        case json::value_t::string:
            writeString(v.get_ref<const std::string&>(), out);
            return true;
        case json::value_t::array:
            return array(v, depth);
        case json::value_t::object:
            return object(v, depth);
        default:
            // Binary and discarded values end here and fail the whole write.
            return false;
        }
    }

    QByteArray out;

private:
    void newline(int depth) {
        if (!pretty_) return;
        out += '\n';
        // Two spaces for each level: depth 2 gives four.
        out += QByteArray(2 * depth, ' ');
    }

    bool array(const json& v, int depth) {
        // Without this case the pretty layout would put a line break between the brackets.
        if (v.empty()) {
            out += "[]";
            return true;
        }
        out += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            if (!value(element, depth + 1)) return false;
        }
        newline(depth);
        out += ']';
        return true;
    }

    bool object(const json& v, int depth) {
        if (v.empty()) {
            out += "{}";
            return true;
        }
        // Each key is converted once, not at every comparison, and the pointers avoid copying the
        // member values.
        std::vector<std::pair<QString, const json::object_t::value_type*>> members;
        for (const auto& member : v.get_ref<const json::object_t&>())
            members.emplace_back(QString::fromStdString(member.first), &member);
        // Different byte keys can become the same QString when they hold invalid UTF-8; a stable
        // sort keeps those in the object's own order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return keyLess(a.first, b.first); });
        out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            writeString(member->first, out);
            out += pretty_ ? " : " : ":";
            if (!value(member->second, depth + 1)) return false;
        }
        newline(depth);
        out += '}';
        return true;
    }

    bool pretty_;
};

} // namespace

bool keyLess(const QString& a, const QString& b) {
    // The plain comparison breaks ties, so only identical keys are equal: "a01" comes before "a1".
    if (const int r = looseCompare(a, b)) return r < 0;
    return a < b;
}

std::optional<QByteArray> write(const nlohmann::json& value, Layout layout) {
    Writer writer(layout);
    if (!writer.value(value, 0)) return std::nullopt;
    // out is a member, so without the move it would be copied.
    return std::move(writer.out);
}

bool writable(const nlohmann::json& value) {
    // Builds the full text and drops it, so this costs as much as write itself.
    return write(value, Layout::compact).has_value();
}

} // namespace quorvel::JsonText
