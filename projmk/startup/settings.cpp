// The process settings and the product directory, kept for the whole run.
#include <cstdlib>

#include "projmk/startup/startup.h"

namespace {
char product_directory[STARTUP_DIR_SIZE];
}

STARTUP_settings& STARTUP_get_settings() {
  static STARTUP_settings settings;
  return settings;
}

const char* STARTUP_product_directory() { return product_directory; }

char* STARTUP_product_directory_buffer() { return product_directory; }
