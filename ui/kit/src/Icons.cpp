/*
 * Turns icons into SVG path strings on a square view box and paints them at whatever size is
 * asked. build() describes a glyph, QVIconGlyph::of() caches it, and paintIcon() parses its paths,
 * maps them onto the target and paints them in list order, so later paths cover earlier ones.
 * QVIconView wraps that in a widget hidden from screen readers. QVMark is separate: it draws its
 * own fixed artwork in several colours and keeps an accessible name.
 */
#include "quorvel/kit/Icons.h"

#include "quorvel/kit/Decoration.h"
#include "quorvel/kit/SVGPath.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <charconv>
#include <map>

namespace quorvel {
namespace {

// The width is in view box units; paintIcon() scales it along with the path.
QVIconPath stroke(QString d, qreal width, Qt::PenCapStyle cap = Qt::FlatCap,
                  Qt::PenJoinStyle join = Qt::MiterJoin) {
    return {std::move(d), false, width, cap, join, std::nullopt};
}
// With fill set, paintIcon() uses the caller's colour and goes on to the next path, so the width,
// cap and join given here have no effect.
QVIconPath filled(QString d) {
    return {std::move(d), true, 0, Qt::FlatCap, Qt::MiterJoin, std::nullopt};
}

QVIconGlyph build(QVIcon icon) {
    using R = QVIconGlyph;
    const auto S = [](const char* d) { return QString::fromLatin1(d); };
    switch (icon) {
    case QVIcon::home:
        return {16, {stroke(S("M2 7.5 8 2l6 5.5V14H2z"), 1.8)}};
    case QVIcon::dictation:
        return {16,
                {stroke(R::rect(5.5, 1.5, 5, 8, 2.5), 1.8), stroke(S("M3 8a5 5 0 0 0 10 0M8 13v2"), 1.8)}};
    case QVIcon::models:
        return {16,
                {stroke(R::rect(3, 3, 10, 10, 2), 1.8),
                 stroke(S("M6 1v2M10 1v2M6 13v2M10 13v2M1 6h2M1 10h2M13 6h2M13 10h2"), 1.8)}};
    case QVIcon::transcribe:
        return {16,
                {stroke(S("M4 1.5h5L13 5v9.5H4z"), 1.8, Qt::RoundCap),
                 stroke(S("M8.5 7v4M6.8 9.3 8.5 11l1.7-1.7"), 1.8, Qt::RoundCap)}};
    case QVIcon::vocabulary:
        return {16, {stroke(S("M3 2h8a2 2 0 0 1 2 2v10H5a2 2 0 0 1-2-2zM3 11h10"), 1.8)}};
    case QVIcon::replacements:
        return {16, {stroke(S("M5 1.5h6M5 14.5h6M8 1.5v13M3.5 5 1.5 8l2 3M12.5 5l2 3-2 3"), 1.8)}};
    case QVIcon::history:
        return {16, {stroke(R::circle(8, 8, 6.5), 1.8), stroke(S("M8 4.5V8l2.5 1.5"), 1.8)}};
    case QVIcon::cleanup:
        return {
            16,
            {filled(S("M8 1.6 9.2 4.9l3.3 1.2-3.3 1.2L8 10.6 6.8 7.3 3.5 6.1l3.3-1.2zM12.7 10l.65 1.75L15.1 "
                      "12.4l-1.75.65L12.7 14.8l-.65-1.75-1.75-.65 1.75-.65z"))}};
    case QVIcon::modes:
        return {16, {stroke(S("M11 2.5 13.5 5 6 12.5l-3.5 1 1-3.5z"), 1.8)}};
    case QVIcon::advanced: {
        // The knobs come after the rails in the list, so they paint over the rails' round ends.
        // Their discs keep fillColor while their rings take the colour passed to paintIcon().
        QVIconPath knobA = stroke(R::circle(7.3, 4.5, 1.9), 1.8);
        knobA.fillColor = Theme::alt;
        QVIconPath knobB = stroke(R::circle(10.3, 11.5, 1.9), 1.8);
        knobB.fillColor = Theme::alt;
        return {
            16,
            {stroke(S("M2 4.5h3.2M9.4 4.5H14M2 11.5h6.2M12.4 11.5H14"), 1.8, Qt::RoundCap), knobA, knobB}};
    }
    case QVIcon::privacy:
        return {16,
                {stroke(S("M8 1.5 13.5 4v4c0 3.4-2.4 5.8-5.5 6.5C4.9 13.8 2.5 11.4 2.5 8V4z"), 1.8),
                 stroke(S("M5.5 8l1.8 1.8L11 6"), 1.8)}};
    case QVIcon::sidebarToggle:
        return {16,
                {stroke(R::rect(1.5, 2.5, 13, 11, 2.5), 1.6, Qt::FlatCap, Qt::RoundJoin),
                 stroke(S("M6 2.5v11"), 1.6, Qt::FlatCap, Qt::RoundJoin)}};
    case QVIcon::wave:
        return {24, {stroke(S("M4 10v4M8 7v10M12 4v16M16 7v10M20 10v4"), 2.4, Qt::RoundCap)}};
    case QVIcon::keyboard:
        // The 0.2 long dashes become dots: round caps on a 2.2 wide stroke make each about 2.4 by
        // 2.2.
        return {24,
                {stroke(R::rect(3, 6, 18, 12, 2.5), 2.2, Qt::FlatCap, Qt::RoundJoin),
                 stroke(S("M7 10h0.2M11 10h0.2M15 10h0.2M17 10h0.2M7 14h10"), 2.2, Qt::RoundCap)}};
    case QVIcon::copy:
        return {
            16,
            {stroke(R::rect(5.5, 5.5, 8.5, 8.5, 2), 1.7, Qt::FlatCap, Qt::RoundJoin),
             stroke(S("M10.5 3.5v-.4A1.6 1.6 0 0 0 8.9 1.5H3.6A2.1 2.1 0 0 0 1.5 3.6v5.3a1.6 1.6 0 0 0 1.6 "
                      "1.6h.4"),
                    1.7, Qt::FlatCap, Qt::RoundJoin)}};
    case QVIcon::undo:
        return {16,
                {stroke(S("M6.5 3 3 6.5 6.5 10"), 2, Qt::RoundCap, Qt::RoundJoin),
                 stroke(S("M3 6.5h7a3.5 3.5 0 0 1 0 7H8"), 2, Qt::RoundCap, Qt::RoundJoin)}};
    case QVIcon::sparkle:
        return {
            16,
            {filled(S(
                "M8 1.5 9.3 5.2 13 6.5 9.3 7.8 8 11.5 6.7 7.8 3 6.5l3.7-1.3zM12.8 10.6l.6 1.5 1.5.6-1.5.6-.6 "
                "1.5-.6-1.5-1.5-.6 1.5-.6z"))}};
    case QVIcon::dropTray:
        return {24, {stroke(S("M12 4v10M8 10l4 4 4-4M4 18.5h16"), 2, Qt::RoundCap, Qt::RoundJoin)}};
    }
    return {};
}

} // namespace

// std::to_chars ignores the locale, so the decimal sign is a point everywhere, and it gives the
// shortest text that reads back as the same double. It writes no terminating zero, hence the
// length taken from result.ptr. Whole numbers gain ".0" (5 becomes "5.0"); exponents, "nan" and
// "inf" are left alone.
QString pathNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

// Runs clockwise from the end of the top left corner, in relative steps. The radius is capped at
// half the shorter side, since a larger one would turn the straight runs negative. For rect(5.5,
// 1.5, 5, 8, 2.5) the radius stays 2.5, the path starts at 8.0 1.5, the top run is 0.0 and the
// side run is 3.0, which makes a capsule.
QString QVIconGlyph::rect(qreal x, qreal y, qreal w, qreal h, qreal rx) {
    const qreal r = std::min({rx, w / 2, h / 2});
    const auto N = pathNumber;
    const QString arc = N(r) + u' ' + N(r) + QStringLiteral(" 0 0 1 ");
    return u'M' + N(x + r) + u' ' + N(y) + u'h' + N(w - 2 * r) + u'a' + arc + N(r) + u' ' + N(r) + u'v' +
           N(h - 2 * r) + u'a' + arc + N(-r) + u' ' + N(r) + u'h' + N(-(w - 2 * r)) + u'a' + arc + N(-r) +
           u' ' + N(-r) + u'v' + N(-(h - 2 * r)) + u'a' + arc + N(r) + u' ' + N(-r) + u'Z';
}

// Two half circles, because SVG drops an arc that ends where it starts. For circle(8, 8, 6.5) the
// path starts at 1.5 8.0, goes 13.0 to the right and comes back by -13.0.
QString QVIconGlyph::circle(qreal cx, qreal cy, qreal r) {
    const auto N = pathNumber;
    const QString arc = N(r) + u' ' + N(r) + QStringLiteral(" 0 1 0 ");
    return u'M' + N(cx - r) + u' ' + N(cy) + u'a' + arc + N(2 * r) + QStringLiteral(" 0a") + arc + N(-2 * r) +
           QStringLiteral(" 0Z");
}

// The reference stays valid while other icons are added, because std::map doesn't move its entries
// and nothing is erased here.
const QVIconGlyph& QVIconGlyph::of(QVIcon icon) {
    // Built on first use on the UI thread and kept for the process.
    static std::map<QVIcon, QVIconGlyph> glyphs;
    auto it = glyphs.find(icon);
    if (it == glyphs.end()) it = glyphs.emplace(icon, build(icon)).first;
    return it->second;
}

QString QVIcons::name(QVIcon icon) {
    // Indexed by the enumerator's number, so the names must stand in the enum's order; an icon
    // added to the enum needs its name at the same place.
    static const char* const names[] = {
        "home",    "dictation", "models", "transcribe", "vocabulary", "replacements",
        "history", "cleanup",   "modes",  "advanced",   "privacy",    "sidebarToggle",
        "wave",    "keyboard",  "copy",   "undo",       "sparkle",    "dropTray"};
    return QString::fromLatin1(names[int(icon)]);
}

void paintIcon(QPainter& painter, const QVIconGlyph& glyph, const QRectF& target, const QColor& color) {
    const qreal sx = target.width() / glyph.viewBox;
    const qreal sy = target.height() / glyph.viewBox;
    // The scale acts on a point first, then the shift. With a 16 unit glyph in a 24 px target at
    // (10, 4), the point (8, 8) lands on (22, 16).
    QTransform toTarget;
    toTarget.translate(target.x(), target.y());
    toTarget.scale(sx, sy);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QVIconPath& p : glyph.paths) {
        const bool stroked = p.strokeWidth > 0;
        if (!stroked && !p.fill && !p.fillColor) continue;
        const QPainterPath path = toTarget.map(SVGPath::parse(p.d));
        if (p.fill) {
            painter.fillPath(path, color);
            continue;
        }
        if (p.fillColor) painter.fillPath(path, *p.fillColor);
        if (stroked) {
            // The path is already in target coordinates, so the pen has to be scaled by hand: 1.8
            // units at 24 px for 16 units is 2.7 px. Only the horizontal scale counts, so strokes
            // keep an even width in a target that isn't square.
            QPen pen(color, p.strokeWidth * sx, Qt::SolidLine, p.cap, p.join);
            // Qt's default limit is 2, which would shorten the points of sharp corners.
            pen.setMiterLimit(10);
            painter.strokePath(path, pen);
        }
    }
    painter.restore();
}

