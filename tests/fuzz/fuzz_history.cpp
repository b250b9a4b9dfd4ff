// libFuzzer driver: LoadHistory of a history.jsonl of arbitrary bytes, then a newer song.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunFuzzEntry(FuzzHistory, data, size);
}
