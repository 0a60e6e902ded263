// The windowed application's whole life, from the display check to the end of the event loop: the
// program's main, and a test build's main with its own service options.
#pragma once

#include "quorvel/road/SystemServices.h"

namespace quorvel {

int runApplication(int argc, char** argv, SystemServicesOptions options = {});

} // namespace quorvel
