/*
 * Turns path text into absolute drawing commands in one pass. parsePath takes a letter, or repeats
 * the last one when a number comes next, has the scanner read that command's numbers, makes them
 * absolute and passes the result through the emitter, which stops the parse at a coordinate that
 * is not finite. A command missing a number therefore sends nothing to the sink. The current
 * point, the subpath start and the last curve controls carry over between commands, and are
 * updated only after the emitter has accepted the command.
 */
#include "quorvel/svg/SvgPathParser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace quorvel::svg {
namespace {

struct Point {
    double x = 0;
    double y = 0;
};

bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool isSeparator(char16_t c) {
    // A comma counts as plain white space, so "1,,2" reads as the two numbers 1 and 2.
    return c == u' ' || c == u',' || c == u'\t' || c == u'\n' || c == u'\r';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Left to right over the text; separators may stand between any two tokens.
class Scanner {
public:
    explicit Scanner(std::u16string_view text) : text_(text) {}

    void skipSeparators() {
        while (pos_ < text_.size() && isSeparator(text_[pos_]))
            ++pos_;
    }
    // Has to return false before peek is called: it moves to the next token, and peek does not
    // check the bounds itself.
    bool atEnd() {
        skipSeparators();
        return pos_ >= text_.size();
    }
    char16_t peek() const { return text_[pos_]; }
    void advance() { ++pos_; }

    // A decimal number: sign, integer part, fraction, exponent, each optional but at least one digit
    // in the first two. It ends where the next character cannot continue it, so "1.5.5" is 1.5 and .5
    // and "1-2" is 1 and -2. Nothing when no number starts here or it lies outside a double's range.
    std::optional<double> number() {
        skipSeparators();
        std::size_t end = pos_;
        if (end < text_.size() && (text_[end] == u'+' || text_[end] == u'-')) ++end;
        std::size_t digits = 0;
        while (end < text_.size() && isDigit(text_[end]))
            ++end, ++digits;
        if (end < text_.size() && text_[end] == u'.') {
            ++end;
            while (end < text_.size() && isDigit(text_[end]))
                ++end, ++digits;
        }
        if (digits == 0) return std::nullopt;
        // An exponent only when digits follow it; otherwise the "e" is left for the command reader.
        if (end < text_.size() && (text_[end] == u'e' || text_[end] == u'E')) {
            std::size_t exp = end + 1;
            if (exp < text_.size() && (text_[exp] == u'+' || text_[exp] == u'-')) ++exp;
            if (exp < text_.size() && isDigit(text_[exp])) {
                while (exp < text_.size() && isDigit(text_[exp]))
                    ++exp;
                end = exp;
            }
        }
        std::string ascii;
        ascii.reserve(end - pos_);
        // from_chars takes no leading '+'.
        for (std::size_t i = text_[pos_] == u'+' ? pos_ + 1 : pos_; i < end; ++i)
            ascii.push_back(char(text_[i]));
        double value = 0;
        const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
        // A number such as 1e999 is well formed but out of range and fails here, with pos_ still
        // at its start.
        if (ec != std::errc() || ptr != ascii.data() + ascii.size() || !std::isfinite(value))
            return std::nullopt;
        pos_ = end;
        return value;
    }

    // Reads `count` numbers into `out`; false (and nothing consumed that matters) when one is missing.
    template <std::size_t N> bool numbers(std::array<double, N>& out) {
        for (auto& v : out) {
            const auto n = number();
            if (!n) return false;
            v = *n;
        }
        return true;
    }

private:
    std::u16string_view text_;
    std::size_t pos_ = 0;
};

// Signed angle from a to b: arccos of the normalised dot product (clamped), negative when b lies
// clockwise of a.
double angle(Point a, Point b) {
    const double lengths = std::hypot(a.x, a.y) * std::hypot(b.x, b.y);
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    const double cosine = std::clamp((a.x * b.x + a.y * b.y) / lengths, -1.0, 1.0);
    const double result = std::acos(cosine);
    // The sign is that of the cross product: from (1, 0) to (0, -1) it is negative, so the quarter
    // turn comes out as -pi/2.
    return a.x * b.y < a.y * b.x ? -result : result;
}

// Feeds the sink and refuses any point that is not finite; false means stop parsing.
class Emitter {
public:
    explicit Emitter(PathSink& sink) : sink_(sink) {}
    // The comma operator gives the void call the value true, and && skips the call when the point
    // is not finite.
    bool moveTo(Point p) { return finite(p) && (sink_.moveTo(p.x, p.y), true); }
    bool lineTo(Point p) { return finite(p) && (sink_.lineTo(p.x, p.y), true); }
    bool quadTo(Point c, Point p) {
        return finite(c) && finite(p) && (sink_.quadTo(c.x, c.y, p.x, p.y), true);
    }
    bool cubicTo(Point c1, Point c2, Point p) {
        return finite(c1) && finite(c2) && finite(p) &&
               (sink_.cubicTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y), true);
    }
    void close() { sink_.close(); }

private:
    PathSink& sink_;
};

// An elliptical arc from `from` to `to` as cubic curves of at most a quarter turn each.
bool addArc(Emitter& out, Point from, Point to, double rx, double ry, double rotation, bool largeArc,
            bool sweep) {
    // Both cases would divide by zero further down: a zero radius in lambda, equal ends in the
    // denominator of q.
    if (rx == 0 || ry == 0 || (from.x == to.x && from.y == to.y)) return out.lineTo(to);
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    const double dx = (from.x - to.x) / 2;
    const double dy = (from.y - to.y) / 2;
    // Half the chord, turned back by the rotation so that the ellipse's axes lie along x and y.
    const double x1p = c * dx + s * dy;
    const double y1p = -s * dx + c * dy;

    rx = std::abs(rx);
    ry = std::abs(ry);
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    // The radii are too small to span the chord and grow in proportion until they just do. For a
    // chord of 10 and radii of 4, lambda is 25 / 16, its root 1.25, and both radii become 5.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double denominator = rx2 * y1p * y1p + ry2 * x1p * x1p;
    double q = (rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p) / denominator;
    // Radii that just fit put the centre on the middle of the chord, where q is zero but rounding
    // can leave it slightly negative, and its root would be NaN.
    if (q < 0) q = 0;
    double k = std::sqrt(q);
    // Two ellipses of this size pass through both ends, with centres on opposite sides of the
    // chord; the flags choose between them.
    if (largeArc == sweep) k = -k;
    const double cxp = k * rx * y1p / ry;
    const double cyp = -k * ry * x1p / rx;
    const Point centre{c * cxp - s * cyp + (from.x + to.x) / 2, s * cxp + c * cyp + (from.y + to.y) / 2};

    // The arc's ends seen from the centre and scaled to a unit circle. For "M3 8a5 5 0 0 0 10 0"
    // the centre is (8, 8), u is (-1, 0) and v is (1, 0).
    const Point u{(x1p - cxp) / rx, (y1p - cyp) / ry};
    const Point v{(-x1p - cxp) / rx, (-y1p - cyp) / ry};
    const double theta1 = angle({1, 0}, u);
    double delta = angle(u, v);
    // angle gives the turn within half a circle either way; a full turn is added or taken off when
    // its direction goes against the sweep flag. In the example above pi becomes -pi.
    if (!sweep && delta > 0)
        delta -= 2 * std::numbers::pi;
    else if (sweep && delta < 0)
        delta += 2 * std::numbers::pi;
    // Extreme radii overflow the squares above; such an arc is drawn as the straight line it nearly is
    // rather than turned into curves through points that are not numbers.
    if (!finite(centre) || !std::isfinite(theta1) || !std::isfinite(delta)) return out.lineTo(to);

    // A half circle gives 2 pieces and a step of a quarter turn. The upper limit keeps rounding
    // near a full turn from adding a fifth.
    const int segments = std::clamp(int(std::ceil(std::abs(delta) / (std::numbers::pi / 2))), 1, 4);
    const double step = delta / segments;
    // The usual control length for a circular piece, about 0.5523 for a quarter turn. It takes the
    // sign of step, so arcs of falling angle need no separate case.
    const double handle = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double t) {
        return Point{centre.x + rx * c * std::cos(t) - ry * s * std::sin(t),
                     centre.y + rx * s * std::cos(t) + ry * c * std::sin(t)};
    };
    // Change of point per radian; times handle, it gives the offset of a control from its end
    // along the tangent.
    const auto derivative = [&](double t) {
        return Point{-rx * c * std::sin(t) - ry * s * std::cos(t),
                     -rx * s * std::sin(t) + ry * c * std::cos(t)};
    };
    double a = theta1;
    for (int i = 0; i < segments; ++i, a += step) {
        const double b = a + step;
        const Point pa = point(a), da = derivative(a), pb = point(b), db = derivative(b);
        if (!out.cubicTo({pa.x + handle * da.x, pa.y + handle * da.y},
                         {pb.x - handle * db.x, pb.y - handle * db.y}, pb))
            return false;
    }
    return true;
}

