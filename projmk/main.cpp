// projmk: creates and equips a project.  The command line is not read; the
// settings come from the environment that the launcher sets.
#include "projmk/startup/startup.h"

int main() { STARTUP_run(); }
