// SVG path data as a QPainterPath, in the units of the data (scaling is the caller's). The grammar,
// arcs and where reading stops are those of quorvel/svg/SvgPathParser.h; a quadratic segment becomes
// the equivalent cubic, as QPainterPath keeps only cubics.
#pragma once

#include <QPainterPath>
#include <QStringView>

namespace quorvel::SVGPath {

QPainterPath parse(QStringView data);

} // namespace quorvel::SVGPath
