// The reference-stream parser on arbitrary bytes: the input is cut at its start codes and every
// piece is fed as one unit, in order, to one parser, so that parameter sets, slices and the
// picture buffer meet in every state; then the whole input goes in once more with the start
// code search. Each piece sits in a buffer of exactly its size, so any read beyond it is caught.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "codec/h264/parser/iqv264dref_api.h"

namespace {

void *FuzzMalloc(uint64_t, uint32_t uiSize) {
  return malloc(uiSize);
}
void FuzzFree(uint64_t, void *p) {
  free(p);
}
void FuzzLog(uint64_t, int32_t, const char *, ...) {}

uint32_t Feed(IQV264DREF_HANDLE h, const uint8_t *p, size_t n, int32_t bSingle) {
  std::vector<uint8_t> copy(p, p + n);
  tagIQV264DRef_INARGS in{copy.data(), static_cast<int32_t>(copy.size()), bSingle};
  tagIQV264DRef_OUTARGS out{};
  return IQV264DRef_Decode(h, &in, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize > (1u << 20)) return 0;
  tagIQV264DRef_INIT_PARAM init{0, FuzzMalloc, FuzzFree, FuzzLog};
  IQV264DREF_HANDLE h = nullptr;
  if (IQV264DRef_Create(&h, &init) != 0) return 0;
  size_t uiStart = 0;
  for (size_t i = 3; i + 3 <= uiSize; ++i) {
    if (pData[i] != 0 || pData[i + 1] != 0 || pData[i + 2] != 1) continue;
    Feed(h, pData + uiStart, i - uiStart, 1);
    uiStart = i;
  }
  Feed(h, pData + uiStart, uiSize - uiStart, 1);
  Feed(h, pData, uiSize, 0);
  IQV264DRef_Delete(h);
  return 0;
}
