// Which desktop backend serves this session: X11 or Wayland, by the session's own variables unless
// the "desktopBackend" setting (AppState::desktopBackend) forces one. The one place the application
// picks its backend.
#pragma once

#include "quorvel/core/audio/RecorderError.h"
#include "quorvel/core/desktop/DesktopIntegration.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel::session {

enum class DesktopSession { x11, wayland };

// setting: "automatic" (or anything unknown), "x11" or "wayland". Automatic: Wayland when
// XDG_SESSION_TYPE says "wayland" or WAYLAND_DISPLAY is set, else X11.
DesktopSession
chooseDesktopSession(const QString& setting,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The backend for the session chosen so; `microphone` answers for the microphone permission (the
// capture source's checkAccess).
std::unique_ptr<DesktopIntegration>
createDesktopIntegration(const QString& setting, std::function<MicrophoneAccess()> microphone = {});

} // namespace quorvel::session
