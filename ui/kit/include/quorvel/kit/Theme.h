// The design tokens every surface draws with: colours, motion, the spacing scale, the main window's and
// the sidebar's sizes, and the kit's layout constants. All sizes are logical pixels (what other
// desktops call points); fonts are not tokens: each widget names a family, size and weight (Fonts.h).
#pragma once

#include "quorvel/kit/Motion.h"

#include <QColor>
#include <QSizeF>

namespace quorvel::Theme {

// Colours: opaque sRGB from 8-bit components, except `dim`.
inline constexpr QColor bg{0xE9, 0xED, 0xFB};         // feedback and onboarding window background
inline constexpr QColor card{0xFB, 0xFC, 0xFF};       // card and control surfaces, the toast's text
inline constexpr QColor alt{0xF2, 0xF5, 0xFE};        // secondary surface: backdrop, icon buttons, toggle
inline constexpr QColor ink{0x1D, 0x1A, 0x14};        // text, outlines, hard shadows, the toast
inline constexpr QColor muted{0x8D, 0x85, 0x74};      // secondary text, meta lines, captions
inline constexpr QColor accent{0x3B, 0x5B, 0xF6};     // primary blue
inline constexpr QColor yellow{0xFF, 0xD4, 0x3B};     // highlight yellow
inline constexpr QColor yellowSoft{0xFF, 0xF3, 0xC4}; // pale yellow fill
inline constexpr QColor greenSoft{0xE2, 0xF4, 0xE9};  // pale green fill
inline constexpr QColor line{0xDC, 0xE3, 0xF6};       // hairlines, dividers, light shadows
inline constexpr QColor ok{0x1E, 0x9E, 0x5A};         // success green
inline constexpr QColor bad{0xD6, 0x45, 0x3A};        // destructive red
inline constexpr QColor onAccent{0xFF, 0xFD, 0xF6};   // text and glyphs on accent, danger or ink
inline constexpr QColor groupLabel{0x60, 0x6E, 0xBC}; // the sidebar's group labels
inline constexpr QColor gold{0xF7, 0xB5, 0x00};       // the vocabulary star
inline constexpr QColor dim{0x1D, 0x1A, 0x14, 97};    // ink at opacity 0.38: the dialog's scrim
inline constexpr QColor dropHover{0xE0, 0xE8, 0xFD};  // drop zone under a file, hovered export rows
inline constexpr QColor chipTint{0xD9, 0xE2, 0xFC};   // the date chip
inline constexpr QColor stickyNote{0xFF, 0xF8, 0xD1}; // sticky-note vignette body
inline constexpr QColor stickyBar{0xF9, 0xEC, 0xA8};  // sticky-note vignette top bar

// Motion.
inline constexpr Motion hover = Motion::curve(0.2, 0, 0, 1, 0.16);  // hover looks, selection, focus ring
inline constexpr Motion pageIn = Motion::curve(0.2, 0, 0, 1, 0.22); // onboarding step changes
inline constexpr Motion press = Motion::spring(0.18, 0.62);         // pressed looks
inline constexpr Motion pop = Motion::spring(0.3, 0.72);            // dialogs and active states appearing
inline constexpr Motion popDown = Motion::spring(0.24, 1.0);        // the pill coming to rest

// Spacing scale.
inline constexpr qreal s4 = 4, s8 = 8, s12 = 12, s16 = 16, s20 = 20, s24 = 24, s32 = 32;

// The main window and its sidebar.
inline constexpr QSizeF windowDefault{1060, 680};
inline constexpr QSizeF windowMin{980, 640};
inline constexpr qreal sidebarWidth = 208;
inline constexpr qreal sidebarCollapsedWidth = 78;

// Layout constants of the kit's components. "PadV"/"PadH" are vertical and horizontal padding, "Gap" the
// space between parts, "Radius" a corner radius, "Shadow" a hard-shadow offset.
namespace Metrics {
// top bezel of the main window
inline constexpr qreal bezelHeight = 56, bezelLightsLeft = 20, bezelToggleLeft = 90, bezelToggle = 24,
                       bezelToggleIcon = 15;
// cards and pane header
inline constexpr qreal cardRadius = 14, cardPadV = 16, cardPadH = 18, cardTitleGap = 4, titleSubGap = 3,
                       subBelow = 20;
// settings rows
inline constexpr qreal srowPadV = 11, srowGap = 12, srowSubGap = 1;
// history rows
inline constexpr qreal hbubbleRadius = 10, hbubblePadV = 15, hbubblePadH = 14, hbubbleGap = 12, hrowGap = 12,
                       hrowMetaGap = 4;
// text buttons
inline constexpr qreal btnPadV = 9, btnPadH = 14, btnRadius = 11, btnShadow = 3, btnShadowHover = 4;
// selection chips
inline constexpr qreal selchipPadV = 8, selchipPadH = 13, selchipRadius = 10, selchipGap = 7,
                       selchipShadow = 2;
// segmented control
inline constexpr qreal segPadV = 8, segPadH = 16, segRadius = 10, segShadow = 2;
// key caps
inline constexpr qreal kbdRadius = 6, kbdBorderBottom = 3, kbdPadV = 5, kbdPadH = 9;
// icon buttons
inline constexpr qreal iconBtn = 29, iconBtnRadius = 8, iconBtnPadH = 9;
// toggle
inline constexpr qreal tglW = 46, tglH = 26, tglKnob = 15, tglKnobOff = 3, tglKnobOn = 23;
// sidebar column
inline constexpr qreal sidebarPadTop = 10, sidebarPadBottom = 12, sidebarPadH = 10, sidebarColumnGap = 2;
// brand row
inline constexpr qreal brandGap = 9, brandMark = 40, brandWordmark = 24, brandPadTop = 0, brandPadH = 0,
                       brandPadBottom = 10;
// sidebar groups and items
inline constexpr qreal groupH = 8, groupSlotH = 24, sitemGap = 9, sitemPadH = 11, sitemRadius = 10,
                       sitemIcon = 18, sitemLabel = 15, sitemHeight = 39, sitemCollapsedBox = 40;
// sidebar foot
inline constexpr qreal footPadTop = 8, footPadBottom = 2;
// window
inline constexpr qreal windowCornerRadius = 10, contentCornerRadius = 14;
// statistics
inline constexpr qreal statPadV = 16, statPadH = 18;
// model rows
inline constexpr qreal mbadge = 42, mbadgeRadius = 11, modelrowGap = 14, modelrowPadV = 13;
// vocabulary rows
inline constexpr qreal vrowGap = 10, vrowPadV = 9, addrowGap = 9, addrowTop = 13;
} // namespace Metrics

} // namespace quorvel::Theme