bool isCommand(char16_t c) {
    constexpr std::u16string_view commands = u"MmLlHhVvCcSsQqTtAaZz";
    return commands.find(c) != std::u16string_view::npos;
}

} // namespace

void parsePath(std::u16string_view data, PathSink& sink) {
    if (data.size() > maxPathLength) return;
    Scanner in(data);
    Emitter out(sink);
    char16_t command = 0;
    Point current;
    Point subpathStart;
    Point lastCubicControl; // second control of the previous C or S
    Point lastQuadControl;  // control of the previous Q or T
    bool previousCubic = false;
    bool previousQuad = false;

    // Each pass consumes a letter or at least one number, or returns, so the loop comes to an end.
    while (!in.atEnd()) {
        const char16_t next = in.peek();
        if ((next >= u'A' && next <= u'Z') || (next >= u'a' && next <= u'z')) {
            if (!isCommand(next)) return;
            command = next;
            in.advance();
        } else {
            if (command == 0 || command == u'Z' || command == u'z') return;
            // The stored command itself changes, so all further pairs are lines too: "m1 1 2 2"
            // moves to (1, 1) and draws a line to (3, 3).
            if (command == u'M')
                command = u'L';
            else if (command == u'm')
                command = u'l';
        }

        const bool relative = command >= u'a';
        // A copy from before the command, so all points of a relative curve are measured from its
        // start, not from one another.
        const Point base = relative ? current : Point{};
        const auto at = [&](double x, double y) { return Point{base.x + x, base.y + y}; };
        bool cubic = false;
        bool quad = false;

        switch (command) {
        case u'M':
        case u'm': {
            std::array<double, 2> n{};
            if (!in.numbers(n)) return;
            const Point p = at(n[0], n[1]);
            if (!out.moveTo(p)) return;
            current = subpathStart = p;
            break;
        }
        case u'L':
        case u'l': {
            std::array<double, 2> n{};
            if (!in.numbers(n)) return;
            const Point p = at(n[0], n[1]);
            if (!out.lineTo(p)) return;
            current = p;
            break;
        }
        case u'H':
        case u'h': {
            std::array<double, 1> n{};
            if (!in.numbers(n)) return;
            // y comes from current, not base, which is the origin for an absolute H.
            const Point p{base.x + n[0], current.y};
            if (!out.lineTo(p)) return;
            current = p;
            break;
        }
        case u'V':
        case u'v': {
            std::array<double, 1> n{};
            if (!in.numbers(n)) return;
            const Point p{current.x, base.y + n[0]};
            if (!out.lineTo(p)) return;
            current = p;
            break;
        }
        case u'C':
        case u'c':
        case u'S':
        case u's': {
            // Remains the first control for an S that does not follow a C or S.
            Point c1 = current;
            Point c2;
            Point p;
            if (command == u'C' || command == u'c') {
                std::array<double, 6> n{};
                if (!in.numbers(n)) return;
                c1 = at(n[0], n[1]);
                c2 = at(n[2], n[3]);
                p = at(n[4], n[5]);
            } else {
                std::array<double, 4> n{};
                if (!in.numbers(n)) return;
                if (previousCubic)
                    c1 = {2 * current.x - lastCubicControl.x, 2 * current.y - lastCubicControl.y};
                c2 = at(n[0], n[1]);
                p = at(n[2], n[3]);
            }
            if (!out.cubicTo(c1, c2, p)) return;
            lastCubicControl = c2;
            current = p;
            cubic = true;
            break;
        }
        case u'Q':
        case u'q':
        case u'T':
        case u't': {
            Point control = current;
            Point p;
            if (command == u'Q' || command == u'q') {
                std::array<double, 4> n{};
                if (!in.numbers(n)) return;
                control = at(n[0], n[1]);
                p = at(n[2], n[3]);
            } else {
                std::array<double, 2> n{};
                if (!in.numbers(n)) return;
                if (previousQuad)
                    control = {2 * current.x - lastQuadControl.x, 2 * current.y - lastQuadControl.y};
                p = at(n[0], n[1]);
            }
            if (!out.quadTo(control, p)) return;
            // A T stores the control it worked out, so a run of them keeps alternating: after "M0
            // 0Q5 5 10 0T20 0T30 0" the controls were (5, 5), (15, -5) and (25, 5).
            lastQuadControl = control;
            current = p;
            quad = true;
            break;
        }
        case u'A':
        case u'a': {
            std::array<double, 7> n{};
            if (!in.numbers(n)) return;
            const Point p = at(n[5], n[6]);
            if (!finite(p) ||
                !addArc(out, current, p, n[0], n[1], n[2] * std::numbers::pi / 180, n[3] != 0, n[4] != 0))
                return;
            // The point as written, not the computed end of the last cubic, so rounding does not
            // build up over several arcs.
            current = p;
            break;
        }
        default: // Z, z
            out.close();
            // A relative command after Z is measured from the subpath's start: "M1 1L5 5Zl1 0"
            // ends with a line to (2, 1).
            current = subpathStart;
            break;
        }
        // Any other command in between clears these flags, so an S after an L does not mirror a
        // control from an earlier curve.
        previousCubic = cubic;
        previousQuad = quad;
    }
}

} // namespace quorvel::svg
