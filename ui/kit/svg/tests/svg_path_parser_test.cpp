#include "PathDump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::svg {
namespace {

struct Case {
    const char16_t* data;
    const char* expected;
};

// The grammar: implicit repeats, relative offsets, reflections, separators, and where parsing stops.
TEST(SvgPathParser, ReadsCommandsAndStopsAtTheFirstUnusableToken) {
    const std::vector<Case> cases = {
        // pairs after a move are lines
        {u"M6.5 3 3 6.5 6.5 10", "M 6.5 3 L 3 6.5 L 6.5 10"},
        {u"m1 1 2 2", "M 1 1 L 3 3"},
        // numbers end where they cannot go on: a second point or a sign starts the next
        {u"M1.5.5", "M 1.5 0.5"},
        {u"M1-2", "M 1 -2"},
        {u"M-.5-.5", "M -0.5 -0.5"},
        {u"M1e1 2E-1", "M 10 0.2"},
        {u"M+3 4", "M 3 4"},
        // separators: before letters, commas as spaces, at both ends
        {u"M1 1L2 2", "M 1 1 L 2 2"},
        {u" \t\r\nM1,1 ,L2,2 \n", "M 1 1 L 2 2"},
        // h, v and z: a square closes back to its start, and a relative line starts there
        {u"M0 0h10v10h-10z l5 5", "M 0 0 L 10 0 L 10 10 L 0 10 Z L 5 5"},
        {u"M2 3H7V9", "M 2 3 L 7 3 L 7 9"},
        // every point of one relative command is offset by the same current point
        {u"m1 1c1 1 2 2 3 3", "M 1 1 C 2 2 3 3 4 4"},
        {u"M1 1q1 0 2 2", "M 1 1 Q 2 1 3 3"},
        // S reflects the previous C's (or S's) second control, T the previous Q's (or T's) control
        {u"M0 0C1 1 2 2 3 3S5 5 6 6", "M 0 0 C 1 1 2 2 3 3 C 4 4 5 5 6 6"},
        {u"M0 0C1 0 2 0 3 0S5 1 6 1s1 1 2 2", "M 0 0 C 1 0 2 0 3 0 C 4 0 5 1 6 1 C 7 1 7 2 8 3"},
        {u"M0 0C1 1 2 2 3 3L4 4S5 5 6 6", "M 0 0 C 1 1 2 2 3 3 L 4 4 C 4 4 5 5 6 6"},
        {u"M0 0S1 1 2 2", "M 0 0 C 0 0 1 1 2 2"},
        {u"M0 0Q1 1 2 0T4 0", "M 0 0 Q 1 1 2 0 Q 3 -1 4 0"},
        {u"M0 0Q1 1 2 0T4 0T6 0", "M 0 0 Q 1 1 2 0 Q 3 -1 4 0 Q 5 1 6 0"},
        {u"M0 0T2 2", "M 0 0 Q 0 0 2 2"},
        {u"M0 0Q1 1 2 0L3 0T5 0", "M 0 0 Q 1 1 2 0 L 3 0 Q 3 0 5 0"},
        // a cubic's control is not a quadratic's, nor the other way round
        {u"M0 0Q1 1 2 0S4 4 5 5", "M 0 0 Q 1 1 2 0 C 2 0 4 4 5 5"},
        // arcs from a point to itself or with a zero radius are lines
        {u"M2 2A3 3 0 0 1 2 2", "M 2 2 L 2 2"},
        {u"M0 0A0 3 0 0 1 4 4", "M 0 0 L 4 4"},
        {u"M0 0a3 0 0 0 1 4 4", "M 0 0 L 4 4"},
        // where parsing stops; what came before stays
        {u"M1 1L5 5X 3 3", "M 1 1 L 5 5"},
        {u"M1 1C1 2 3 4", "M 1 1"},
        {u"M0 0L1 1Z 5 5", "M 0 0 L 1 1 Z"},
        {u"M0 0L1 1Z L2 2", "M 0 0 L 1 1 Z L 2 2"},
        {u"M0 0L1", "M 0 0"},
        {u"M0 0L1 1e", "M 0 0 L 1 1"},
        {u"M0 0 L1 1 #", "M 0 0 L 1 1"},
        {u"5 5 M1 1", ""},
        {u"", ""},
        {u" , \t", ""},
        {u"L", ""},
        {u"M0 0 L1 \u00e91", "M 0 0"},
        // flags are numbers: three digits together are one number, so this arc lacks its end point
        {u"M0 0a5 5 0 110 10", "M 0 0"},
        // numbers outside a double's range, and points that would stop being finite, stop parsing
        {u"M1e999 0", ""},
        {u"M0 0L1e-999 0", "M 0 0"},
        {u"M1e308 0l1e308 0", "M 1e+308 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data, c.data + std::char_traits<char16_t>::length(c.data)));
        EXPECT_EQ(dump(c.data), c.expected);
    }
}

// The points a path passes through, for checking arcs by geometry rather than by six-digit text.
class Points : public PathSink {
public:
    struct Element {
        char kind;
        std::vector<double> v;
    };
    void moveTo(double x, double y) override { elements.push_back({'M', {x, y}}); }
    void lineTo(double x, double y) override { elements.push_back({'L', {x, y}}); }
    void quadTo(double cx, double cy, double x, double y) override {
        elements.push_back({'Q', {cx, cy, x, y}});
    }
    void cubicTo(double a, double b, double c, double d, double x, double y) override {
        elements.push_back({'C', {a, b, c, d, x, y}});
    }
    void close() override { elements.push_back({'Z', {}}); }
    std::vector<Element> elements;
};

Points parse(std::u16string_view data) {
    Points p;
    parsePath(data, p);
    return p;
}

TEST(SvgPathParser, HalfCircleArcBecomesTwoQuarterCurvesThenANewSubpath) {
    const auto p = parse(u"M3 8a5 5 0 0 0 10 0M8 13v2");
    ASSERT_EQ(p.elements.size(), 5u);
    const double h = 4.0 / 3.0 * std::tan(M_PI / 8) * 5; // handle length of a quarter turn, radius 5
    // centre (8, 8), from angle pi down to 0 through (8, 13)
    const std::vector<double> first{3, 8 + h, 8 - h, 13, 8, 13};
    const std::vector<double> second{8 + h, 13, 13, 8 + h, 13, 8};
    ASSERT_EQ(p.elements[1].kind, 'C');
    ASSERT_EQ(p.elements[2].kind, 'C');
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(p.elements[1].v[i], first[i], 1e-9) << i;
        EXPECT_NEAR(p.elements[2].v[i], second[i], 1e-9) << i;
    }
    EXPECT_EQ(p.elements[3].kind, 'M');
    EXPECT_EQ(p.elements[3].v, (std::vector<double>{8, 13}));
    EXPECT_EQ(p.elements[4].v, (std::vector<double>{8, 15}));
}

// Every curve end lies on the given ellipse; the last one is computed, not snapped.
void expectOnCircle(const Points& p, double cx, double cy, double r) {
    for (const auto& e : p.elements) {
        if (e.kind == 'C') {
            EXPECT_NEAR(std::hypot(e.v[4] - cx, e.v[5] - cy), r, 1e-6);
        }
    }
}

TEST(SvgPathParser, ImplicitlyRepeatedArcsDrawAClosedFullCircle) {
    const auto p = parse(u"M13.6 14.8a1.6 1.6 0 1 1 -3.2 0 1.6 1.6 0 0 1 3.2 0Z");
    ASSERT_EQ(p.elements.size(), 6u); // move, two curves per half, close
    EXPECT_EQ(p.elements.back().kind, 'Z');
    expectOnCircle(p, 12, 14.8, 1.6);
    EXPECT_NEAR(p.elements[2].v[4], 10.4, 1e-9);
    EXPECT_NEAR(p.elements[4].v[4], 13.6, 1e-9);
    EXPECT_NEAR(p.elements[4].v[5], 14.8, 1e-9);
    // sweep 1 turns with growing angles, which run down the screen first: below the centre, then above
    EXPECT_NEAR(p.elements[1].v[5], 16.4, 1e-6);
    EXPECT_NEAR(p.elements[3].v[5], 13.2, 1e-6);
}

TEST(SvgPathParser, ArcTooSmallForItsChordIsScaledToAHalfEllipse) {
    const auto p = parse(u"M0 0A1 1 0 0 1 10 0");
    ASSERT_EQ(p.elements.size(), 3u);
    expectOnCircle(p, 5, 0, 5);
    EXPECT_NEAR(p.elements[1].v[4], 5, 1e-9); // sweep 1 turns through (5, -5) in a y-down frame
    EXPECT_NEAR(p.elements[1].v[5], -5, 1e-9);

    // A rotated ellipse, radii 2 and 1 turned by 90 degrees, scaled up to reach (0, 6): centre (0, 3).
    const auto r = parse(u"M0 0A2 1 90 0 0 0 6");
    ASSERT_EQ(r.elements.size(), 3u);
    EXPECT_NEAR(r.elements[2].v[4], 0, 1e-9);
    EXPECT_NEAR(r.elements[2].v[5], 6, 1e-9);
    EXPECT_NEAR(std::abs(r.elements[1].v[4]), 1.5, 1e-9); // minor half-axis 1 scaled by 1.5, across x
    EXPECT_NEAR(r.elements[1].v[5], 3, 1e-9);
}

TEST(SvgPathParser, LargeArcFlagPicksTheLongWayRound) {
    // Radius 5 over a chord of 6: the small arc is under a half turn, the large one over it.
    const auto small = parse(u"M0 0A5 5 0 0 1 6 0");
    const auto large = parse(u"M0 0A5 5 0 1 1 6 0");
    EXPECT_EQ(small.elements.size(), 2u); // a turn of about 74 degrees: one curve
    EXPECT_EQ(large.elements.size(), 5u); // about 286 degrees: four curves
    expectOnCircle(small, 3, 4, 5);
    expectOnCircle(large, 3, -4, 5);
}

TEST(SvgPathParser, ExtremeRadiiDrawALineInsteadOfPointsThatAreNotNumbers) {
    const auto p = parse(u"M0 0A1e200 1e200 0 0 1 10 0L20 0");
    ASSERT_FALSE(p.elements.empty());
    for (const auto& e : p.elements)
        for (const double v : e.v)
            EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(p.elements.back().v, (std::vector<double>{20, 0}));
}

TEST(SvgPathParser, RefusesInputsLongerThanTheLimit) {
    std::u16string longPath = u"M0 0";
    while (longPath.size() <= maxPathLength)
        longPath += u" L1 1";
    EXPECT_EQ(dump(longPath), "");
    EXPECT_EQ(dump(longPath.substr(0, 14)), "M 0 0 L 1 1 L 1 1");
}

} // namespace
} // namespace quorvel::svg
