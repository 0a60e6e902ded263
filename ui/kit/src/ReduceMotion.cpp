#include "quorvel/kit/ReduceMotion.h"

#include "DesktopMotionSetting.h"

#include <QCoreApplication>
#include <QPointer>

namespace quorvel::ReduceMotion {
namespace {

constexpr Motion reduced = Motion::curve(0, 0, 0.58, 1, 0.12);

std::optional<bool>& overridden() {
    static std::optional<bool> on;
    return on;
}

// One for the application, made on first use (it needs the application's event loop).
DesktopMotionSetting* desktopSetting() {
    static QPointer<DesktopMotionSetting> setting;
    if (!setting && QCoreApplication::instance())
        setting = new DesktopMotionSetting(QCoreApplication::instance());
    return setting;
}

} // namespace

bool isOn() {
    if (overridden()) return *overridden();
    const DesktopMotionSetting* desktop = desktopSetting();
    return desktop && desktop->reducesMotion();
}

void follow() {
    desktopSetting();
}

void setOverride(std::optional<bool> on) {
    overridden() = on;
}

Motion applied(const Motion& motion) {
    return isOn() ? reduced : motion;
}

} // namespace quorvel::ReduceMotion
