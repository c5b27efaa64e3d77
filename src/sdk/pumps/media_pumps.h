// The two pumps of the screen-sharing bridge, apart from the controller that schedules them:
// one video tick (the newest record of the video ring to a pixel buffer) and the audio path
// (blocks of the audio ring through the noise suppressor into 20 ms packets).
#ifndef LUMORA_SDK_PUMPS_MEDIA_PUMPS_H
#define LUMORA_SDK_PUMPS_MEDIA_PUMPS_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "lumora/mmps.h"
#include "sdk/ns/audio_ns.h"

namespace lumora {
namespace sdk {

// Hands one retained pixel buffer on (the receiver takes it over) with its data size, width and
// height; returns the receiver's result.
using VideoSink =
    std::function<int(void *pPixelBuffer, uint32_t uiSize, uint32_t uiWidth, uint32_t uiHeight)>;

// One tick of the video pump: takes the newest record of the ring (the read counter moves to its
// start, so that the same frame is sent again while no newer one arrives), parses its frame,
// rotates it by the record's angle, converts it to a '420f' pixel buffer and hands that to the
// sink. Returns the sink's result; kSdkErrEmpty when no record is held ("NULL ........." is
// logged); kSdkErrCorrupt for a record that fails the ring's checks (skipped and counted);
// kSdkErrConvert when the frame cannot be parsed, rotated or converted (nothing is sent);
// kSdkErrInvalidParam for a null ring.
int VideoPumpTick(mmps_t *pRing, const VideoSink &sink);

// The audio path's state: the noise suppressor for one run of the audio loop and the packet.
class AudioPumpCore {
 public:
  static constexpr uint32_t kSampleRate = 44100;
  static constexpr size_t kBlockSamples = 160;  // the suppressor's block
  static constexpr size_t kBlockBytes = kBlockSamples * 2;
  static constexpr size_t kPacketSamples = 882;  // 20 ms
  static constexpr size_t kHeaderBytes = 12;
  static constexpr size_t kPacketBytes = kHeaderBytes + kPacketSamples * 2;  // 1776

  AudioPumpCore() = default;
  ~AudioPumpCore();
  AudioPumpCore(const AudioPumpCore &) = delete;
  AudioPumpCore &operator=(const AudioPumpCore &) = delete;

  // Creates the suppressor for 44,100 Hz with policy 0 and zeroes the packet. Returns 0;
  // kSdkErrNoMemory or kSdkErrInvalidParam when the suppressor cannot be created, initialised or
  // given its policy (no state is kept then, and TakeBlock does nothing).
  int Init();
  bool Ready() const { return m_pNs != nullptr; }

  // When the ring holds a whole block: takes it, suppresses its noise and appends the 160
  // samples to the process's noise-suppressed ring. True when a block was taken.
  bool TakeBlock(mmps_t *pRing);

  // When the noise-suppressed ring holds a packet's samples: moves 882 of them behind the
  // header and returns true. The header is written by the caller (Packet()).
  bool FillPacket();
  uint8_t *Packet() { return m_aucPacket; }

 private:
  NoiseSuppressionC_ *m_pNs = nullptr;
  int16_t m_asIn[kBlockSamples] = {};
  int16_t m_asOut[kBlockSamples] = {};
  alignas(8) uint8_t m_aucPacket[kPacketBytes] = {};
};

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_PUMPS_MEDIA_PUMPS_H
