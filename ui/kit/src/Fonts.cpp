#include "quorvel/kit/Fonts.h"

#include "quorvel/kit/KitLog.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <array>

namespace quorvel {

Q_LOGGING_CATEGORY(lcUi, "quorvel.ui")

namespace Fonts {
namespace {

constexpr std::array families{FontFamily::display, FontFamily::interface, FontFamily::mono};

std::vector<FamilyCheck> check() {
    // The display family ships inside the kit (generated at build time); the other two come from the
    // system's font packages.
    const QDir embedded(QStringLiteral(":/quorvel/fonts"));
    for (const QString& file : embedded.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        if (QFontDatabase::addApplicationFont(embedded.filePath(file)) < 0)
            qCWarning(lcUi) << "could not register the embedded font" << file;

    std::vector<FamilyCheck> checks;
    for (const FontFamily family : families) {
        FamilyCheck c{family, familyName(family), {}, false};
        QFont probe(c.wanted);
        probe.setWeight(QFont::Bold);
        c.resolved = QFontInfo(probe).family();
        c.available = c.resolved.compare(c.wanted, Qt::CaseInsensitive) == 0;
        if (!c.available) {
            c.resolved = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
            qCWarning(lcUi) << "font family" << c.wanted << "is not available; using" << c.resolved;
        }
        checks.push_back(c);
    }
    return checks;
}

} // namespace

QString familyName(FontFamily family) {
    switch (family) {
    case FontFamily::display:
        return QStringLiteral("Bricolage Grotesque");
    case FontFamily::interface:
        return QStringLiteral("Inter");
    case FontFamily::mono:
        return QStringLiteral("JetBrains Mono");
    }
    return {};
}

qreal pointSize(qreal logicalPixels) {
    // Qt 6 keeps the logical resolution at 96 dpi and scales by the device pixel ratio instead, so this
    // is the factor 72/96 on every screen; the screen is asked in case a platform reports otherwise.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return logicalPixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

qreal displayTracking(qreal size) {
    if (size >= 24) return 0.8;
    if (size >= 15) return 0.55;
    if (size >= 11) return 0.2;
    return 0;
}

const std::vector<FamilyCheck>& load() {
    static const std::vector<FamilyCheck> checks = check();
    return checks;
}

QFont font(FontFamily family, qreal size, FontWeight weight, qreal tracking) {
    const auto& checks = load();
    const FamilyCheck& c = checks[std::size_t(family)];
    QFont f = c.available ? QFont(c.wanted) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(pointSize(size));
    f.setWeight(QFont::Weight(int(weight)));
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    f.setKerning(true);
    // Text is laid out at fractional positions so that sizes such as 12.5 px keep their widths.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont display(qreal size, FontWeight weight) {
    return font(FontFamily::display, size, weight, displayTracking(size));
}

} // namespace Fonts
} // namespace quorvel