void paintIcon(QPainter& painter, QVIcon icon, const QRectF& target, const QColor& color) {
    paintIcon(painter, QVIconGlyph::of(icon), target, color);
}

QVIconView::QVIconView(QVIcon icon, qreal size, const QColor& color, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(color) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hideFromScreenReaders(this);
}

void QVIconView::setIcon(QVIcon icon) {
    icon_ = icon;
    update();
}

void QVIconView::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize QVIconView::sizeHint() const {
    return QSize(qCeil(size_), qCeil(size_));
}

void QVIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The icon keeps its size and is centred when the widget is larger. At size 12.5 the hint is
    // 13, so the square moves by 0.25; QRectF is needed for that, as QRect's own centre is rounded
    // to whole pixels.
    const QRectF square(QPointF(0, 0), QSizeF(size_, size_));
    paintIcon(painter, icon_, square.translated(QRectF(rect()).center() - square.center()), color_);
}

QVMark::QVMark(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Quorvel"));
}

QSize QVMark::sizeHint() const {
    return QSize(qCeil(size_), qCeil(size_));
}

// Works in a square of 48 units; paint() scales the painter to the target first, and that scales
// the pen widths too.
void QVMark::drawMarkStatic(QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The pencil, leaning with its tip down to the left.
    painter.save();
    // The last transform acts first: the pencil turns by 42 degrees about (24, 20), grows by 1.1
    // about (24, 30), then moves down by 4. Its tip at (24, 30) ends up near (16.6, 31.2).
    painter.translate(0, 4);
    painter.translate(24, 30);
    painter.scale(1.1, 1.1);
    painter.translate(-24, -30);
    painter.translate(24, 20);
    painter.rotate(42);
    painter.translate(-24, -20);
    const QPainterPath body = continuousRect(QRectF(18.5, 1.5, 11, 21), 3.6);
    painter.fillPath(body, Theme::yellow);
    painter.strokePath(body, QPen(Theme::ink, 3.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // The tip's base lies at 22.5, the body's lower edge (1.5 + 21), so the two meet without a
    // gap.
    painter.fillPath(SVGPath::parse(u"M20 22.5h8L24 30Z"), Theme::ink);
    painter.restore();

    // The wave it writes.
    painter.translate(0, -2.6);
    QPen wave(Theme::accent, 4.1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    wave.setMiterLimit(10);
    painter.strokePath(SVGPath::parse(u"M9 41c3.4-4.4 6.8-4.4 10 0s6.6 4.4 10 0 6-3.6 10-.6"), wave);
    painter.restore();
}

void QVMark::paint(QPainter& painter, const QRectF& target) {
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / 48, target.height() / 48);
    drawMarkStatic(painter);
    painter.restore();
}

void QVMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square(QPointF(0, 0), QSizeF(size_, size_));
    paint(painter, square.translated(QRectF(rect()).center() - square.center()));
}

} // namespace quorvel
