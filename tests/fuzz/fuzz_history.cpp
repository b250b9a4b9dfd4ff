// libFuzzer driver: the history's reader on a history.jsonl of arbitrary bytes, in memory.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunFuzzEntry(FuzzHistory, data, size);
}
