// The consumer side of the shared ring files, and the checks both sides share.
//
// "lumora/mmps.h" holds the exported functions; this header adds what the app's pumps need to
// read the rings in place (the newest video record, the audio byte stream) and the view-based
// forms that the exported functions and the fuzz targets run on.
#ifndef LUMORA_SDK_BRIDGE_MMPS_RING_H
#define LUMORA_SDK_BRIDGE_MMPS_RING_H

#include <cstddef>
#include <cstdint>

#include "lumora/mmps.h"

namespace lumora {
namespace sdk {

// A mapped ring as this process knows it. The sizes are the ones this process mapped, never the
// ones the file's header claims; pBase points at the header (offset 0 of the mapping), and the
// mapping is MMPS_HEADER_SIZE + ulCapacity + ulExtra bytes long.
struct MmpsRingView {
  uint8_t *pBase = nullptr;
  uint64_t ulCapacity = 0;  // a power of two
  uint64_t ulExtra = 0;
};

// A video record: [u64 L][u64 angle][serialised I420 frame of L - 24 bytes][u64 start s], laid
// out unbroken from ring offset s & (capacity - 1), possibly running on into the extra area.
constexpr uint64_t kVideoRecordOverhead = 24;  // length word, angle word and trailing start word

// The newest video record, read in place: pFrame stays valid while the ring is mapped, but the
// producer may rewrite those bytes once the read counter has moved past them.
struct MmpsVideoRecord {
  const uint8_t *pFrame = nullptr;  // the serialised I420 frame
  uint64_t ulFrameLength = 0;       // L - 24
  uint16_t usAngle = 0;             // low 16 bits of the angle word
  uint64_t ulStart = 0;             // the record's start counter s
};

// ---- forms over a ring given by its handle (the pumps) ----

// The ring's view; kSdkErrInvalidParam for null or a ring that mmps_init did not return.
int MmpsGetView(const mmps_t *pRing, MmpsRingView *pOut);

// Sets the read counter and then the write counter to 0 (the app does this at set-up).
int MmpsResetCounters(mmps_t *pRing);

// Bytes held (write - read). kSdkErrCorrupt (counted, and everything held skipped) when the
// counters are out of range.
int MmpsHeldBytes(mmps_t *pRing, uint64_t *pulHeld);

// Finds the newest video record through its start word (at ring offset (write - 8) & mask, or,
// for a record that ran on into the extra area, where the record really ends), checks it
// against the mapping (start not before the read counter, L equal to write - start, the record
// inside ring and extra area, its trailing start word equal to start) and moves the read counter
// to its start. kSdkErrEmpty when write equals read; kSdkErrCorrupt (counted, everything held
// skipped) when a check fails. *pOut is written only on success.
int MmpsTakeNewestVideoRecord(mmps_t *pRing, MmpsVideoRecord *pOut);

// Takes exactly ulLen bytes of the byte stream (two-piece copy) and advances the read counter.
// kSdkErrEmpty when fewer are held; kSdkErrCorrupt (counted, skipped) for counters out of range;
// kSdkErrInvalidParam when ulLen exceeds the capacity.
int MmpsReadStream(mmps_t *pRing, void *pDst, uint64_t ulLen);

// Copies the last-frame slot's frame ([u64 L][descriptor][payload], L bytes) into pDst (ulCap
// bytes) as one consistent frame: the slot's sequence word is read before and after the copy
// and the copy is repeated (a few times, bounded) while the producer rewrote the slot meanwhile.
// kSdkOk with *pulLen = L; kSdkErrEmpty while no valid frame is in the slot (or it was being
// rewritten during every attempt); kSdkErrFull when L exceeds ulCap (nothing copied);
// kSdkErrCorrupt (counted) for a stable length outside the extra area.
int MmpsCopyLastFrame(mmps_t *pRing, void *pDst, uint64_t ulCap, uint64_t *pulLen);

// ---- the same over a view (the exported functions and the fuzz targets) ----
// On kSdkErrCorrupt these have already skipped what the ring held; the caller counts it.

int MmpsViewHeldBytes(const MmpsRingView &view, uint64_t *pulHeld);
int MmpsViewTakeNewestVideoRecord(const MmpsRingView &view, MmpsVideoRecord *pOut);
int MmpsViewReadStream(const MmpsRingView &view, void *pDst, uint64_t ulLen);
// mmps_data_get's algorithm: kSdkOk with *ppOut (malloc'ed) and *pulLen; kSdkErrEmpty;
// kSdkErrFull for a length word above MMPS_DATA_MAX_LENGTH (nothing taken); kSdkErrCorrupt;
// kSdkErrNoMemory (nothing taken); kSdkErrCopy.
int MmpsViewDataGet(const MmpsRingView &view, mmps_data_t **ppOut, uint64_t *pulLen);
// mmps_yuv_point_last_frame's checks: kSdkOk with *ppSlot at the slot's length field;
// kSdkErrEmpty while the valid flag is not 1 (or no slot fits); kSdkErrCorrupt for a length
// outside the extra area.
int MmpsViewPointLastFrame(const MmpsRingView &view, const void **ppSlot);
int MmpsViewCopyLastFrame(const MmpsRingView &view, void *pDst, uint64_t ulCap, uint64_t *pulLen);

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_BRIDGE_MMPS_RING_H
