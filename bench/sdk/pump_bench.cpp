// Prints what the two pumps cost per unit on one core:
//  - video: one 1080p record of the video ring to LumoraSendVideoData (parse of the serialised
//    frame, rotation by the record's angle, conversion to a '420f' NV12 pixel buffer), per
//    angle, beside the parse alone (the copy every tick pays whatever the angle);
//  - audio: one 20 ms chunk (882 samples) from the audio ring through the noise suppressor in
//    160-sample blocks into a 1776-byte packet handed to LumoraSendAudioData, with the real-time
//    factor (20 ms over the time per chunk).
// The client is not initialised, so the C interface releases each pixel buffer and drops each
// packet at once: what is measured is the pump's own work up to the call.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/mmps.h"
#include "sdk/bridge/ring_buffer.h"
#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/pumps/media_pumps.h"
#include "sdk/sdk_internal.h"

using Clock = std::chrono::steady_clock;
using lumora::sdk::AudioPumpCore;

namespace {

double MicrosSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Writes one video record the way the extension does: [u64 L][u64 angle][frame][u64 start] at
// the write counter, then publishes the write counter.
bool PutVideoRecord(mmps_t *pRing, uint16_t usAngle, int iWidth, int iHeight) {
  const uint64_t ulPlanes = static_cast<uint64_t>(iWidth) * iHeight * 3 / 2;
  const uint64_t ulLength = 24 + 20 + ulPlanes;
  auto *pBase = reinterpret_cast<uint8_t *>(pRing);
  const uint64_t ulStart = pRing->write_count;
  uint8_t *p = pBase + MMPS_HEADER_SIZE + (ulStart & (pRing->capacity - 1));
  const uint64_t ulAngle = usAngle;
  const int32_t aiHeader[3] = {iWidth, iHeight, static_cast<int32_t>(ulPlanes)};
  const uint64_t ulTag = 0;
  std::memcpy(p, &ulLength, 8);
  std::memcpy(p + 8, &ulAngle, 8);
  std::memcpy(p + 16, aiHeader, 12);
  std::memcpy(p + 28, &ulTag, 8);
  for (uint64_t i = 0; i < ulPlanes; ++i)
    p[36 + i] = static_cast<uint8_t>((i * 7) >> 3);
  std::memcpy(p + ulLength - 8, &ulStart, 8);
  __atomic_store_n(&pRing->write_count, ulStart + ulLength, __ATOMIC_RELEASE);
  return true;
}

int SendToClient(void *pBuffer, uint32_t uiSize, uint32_t uiWidth, uint32_t uiHeight) {
  return static_cast<int>(LumoraSendVideoData(pBuffer, uiSize, uiWidth, uiHeight));
}

}  // namespace

