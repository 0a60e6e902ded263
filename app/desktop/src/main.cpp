// The windowed application: one instance per user, quitting only from its menu (or on SIGTERM, SIGINT
// and SIGHUP), with every pending save written on the way out and nothing else waited for.
#include "quorvel/app/RunApplication.h"

int main(int argc, char** argv) {
    return quorvel::runApplication(argc, argv);
}
