// The windowed application's whole life, from the display check to the end of the event loop: the
// program's main, and a test build's main with its own service options. It returns only when the
// application cannot start (or another instance runs); once it has, the process ends with its quit.
#pragma once

#include "quorvel/road/SystemServices.h"

namespace quorvel {

int runApplication(int argc, char** argv, SystemServicesOptions options = {});

} // namespace quorvel
