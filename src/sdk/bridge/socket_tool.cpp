#include "sdk/bridge/socket_tool.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>

#include "common/util/byte_reader.h"
#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk/sdk_file.h"
#include "sdk/sdk_internal.h"
#include "shims/app_group.h"
#include "shims/device_info.h"
#include "shims/user_defaults.h"
#include "shims/whole_file.h"

namespace lumora {
namespace sdk {
namespace {

// Creates an absolute folder path with every missing intermediate folder (mode 0700); true when
// the whole path is a folder afterwards.
bool MakeFolderWithParents(const std::string &path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr char kBegin[] = "BEGIN";  // written without its terminator
constexpr char kEnd[] = "END";
constexpr size_t kBeginLen = sizeof(kBegin) - 1;
constexpr size_t kEndLen = sizeof(kEnd) - 1;
constexpr uint64_t kAudioRecordTag = 1;  // the u64 after "BEGIN" in an audio record
constexpr const char *kNullText = "(null)";

// The broadcast orientation attachment (an image-orientation number) to degrees.
constexpr int64_t kOrientationDown = 3;   // upside down: 180
constexpr int64_t kOrientationRight = 6;  // rotated right: 270
constexpr int64_t kOrientationLeft = 8;   // rotated left: 90

// Recording sizes by screen aspect ratio.
constexpr double kRatio16x9 = 0.5625;
constexpr double kRatio2x1 = 0.5;
constexpr double kRatio4x3 = 0.75;

const char *const kSearchIPv4First[] = {"utun0/ipv4", "utun0/ipv6",   "en0/ipv4",
                                        "en0/ipv6",   "pdp_ip0/ipv4", "pdp_ip0/ipv6"};
const char *const kSearchIPv6First[] = {"utun0/ipv6", "utun0/ipv4",   "en0/ipv6",
                                        "en0/ipv4",   "pdp_ip0/ipv6", "pdp_ip0/ipv4"};

// Splits at every occurrence of the separator (empty pieces included).
std::vector<std::string> Split(const std::string &text, char cSep) {
  std::vector<std::string> parts;
  size_t uiStart = 0;
  while (true) {
    const size_t uiAt = text.find(cSep, uiStart);
    if (uiAt == std::string::npos) {
      parts.push_back(text.substr(uiStart));
      return parts;
    }
    parts.push_back(text.substr(uiStart, uiAt - uiStart));
    uiStart = uiAt + 1;
  }
}

// The dotted quad of the address check: four octets of the form ([01]?\d\d?|2[0-4]\d|25[0-5])
// separated by '.', and nothing else. That is one to three digits, and at most 255 when three.
bool IsDottedQuad(const std::string &text) {
  const std::vector<std::string> octets = Split(text, '.');
  if (octets.size() != 4) return false;
  for (const std::string &octet : octets) {
    if (octet.empty() || octet.size() > 3) return false;
    int iValue = 0;
    for (char c : octet) {
      if (c < '0' || c > '9') return false;
      iValue = iValue * 10 + (c - '0');
    }
    if (iValue > 255) return false;
  }
  return true;
}

std::string LookupFilePath() {
  char acDir[LUMORA_SHIM_PATH_MAX];
  const int iErr = SandboxDocumentsDirectory(acDir, sizeof(acDir));
  if (iErr != 0) {
    SdkConsole("SocketTool: no documents folder (%d)", iErr);
    return {};
  }
  return std::string(acDir) + "/" + SocketTool::kLookupFileName;
}

// Appends the record bytes; false when memory runs out.
bool Append(std::vector<uint8_t> *pOut, const void *pData, size_t uiLen) {
  try {
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    pOut->insert(pOut->end(), p, p + uiLen);
  } catch (...) {
    return false;
  }
  return true;
}

bool AppendU64Le(std::vector<uint8_t> *pOut, uint64_t ulValue) {
  uint8_t ac[8];
  ByteWriter w(ac, sizeof(ac));
  return w.WriteU64Le(ulValue) && Append(pOut, ac, sizeof(ac));
}

// "BEGIN" | prefix | body | "END"; empty when memory runs out.
std::vector<uint8_t> Framed(const std::vector<uint8_t> &prefix, const uint8_t *pBody,
                            size_t uiBodyLen) {
  std::vector<uint8_t> out;
  try {
    out.reserve(kBeginLen + prefix.size() + uiBodyLen + kEndLen);
  } catch (...) {
    return {};
  }
  if (!Append(&out, kBegin, kBeginLen) || !Append(&out, prefix.data(), prefix.size()) ||
      !Append(&out, pBody, uiBodyLen) || !Append(&out, kEnd, kEndLen))
    return {};
  return out;
}

void SwapSamples(std::vector<uint8_t> *pBytes) {
  for (size_t i = 0; i + 1 < pBytes->size(); i += 2)
    std::swap((*pBytes)[i], (*pBytes)[i + 1]);
}

// The first uiLength bytes of the block; empty when memory runs out or the copy fails (logged).
std::vector<uint8_t> CopyBlockBytes(CMBlockBufferRef block, size_t uiLength) {
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(uiLength, 0);
  } catch (...) {
    return {};
  }
  const OSStatus status = CMBlockBufferCopyDataBytes(block, 0, uiLength, bytes.data());
  if (status != kCMSampleBufferNoErr) {
    SdkConsole("audio sample copy of %zu bytes failed with %d", uiLength, static_cast<int>(status));
    return {};  // never a partial record
  }
  return bytes;
}

std::vector<uint8_t> AudioRecord(const std::vector<uint8_t> &pcm) {
  std::vector<uint8_t> prefix;
  if (!AppendU64Le(&prefix, kAudioRecordTag)) return {};
  return Framed(prefix, pcm.data(), pcm.size());
}

std::string DescribeAddresses(const std::optional<SocketTool::Dictionary> &addresses) {
  if (!addresses) return kNullText;
  std::string text = "{";
  for (const auto &kv : *addresses)
    text += " " + kv.first + " = " + kv.second + ";";
  return text + " }";
}

}  // namespace

SocketTool &SocketTool::shareInstance() {
  static SocketTool *s_pInstance = new SocketTool();  // thread-safe once; lives for the process
  return *s_pInstance;
}

// ---- lookup-service file ----

SocketTool::Dictionary SocketTool::getRKZInfoFileContentIpAndPort() {
  const std::string path = LookupFilePath();
  if (path.empty()) return {};
  std::string text;
  if (shims::ReadWholeFile(path, kLookupFileMax, &text) != 0 || !IsUtf8(text)) return {};
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  if (text.empty()) return {};
  const std::vector<std::string> parts = Split(text, '&');
  if (parts.size() < 2) return {};
  const std::vector<std::string> ipPieces = Split(parts[0], '=');
  const std::vector<std::string> portPieces = Split(parts[1], '=');
  if (ipPieces.size() < 2 || portPieces.size() < 2) return {};
  const std::string ip = iscorrectStr(ipPieces[1]) ? ipPieces[1] : std::string();
  const std::string port = iscorrectStr(portPieces[1]) ? portPieces[1] : std::string();
  setRkzIp(ip);
  setRkzPort(port);
  if (ip.empty() && port.empty()) return {};
  return {{"ip", ip}, {"port", port}};
}

bool SocketTool::setRKZInfoContentIpAndPortToFileWithIp(const Text &ip, const Text &port) {
  const Dictionary fromFile = getRKZInfoFileContentIpAndPort();
  Text newIp = ip;
  Text newPort = port;
  if (!newIp && fromFile.count("ip") != 0) newIp = fromFile.at("ip");
  if (!newPort && fromFile.count("port") != 0) newPort = fromFile.at("port");
  setRkzIp(newIp);
  setRkzPort(newPort);
  if (!ip && !port) return false;
  const std::string text = std::string("rkz_ip=") + newIp.value_or(kNullText) +
                           "&rkz_port=" + newPort.value_or(kNullText);
  const std::string path = LookupFilePath();
  if (path.empty()) return false;
  return shims::ReplaceFileAtomically(path, text.data(), text.size()) == 0;
}

bool SocketTool::iscorrectStr(const std::string &text) const {
  return text != kNullText;
}

// ---- properties ----

SocketTool::Text SocketTool::screenShareStopTip() {
  PlaxScopedLock lock(&m_stMutex);
  return m_screenShareStopTip;
}
void SocketTool::setScreenShareStopTip(const Text &text) {
  PlaxScopedLock lock(&m_stMutex);
  m_screenShareStopTip = text;
}
SocketTool::Text SocketTool::rkzIp() {
  PlaxScopedLock lock(&m_stMutex);
  return m_rkzIp;
}
void SocketTool::setRkzIp(const Text &text) {
  PlaxScopedLock lock(&m_stMutex);
  m_rkzIp = text;
}
SocketTool::Text SocketTool::rkzPort() {
  PlaxScopedLock lock(&m_stMutex);
  return m_rkzPort;
}
void SocketTool::setRkzPort(const Text &text) {
  PlaxScopedLock lock(&m_stMutex);
  m_rkzPort = text;
}
std::shared_ptr<std::FILE> SocketTool::fileHandle() {
  PlaxScopedLock lock(&m_stMutex);
  return m_fileHandle;
}
void SocketTool::setFileHandle(const std::shared_ptr<std::FILE> &file) {
  PlaxScopedLock lock(&m_stMutex);
  m_fileHandle = file;
}

// ---- device and addresses ----

CGSize SocketTool::getRecordScreenSize() {
  double dWidth = 0;
  double dHeight = 0;
  (void)UIScreenGetMainBounds(&dWidth, &dHeight);
  char acRatio[64];
  std::snprintf(acRatio, sizeof(acRatio), "%0.1f", dHeight != 0 ? dWidth / dHeight : 0.0);
  const auto Matches = [&acRatio](double dRef) {
    char acRef[64];
    std::snprintf(acRef, sizeof(acRef), "%0.1f", dRef);
    return std::strcmp(acRatio, acRef) == 0;
  };
  if (Matches(kRatio16x9)) return {612, 1088};
  if (Matches(kRatio2x1)) return {544, 1088};
  if (Matches(kRatio4x3)) return {816, 1088};
  return {612, 1088};
}

std::optional<SocketTool::Dictionary> SocketTool::getIPAddresses() {
  struct ifaddrs *pList = nullptr;
  if (getifaddrs(&pList) != 0) return std::nullopt;
  Dictionary addresses;
  try {
    for (const struct ifaddrs *p = pList; p != nullptr; p = p->ifa_next) {
      if (p->ifa_addr == nullptr || (p->ifa_flags & IFF_UP) == 0 || p->ifa_name == nullptr)
        continue;
      char acText[INET6_ADDRSTRLEN] = {0};
      const char *pszKind = nullptr;
      if (p->ifa_addr->sa_family == AF_INET) {
        const auto *pIn = reinterpret_cast<const struct sockaddr_in *>(p->ifa_addr);
        if (inet_ntop(AF_INET, &pIn->sin_addr, acText, INET_ADDRSTRLEN) == nullptr) continue;
        pszKind = "ipv4";
      } else if (p->ifa_addr->sa_family == AF_INET6) {
        const auto *pIn6 = reinterpret_cast<const struct sockaddr_in6 *>(p->ifa_addr);
        if (inet_ntop(AF_INET6, &pIn6->sin6_addr, acText, INET6_ADDRSTRLEN) == nullptr) continue;
        pszKind = "ipv6";
      } else {
        continue;
      }
      addresses[std::string(p->ifa_name) + "/" + pszKind] = acText;  // a later entry replaces
    }
  } catch (...) {
    addresses.clear();
  }
  freeifaddrs(pList);
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

std::string SocketTool::getIPAddress(bool bPreferIPv4) {
  const std::optional<Dictionary> addresses = getIPAddresses();
  SdkConsole("addresses: %s", DescribeAddresses(addresses).c_str());
  const char *const *ppOrder = bPreferIPv4 ? kSearchIPv4First : kSearchIPv6First;
  Text candidate;
  for (size_t i = 0; i < sizeof(kSearchIPv4First) / sizeof(kSearchIPv4First[0]); ++i) {
    candidate.reset();
    if (addresses && addresses->count(ppOrder[i]) != 0) candidate = addresses->at(ppOrder[i]);
    if (isValidatIP(candidate)) break;
  }
  return candidate.value_or("0.0.0.0");
}

bool SocketTool::isValidatIP(const Text &text) {
  if (!text || text->empty()) return false;
  try {
    if (!IsDottedQuad(*text)) return false;
  } catch (...) {
    return false;
  }
  SdkConsole("%s", text->c_str());
  return true;
}

// ---- sample buffers ----

uint16_t SocketTool::getRotateByBuffer(CMSampleBufferRef sampleBuffer) {
  if (sampleBuffer == nullptr || !UIDeviceSystemVersionAtLeast(11, 1)) return 0;
  int64_t llOrientation = 0;
  if (!CMGetAttachmentNumber(sampleBuffer, RPVideoSampleOrientationKey, &llOrientation)) return 0;
  switch (llOrientation) {
    case kOrientationDown:
      return 180;
    case kOrientationRight:
      return 270;
    case kOrientationLeft:
      return 90;
    default:
      return 0;
  }
}

std::vector<uint8_t> SocketTool::dataFromSampleBuffer(CMSampleBufferRef sampleBuffer) {
  const ZOLTYUVConverter::FramePtr frame =
      ZOLTYUVConverter::pixelBufferToI420(CMSampleBufferGetImageBuffer(sampleBuffer), 1.0);
  if (!frame) return {};
  const std::vector<uint8_t> serialised = frame->bytes();
  if (serialised.empty()) return {};
  uint8_t acPrefix[8 + 8 + 2];
  ByteWriter w(acPrefix, sizeof(acPrefix));
  const bool bOk = w.WriteU64Le(static_cast<uint64_t>(static_cast<int64_t>(frame->width()))) &&
                   w.WriteU64Le(static_cast<uint64_t>(static_cast<int64_t>(frame->height()))) &&
                   w.WriteU16Le(getRotateByBuffer(sampleBuffer));
  if (!bOk) return {};
  const std::vector<uint8_t> prefix(acPrefix, acPrefix + sizeof(acPrefix));
  return Framed(prefix, serialised.data(), serialised.size());
}

bool SocketTool::sampleBufferToData(CMSampleBufferRef sampleBuffer, CGSize size,
                                    const FrameCallback &pfnComplete) {
  (void)size;
  if (sampleBuffer == nullptr) return false;
  const uint16_t usRotation = getRotateByBuffer(sampleBuffer);
  const ZOLTYUVConverter::FramePtr frame =
      ZOLTYUVConverter::pixelBufferToI420(CMSampleBufferGetImageBuffer(sampleBuffer), 1.0);
  if (!frame) return false;
  if (pfnComplete) {
    const std::vector<uint8_t> serialised = frame->bytes();
    if (serialised.empty()) return false;
    pfnComplete(serialised, usRotation);
  }
  return true;
}

std::vector<uint8_t> SocketTool::audioSamepleBufferToPcmData(CMSampleBufferRef sampleBuffer) {
  const size_t uiSize = CMSampleBufferGetTotalSampleSize(sampleBuffer);
  if (uiSize == 0) return {};
  const std::vector<uint8_t> pcm =
      CopyBlockBytes(CMSampleBufferGetDataBuffer(sampleBuffer), uiSize);
  if (pcm.empty()) return {};
  return AudioRecord(pcm);
}

std::vector<uint8_t> SocketTool::convertAudioSmapleBufferToPcmData(CMSampleBufferRef sampleBuffer) {
  CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sampleBuffer);
  const AudioStreamBasicDescription *pAsbd = CMAudioFormatDescriptionGetStreamBasicDescription(
      CMSampleBufferGetFormatDescription(sampleBuffer));
  const size_t uiLength = CMBlockBufferGetDataLength(block);
  if (pAsbd == nullptr || uiLength == 0) return {};  // no byte order to go by, or no bytes
  std::vector<uint8_t> pcm = CopyBlockBytes(block, uiLength);
  if (pcm.empty()) return {};
  if ((pAsbd->mFormatFlags & kAudioFormatFlagIsBigEndian) != 0) SwapSamples(&pcm);
  return AudioRecord(pcm);
}

std::vector<uint8_t> SocketTool::getAudioData(CMSampleBufferRef sampleBuffer) {
  size_t uiListSize = 0;
  if (CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
          sampleBuffer, &uiListSize, nullptr, 0,
          kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment,
          nullptr) != kCMSampleBufferNoErr ||
      uiListSize < sizeof(AudioBufferList))
    return {};
  std::unique_ptr<uint8_t[]> listMemory(new (std::nothrow) uint8_t[uiListSize]);
  if (!listMemory) return {};
  AudioBufferList *pList = reinterpret_cast<AudioBufferList *>(listMemory.get());
  CMBlockBufferRef retained = nullptr;
  if (CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
          sampleBuffer, nullptr, pList, uiListSize,
          kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment,
          &retained) != kCMSampleBufferNoErr)
    return {};
  std::vector<uint8_t> bytes;
  if (pList->mNumberBuffers >= 1 && pList->mBuffers[0].mData != nullptr) {
    const uint8_t *p = static_cast<const uint8_t *>(pList->mBuffers[0].mData);
    // The list points at the sample buffer's own memory: swap a copy, never the original.
    if (!Append(&bytes, p, pList->mBuffers[0].mDataByteSize)) bytes.clear();
    SwapSamples(&bytes);
  }
  CMBlockBufferRelease(retained);
  return bytes;
}

