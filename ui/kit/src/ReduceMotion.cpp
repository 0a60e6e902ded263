#include "quorvel/kit/ReduceMotion.h"

#include <QCoreApplication>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace quorvel::ReduceMotion {
namespace {

constexpr Motion reduced = Motion::curve(0, 0, 0.58, 1, 0.12);

std::optional<bool>& overridden() {
    static std::optional<bool> on;
    return on;
}

// Asked of gsettings without waiting for it: the UI thread never stalls on a slow or missing tool.
bool desktopSetting() {
    static bool reduce = false;
    static bool asked = false;
    if (!asked && QCoreApplication::instance()) {
        asked = true;
        auto* gsettings = new QProcess(QCoreApplication::instance());
        QObject::connect(gsettings, &QProcess::finished, gsettings,
                         [gsettings](int code, QProcess::ExitStatus) {
                             reduce = code == 0 && gsettings->readAllStandardOutput().trimmed() == "false";
                             gsettings->deleteLater();
                         });
        QObject::connect(gsettings, &QProcess::errorOccurred, gsettings,
                         [gsettings](QProcess::ProcessError) { gsettings->deleteLater(); });
        gsettings->start(u"gsettings"_s,
                         {u"get"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s});
    }
    return reduce;
}

} // namespace

bool isOn() {
    return overridden() ? *overridden() : desktopSetting();
}

void setOverride(std::optional<bool> on) {
    overridden() = on;
}

Motion applied(const Motion& motion) {
    return isOn() ? reduced : motion;
}

} // namespace quorvel::ReduceMotion
