// SVG path data ("M3 8a5 5 0 0 0 10 0Z") read into drawing commands, without Qt so that the sanitizer
// and fuzz builds can take it. The kit turns the commands into a QPainterPath (quorvel/kit/SVGPath.h).
//
// The grammar is that of SVG 1.1: M L H V C S Q T A Z, upper case absolute and lower case relative,
// with implicit repetition (a repeated M is a line). Elliptical arcs become at most four cubic curves
// by the endpoint-to-centre conversion of SVG 1.1 (appendix F.6.5).
//
// Errors are never reported: at the first token it cannot use (an unknown letter, a missing or
// malformed number, a number before any command or right after Z) the parser stops, and the
// commands completed before stay. Inputs longer than maxPathLength, numbers outside the range of a
// double and coordinates that would stop being finite stop it as well, so every point that reaches
// the sink is finite.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::svg {

// Receives the commands in order; coordinates are absolute, in the units of the path data.
class PathSink {
public:
    virtual ~PathSink() = default;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void quadTo(double cx, double cy, double x, double y) = 0;
    virtual void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
    virtual void close() = 0;
};

// Icons hold a few hundred characters; anything this long is not path data of ours.
inline constexpr std::size_t maxPathLength = 64 * 1024;

// Reads `data` (UTF-16, as Qt holds text) into `sink`.
void parsePath(std::u16string_view data, PathSink& sink);

} // namespace quorvel::svg
