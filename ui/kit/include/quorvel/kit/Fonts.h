// The three type families and how a widget asks for text:
//   display   "Bricolage Grotesque": titles, headings, button labels, statistic values (bold, heavy)
//   interface "Inter": body and interface text
//   mono      "JetBrains Mono": chips, tags, key caps, counters, meta lines
// Sizes are logical pixels; Qt takes point sizes, and pointSize() is the one conversion. Letter spacing
// is absolute, in logical pixels. Where a family cannot be had, the system font stands in at the same
// size and weight.
#pragma once

#include <QFont>
#include <QString>

#include <vector>

namespace quorvel {

enum class FontFamily { display, interface, mono };

// The weights in use; "heavy" is 800.
enum class FontWeight { regular = 400, medium = 500, semibold = 600, bold = 700, heavy = 800 };

namespace Fonts {

QString familyName(FontFamily family);

// Qt point size for a size in logical pixels.
qreal pointSize(qreal logicalPixels);

// Letter spacing of display text by size: 0.8 from 24, 0.55 from 15, 0.2 from 11, none below.
qreal displayTracking(qreal size);

// A font of `family` at `size` logical pixels with the given weight and letter spacing.
QFont font(FontFamily family, qreal size, FontWeight weight, qreal tracking = 0);
// Display text, letter-spaced by displayTracking().
QFont display(qreal size, FontWeight weight);

struct FamilyCheck {
    FontFamily family;
    QString wanted;
    QString resolved; // what Qt matched; the system font's family when the wanted one is missing
    bool available = false;
};

// Registers the fonts embedded in the kit (the display family) and checks with QFontInfo that each
// family resolves; missing ones are logged and replaced by the system font. Runs once; font() calls
// it on first use, so an application only calls it to read the outcome.
const std::vector<FamilyCheck>& load();

} // namespace Fonts
} // namespace quorvel
