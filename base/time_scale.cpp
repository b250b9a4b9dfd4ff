/*
 * Turns an environment variable into a range-checked factor, read afresh on each call.
 */
#include "base/time_scale.h"

#include <cstdlib>

int ProgramTimeScale() {
  const char* text = getenv("ORMELUND_TIME_SCALE");
  if (!text) return 1;
  char* end = nullptr;
  const long scale = std::strtol(text, &end, 10);
  // Trailing characters, as in "5x", give 1, and so does 101.
  return end != text && *end == '\0' && scale >= 1 && scale <= 100 ? static_cast<int>(scale) : 1;
}
