// Helpers for the app's broadcast extension: framed sample records, the broadcast orientation,
// the device's addresses, the lookup-service address file and a few diagnostics.
//
// Framed sample record, video (little-endian, packed):
//   "BEGIN" | i64 width | i64 height | u16 rotation | serialised I420 frame | "END"
// Framed sample record, audio:
//   "BEGIN" | u64 1 | PCM bytes | "END"
// Neither carries a total length; "END" closes it.
//
// Lookup-service file: "rkz_info.txt" in the documents folder, UTF-8 "rkz_ip=<ip>&rkz_port=<port>";
// a missing value is written as "(null)", which reading treats as empty.
//
// The file operations, iscorrectStr and the properties work on the shared instance; the rest
// are class operations with no shared state. The properties are guarded by a mutex of the
// instance, so any thread may use them.
#ifndef LUMORA_SDK_BRIDGE_SOCKET_TOOL_H
#define LUMORA_SDK_BRIDGE_SOCKET_TOOL_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"
#include "shims/cg_geometry.h"
#include "shims/cm_sample_buffer.h"
#include "shims/ui_image.h"

namespace lumora {
namespace sdk {

class SocketTool {
 public:
  using Text = std::optional<std::string>;  // std::nullopt is "nothing"
  using Dictionary = std::map<std::string, std::string>;

  static constexpr const char *kLookupFileName = "rkz_info.txt";
  static constexpr size_t kLookupFileMax = 64 * 1024;  // far above any address and port
  static constexpr const char *kMemoryKey = "USE_MEMORY";

  // The shared instance, created once on first use (also under concurrent first calls).
  static SocketTool &shareInstance();

  // ---- lookup-service file (instance) ----

  // Reads the file: {"ip", "port"} (either may be the empty text), or {} when the file is
  // missing, not UTF-8, larger than kLookupFileMax or malformed; sets rkzIp and rkzPort when it
  // is well formed, keeps them otherwise.
  Dictionary getRKZInfoFileContentIpAndPort();
  // Writes the given address and port (a missing one is taken from the file); false and nothing
  // written when neither is given, or when the atomic write fails.
  bool setRKZInfoContentIpAndPortToFileWithIp(const Text &ip, const Text &port);
  // false only for the text "(null)".
  bool iscorrectStr(const std::string &text) const;

  // ---- properties (instance) ----
  Text screenShareStopTip();
  void setScreenShareStopTip(const Text &text);
  Text rkzIp();
  void setRkzIp(const Text &text);
  Text rkzPort();
  void setRkzPort(const Text &text);
  std::shared_ptr<std::FILE> fileHandle();
  void setFileHandle(const std::shared_ptr<std::FILE> &file);

  // ---- device and addresses ----

  // 612 x 1088, 544 x 1088 or 816 x 1088 by the main screen's aspect ratio.
  static CGSize getRecordScreenSize();
  // The first valid IPv4 address of the interface search order, else the last looked-up value,
  // else "0.0.0.0".
  static std::string getIPAddress(bool bPreferIPv4);
  // "<interface>/ipv4" or "<interface>/ipv6" to address text, for every interface that is up;
  // nothing when there is none.
  static std::optional<Dictionary> getIPAddresses();
  static bool isValidatIP(const Text &text);

  // ---- sample buffers ----

  // The video framed sample record of the buffer's picture; empty when it yields no frame.
  static std::vector<uint8_t> dataFromSampleBuffer(CMSampleBufferRef sampleBuffer);
  // 0, 90, 180 or 270 from the broadcast orientation attachment (0 before system 11.1).
  static uint16_t getRotateByBuffer(CMSampleBufferRef sampleBuffer);
  using FrameCallback = std::function<void(const std::vector<uint8_t> &, uint16_t)>;
  // Hands the serialised frame and its rotation to pfnComplete; true when a frame was produced.
  static bool sampleBufferToData(CMSampleBufferRef sampleBuffer, CGSize size,
                                 const FrameCallback &pfnComplete);
  // The audio framed sample record of the buffer's bytes; empty when it has none.
  static std::vector<uint8_t> audioSamepleBufferToPcmData(CMSampleBufferRef sampleBuffer);
  // The same with the samples in little-endian order (big-endian sources are swapped).
  static std::vector<uint8_t> convertAudioSmapleBufferToPcmData(CMSampleBufferRef sampleBuffer);
  // A copy of the first audio buffer's bytes with every complete 16-bit sample byte-swapped;
  // the sample buffer's own memory is left untouched. Empty on failure.
  static std::vector<uint8_t> getAudioData(CMSampleBufferRef sampleBuffer);

  // ---- serialised-frame helpers (the width and height arguments are not used) ----
  static CVPixelBufferRef createCVPixelBufferRefFromNV12buffer(const std::vector<uint8_t> &data,
                                                               int64_t llWidth, int64_t llHeight);
  // The serialised frame rotated by the angle (the parsed frame when rotation fails); empty when
  // the data does not parse.
  static std::vector<uint8_t> createI420FrameFromNV12buffer(const std::vector<uint8_t> &data,
                                                            int64_t llWidth, int64_t llHeight,
                                                            uint16_t usAngle);

  // ---- diagnostics ----
  static void usedMemory(const std::string &suiteName);
  static std::string printUserMemory(const std::string &suiteName);
  static void saveImageToSandBox(UIImageRef image);
  static std::string getNowTimeTimestamp3();

 private:
  SocketTool() = default;

  PLAX_MUTEX_S m_stMutex = PLAX_MUTEX_INITIALIZER;  // guards the four properties below
  Text m_screenShareStopTip;
  Text m_rkzIp;
  Text m_rkzPort;
  std::shared_ptr<std::FILE> m_fileHandle;
};

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_BRIDGE_SOCKET_TOOL_H