int main() {
  lumora::sdk::SdkConsoleSetQuiet(true);
  char acDir[] = "/tmp/lumora-pump-bench-XXXXXX";
  if (mkdtemp(acDir) == nullptr) return 1;
  const std::string video = std::string(acDir) + "/vedio_tmp.txt";
  const std::string audio = std::string(acDir) + "/audio_tmp.txt";
  mmps_t *pVideo = mmps_init(video.c_str(), 0x1000000, 0x600000);
  mmps_t *pAudio = mmps_init(audio.c_str(), 0x100000, 0);
  if (pVideo == nullptr || pAudio == nullptr) return 1;

  constexpr int kFrames = 120;
  printf("video pump, 1920x1080 record -> LumoraSendVideoData (%d frames, best of 3)\n", kFrames);
  // One untimed pass first, so that every angle meets the allocator in its steady state.
  for (uint16_t usAngle : {0, 90, 180, 270}) {
    pVideo->read_count = 0;
    pVideo->write_count = 0;
    PutVideoRecord(pVideo, usAngle, 1920, 1080);
    for (int i = 0; i < 10; ++i)
      (void)lumora::sdk::VideoPumpTick(pVideo, SendToClient);
  }
  for (uint16_t usAngle : {0, 90, 180, 270}) {
    pVideo->read_count = 0;
    pVideo->write_count = 0;
    PutVideoRecord(pVideo, usAngle, 1920, 1080);
    double dBest = 1e300;
    double dParseBest = 1e300;
    for (int round = 0; round < 3; ++round) {
      auto t0 = Clock::now();
      for (int i = 0; i < kFrames; ++i)
        if (lumora::sdk::VideoPumpTick(pVideo, SendToClient) != 0) return 1;
      dBest = std::min(dBest, MicrosSince(t0) / kFrames);
      // The parse alone, from the same record.
      const uint8_t *pFrame = reinterpret_cast<uint8_t *>(pVideo) + MMPS_HEADER_SIZE + 16;
      t0 = Clock::now();
      for (int i = 0; i < kFrames; ++i) {
        auto frame = lumora::sdk::ZOLTI420Frame::initWithBuffer(pFrame, 20 + 1920 * 1080 * 3 / 2);
        if (!frame) return 1;
      }
      dParseBest = std::min(dParseBest, MicrosSince(t0) / kFrames);
    }
    printf("  angle %3u: %8.1f us per frame (parse alone %7.1f us; %5.1f%% of a 33 ms tick)\n",
           usAngle, dBest, dParseBest, dBest / 330.0);
  }

  constexpr int kChunks = 2000;  // 40 s of sound
  std::vector<int16_t> pcm(AudioPumpCore::kPacketSamples);
  uint32_t seed = 7;
  AudioPumpCore core;
  if (core.Init() != 0) return 1;
  lumora::sdk::ringbufferinterface::NsAudioDataClear();
  uint64_t ulSample = 0;
  double dTotal = 0;
  int iPackets = 0;
  for (int c = 0; c < kChunks; ++c) {
    for (auto &s : pcm) {  // a voiced tone in noise, as the extension would capture it
      seed = seed * 1664525u + 1013904223u;
      const double t = static_cast<double>(ulSample++) / 44100.0;
      s = static_cast<int16_t>(5000.0 * __builtin_sin(2.0 * 3.14159265358979 * 180.0 * t) +
                               static_cast<double>(static_cast<int32_t>(seed >> 20) - 2048));
    }
    // The producer's side (not timed): the chunk into the ring, wrapped at its end.
    const uint64_t ulBytes = pcm.size() * 2;
    const uint64_t ulOff = pAudio->write_count & (pAudio->capacity - 1);
    const uint64_t ulFirst = std::min<uint64_t>(ulBytes, pAudio->capacity - ulOff);
    auto *pArea = reinterpret_cast<uint8_t *>(pAudio) + MMPS_HEADER_SIZE;
    std::memcpy(pArea + ulOff, pcm.data(), ulFirst);
    std::memcpy(pArea, reinterpret_cast<uint8_t *>(pcm.data()) + ulFirst, ulBytes - ulFirst);
    __atomic_store_n(&pAudio->write_count, pAudio->write_count + ulBytes, __ATOMIC_RELEASE);
    const auto t0 = Clock::now();
    while (core.TakeBlock(pAudio)) {
    }
    while (core.FillPacket()) {
      (void)LumoraSendAudioData(reinterpret_cast<const char *>(core.Packet()),
                                static_cast<uint32_t>(AudioPumpCore::kPacketBytes));
      ++iPackets;
    }
    dTotal += MicrosSince(t0);
  }
  const double dPerChunk = dTotal / kChunks;
  printf("audio pump, 20 ms chunk (882 samples) through the suppressor -> LumoraSendAudioData\n");
  printf("  %8.1f us per chunk, %d packets, real-time factor %.0fx on one core\n", dPerChunk,
         iPackets, 20000.0 / dPerChunk);

  mmps_release(pVideo);
  mmps_release(pAudio);
  unlink(video.c_str());
  unlink(audio.c_str());
  rmdir(acDir);
  return 0;
}
