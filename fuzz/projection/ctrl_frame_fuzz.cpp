// The control channel's frame cutter and message walk over any received byte stream, delivered
// in reads whose sizes the input picks; every body handed out must lie inside its frame.
#include <cstddef>
#include <cstdint>

#include "projection/control/projection_ctrl_internal.h"

namespace {

bool Check(const ProjectionClientCtrlMsg &stMsg, void *) {
  if (!stMsg.bCommand && stMsg.uiBodyLen != 0) {
    volatile uint8_t ucFirst = stMsg.pucBody[0];  // ASan sees any read outside the buffer
    volatile uint8_t ucLast = stMsg.pucBody[stMsg.uiBodyLen - 1];
    (void)ucFirst;
    (void)ucLast;
  }
  if (stMsg.uiBodyLen > PROJECTION_CTRL_BUF_LEN) __builtin_trap();
  return stMsg.usType != 29999;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  if (uiSize == 0) return 0;
  ProjectionClientCtrlBuffer stBuffer;
  const size_t uiStep = static_cast<size_t>(pucData[0]) * 17 + 1;  // 1 .. 4336 bytes a read
  for (size_t uiPos = 1; uiPos < uiSize; uiPos += uiStep) {
    const size_t uiLen = uiSize - uiPos < uiStep ? uiSize - uiPos : uiStep;
    if (stBuffer.Add(pucData + uiPos, uiLen, Check, nullptr) != 0 && stBuffer.Fill() != 0) {
      __builtin_trap();  // a broken stream leaves nothing behind
    }
    if (stBuffer.Fill() > PROJECTION_CTRL_BUF_LEN) __builtin_trap();
  }
  return 0;
}
