// Arbitrary bytes through both readers of the differential test: the first
// byte chooses the setup and whether the buffer is bound by its length or
// by its end byte, the next two seed the choice of operations, the rest is
// the buffer.  Any difference between the readers is a crash with both
// readers' accounts of the step.
#include <cstdint>
#include <cstdio>
#include <string>

#include "projmk/util/calloc.h"
#include "tests/lex_differential/reader_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialized = [] {
    CALLOC_initialize(CALLOC_SCRATCH_SIZE);
    return true;
  }();
  (void)initialized;
  if (size < 3) return 0;
  const std::vector<lexdiff::ReadingSetup>& setups = lexdiff::setups();
  const lexdiff::ReadingSetup& setup = setups[(data[0] >> 1) % setups.size()];
  const bool length_bound = (data[0] & 1) != 0;
  const uint64_t seed = static_cast<uint64_t>(data[1]) << 8 | data[2];
  const std::string buffer(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::string difference = lexdiff::first_difference(buffer, setup, seed, length_bound);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s (%s)\n", difference.c_str(), setup.name);
    __builtin_trap();
  }
  return 0;
}
