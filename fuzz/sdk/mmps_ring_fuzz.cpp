// The consumer side of a ring file whose every byte came from the other process: header,
// counters, ring area and extra area. The ring lives in a heap buffer of exactly the mapped
// size, so that any read outside it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/bridge/mmps_ring.h"
#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk/sdk_internal.h"

using namespace lumora::sdk;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SdkConsoleSetQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize < 2) return 0;
  // Byte 0: capacity 2^(4..13); byte 1: extra size in units of 16 bytes (0..4080).
  const uint64_t ulCapacity = 1ull << (4 + pData[0] % 10);
  const uint64_t ulExtra = 16ull * pData[1];
  std::vector<uint8_t> mapping(MMPS_HEADER_SIZE + ulCapacity + ulExtra, 0);
  const size_t uiFill = uiSize - 2 < mapping.size() ? uiSize - 2 : mapping.size();
  std::memcpy(mapping.data(), pData + 2, uiFill);

  MmpsRingView view;
  view.pBase = mapping.data();
  view.ulCapacity = ulCapacity;
  view.ulExtra = ulExtra;
  const uint8_t *pEnd = mapping.data() + mapping.size();

  // As the video pump does: the newest record, parsed and rotated.
  MmpsVideoRecord rec;
  if (MmpsViewTakeNewestVideoRecord(view, &rec) == kSdkOk) {
    if (rec.pFrame < mapping.data() || rec.ulFrameLength > static_cast<uint64_t>(pEnd - rec.pFrame))
      std::abort();
    auto frame = ZOLTI420Frame::initWithBuffer(rec.pFrame, rec.ulFrameLength);
    if (frame && frame->i420DataLength() <= 64 * 1024)
      (void)ZOLTYUVConverter::i420RotationWithFrameRotate(rec.usAngle, frame);
  }
  // The record reader, the byte stream and the last-frame slot, on what the take left.
  mmps_data_t *pRecord = nullptr;
  uint64_t ulLen = 0;
  if (MmpsViewDataGet(view, &pRecord, &ulLen) == kSdkOk) {
    if (pRecord->length != ulLen || ulLen < 8 || ulLen > ulCapacity) std::abort();
    std::free(pRecord);
  }
  uint8_t acBlock[320];
  (void)MmpsViewReadStream(view, acBlock,
                           ulCapacity < sizeof(acBlock) ? ulCapacity : sizeof(acBlock));
  uint64_t ulHeld = 0;
  if (MmpsViewHeldBytes(view, &ulHeld) == kSdkOk && ulHeld > ulCapacity) std::abort();
  const void *pSlot = nullptr;
  if (MmpsViewPointLastFrame(view, &pSlot) == kSdkOk) {
    uint64_t ulSlotLen = 0;
    std::memcpy(&ulSlotLen, pSlot, sizeof(ulSlotLen));
    if (ulSlotLen + MMPS_LAST_FRAME_SLOT_OVERHEAD > ulExtra) std::abort();
  }
  // The checked copy of the slot. An odd sequence word (a rewrite in progress) makes the copy
  // wait between attempts, so it is made even here to keep the target fast.
  mapping[32] &= 0xFE;
  std::vector<uint8_t> slotCopy(ulExtra + 1);
  uint64_t ulCopied = 0;
  if (MmpsViewCopyLastFrame(view, slotCopy.data(), slotCopy.size(), &ulCopied) == kSdkOk) {
    uint64_t ulSlotLen = 0;
    std::memcpy(&ulSlotLen, slotCopy.data(), sizeof(ulSlotLen));
    if (ulSlotLen != ulCopied || ulCopied + MMPS_LAST_FRAME_SLOT_OVERHEAD > ulExtra) std::abort();
  }
  return 0;
}
