// The action table the application runs on: every request of the panes, the pill and the tray menu,
// carried out by the services of the container. Slots that only change the state and the history are
// the demonstration table's; the rest reach the services.
#pragma once

#include "quorvel/core/state/EngineActions.h"

#include <functional>

namespace quorvel {

class AppState;
class AudioInputDevices;
class LoginItem;
class SystemServices;

// What the table asks of the pill window; an empty member does nothing (no pill).
struct PillHooks {
    std::function<void()> showAtRest;   // placed under the pointer and shown, activating nothing
    std::function<void()> resetAndHide; // back to rest, then off screen
    std::function<void(bool)> setRestHidden;
};

struct LiveActionParts {
    AppState& state;
    SystemServices& services;
    AudioInputDevices& inputDevices;
    LoginItem& loginItem;
    PillHooks pill;
};

// Points the coordinator at the state and installs its developer hook, then returns the table. Once, on
// the main thread; everything it refers to outlives the table.
EngineActions liveActions(LiveActionParts parts);

} // namespace quorvel