// ---- serialised-frame helpers ----

CVPixelBufferRef SocketTool::createCVPixelBufferRefFromNV12buffer(const std::vector<uint8_t> &data,
                                                                  int64_t llWidth,
                                                                  int64_t llHeight) {
  (void)llWidth;
  (void)llHeight;
  const ZOLTYUVConverter::FramePtr frame = ZOLTI420Frame::initWithData(data);
  return frame ? frame->convertToPixelBuffer() : nullptr;
}

std::vector<uint8_t> SocketTool::createI420FrameFromNV12buffer(const std::vector<uint8_t> &data,
                                                               int64_t llWidth, int64_t llHeight,
                                                               uint16_t usAngle) {
  (void)llWidth;
  (void)llHeight;
  const ZOLTYUVConverter::FramePtr frame = ZOLTI420Frame::initWithData(data);
  if (!frame) return {};
  const ZOLTYUVConverter::FramePtr rotated =
      ZOLTYUVConverter::i420RotationWithFrameRotate(usAngle, frame);
  return rotated ? rotated->convertToI420Data() : frame->convertToI420Data();
}

// ---- diagnostics ----

void SocketTool::usedMemory(const std::string &suiteName) {
  uint64_t ullBytes = 0;
  const int iErr = TaskPhysicalFootprint(&ullBytes);
  if (iErr != 0) {
    SdkConsole("Error with task_info(): %s", PLAX_StrError(iErr));
    return;
  }
  char acText[32];
  std::snprintf(acText, sizeof(acText), "%lld", static_cast<long long>(ullBytes));
  const int iStore = UserDefaultsSetString(suiteName.c_str(), kMemoryKey, acText);
  if (iStore != 0) SdkConsole("usedMemory: storing the footprint failed (%d)", iStore);
}

