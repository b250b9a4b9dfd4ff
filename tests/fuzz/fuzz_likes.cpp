// libFuzzer driver: the likes' reader on a likes.jsonl of arbitrary bytes, in memory.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunFuzzEntry(FuzzLikes, data, size);
}