std::string SocketTool::printUserMemory(const std::string &suiteName) {
  char acText[64];
  if (UserDefaultsGetString(suiteName.c_str(), kMemoryKey, acText, sizeof(acText)) != 0) return "0";
  return acText;
}

void SocketTool::saveImageToSandBox(UIImageRef image) {
  char acDocs[LUMORA_SHIM_PATH_MAX];
  if (SandboxDocumentsDirectory(acDocs, sizeof(acDocs)) != 0) {
    SdkConsole("目录创建：%s", "失败");
    return;
  }
  const std::string dir = std::string(acDocs) + "/images";
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    SdkConsole("目录创建：%s", MakeFolderWithParents(dir) ? "成功" : "失败");
  }
  const uint8_t *pPng = nullptr;
  size_t uiPngLen = 0;
  bool bSaved = false;
  if (UIImagePNGRepresentation(image, &pPng, &uiPngLen) == 0) {
    const std::string path = dir + "/" + getNowTimeTimestamp3() + ".png";
    bSaved = shims::ReplaceFileAtomically(path, pPng, uiPngLen) == 0;
  }
  SdkConsole("文件保存：%s", bSaved ? "成功" : "失败");
}

std::string SocketTool::getNowTimeTimestamp3() {
  const long lSeconds = static_cast<long>(std::time(nullptr));
  char acText[32];
  std::snprintf(acText, sizeof(acText), "%ld", lSeconds * 1000);
  return acText;
}

}  // namespace sdk
}  // namespace lumora
