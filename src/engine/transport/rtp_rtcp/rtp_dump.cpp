#include "engine/transport/rtp_rtcp/rtp_dump.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

std::atomic<bool> g_bDumpsArmed{false};

constexpr uint32_t kPcapMagic = 0xA1B2C3D4u;
constexpr uint32_t kEthIpUdp = 42;  // Ethernet 14 + IPv4 20 + UDP 8
constexpr uint32_t kIpUdp = 28;
constexpr uint32_t kIpSource = 0xC0A80002u;       // 192.168.0.2
constexpr uint32_t kIpDestination = 0xC0A80003u;  // 192.168.0.3
constexpr uint16_t kRtpSourcePort = 2222, kRtpDestinationPort = 4444;
constexpr uint16_t kRtcpSourcePort = 2223, kRtcpDestinationPort = 4445;
constexpr size_t kDirMax = 512;
constexpr const char *kRtpplayVersion = "1.0";

#define DUMP_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, level, -1, __VA_ARGS__)

}  // namespace

void ArmPacketDumpsForTest(bool bArmed) {
  g_bDumpsArmed.store(bArmed);
}

bool PacketDumpsArmed() {
  return g_bDumpsArmed.load();
}

// ---- pcap -----------------------------------------------------------------------------------

RtpRtcpSaveToPcap::~RtpRtcpSaveToPcap() {
  if (m_pFile != nullptr) (void)fclose(m_pFile);
}

int RtpRtcpSaveToPcap::SetFileName(const char *pszPath) {
  if (m_iNoFileYet == 0) return 0;
  if (!PacketDumpsArmed()) {
    DUMP_TRACE(kTraceWarning, "packet dumps are not armed");
    return -1;
  }
  char szPath[kMaxFileNameSize] = {};
  if (pszPath == nullptr || ResolveEnginePath(pszPath, kDirMax, szPath, sizeof szPath) != 0)
    return -1;
  struct stat st = {};
  const bool bExisted = stat(szPath, &st) == 0;
  FILE *pFile = fopen(szPath, "ab+");
  if (pFile == nullptr) return -1;
  m_pFile = pFile;
  if (!bExisted && AddPcapFileHead() != 0) {
    (void)fclose(m_pFile);
    m_pFile = nullptr;
    return -1;
  }
  m_iNoFileYet = 0;
  return 0;
}

int RtpRtcpSaveToPcap::AddPcapFileHead() {
  if (m_pFile == nullptr) return -1;
  uint8_t aucHead[24] = {};
  lumora::ByteWriter out(aucHead, sizeof aucHead);
  (void)(out.WriteU32Le(kPcapMagic) && out.WriteU16Le(2) && out.WriteU16Le(4) &&
         out.WriteU32Le(0) && out.WriteU32Le(0) && out.WriteU32Le(65535) && out.WriteU32Le(1));
  return fwrite(aucHead, 1, sizeof aucHead, m_pFile) == sizeof aucHead ? 0 : -1;
}

uint16_t RtpRtcpSaveToPcap::check_sum(const uint8_t *pData, uint16_t usLength) {
  if (pData == nullptr) return 0;
  uint32_t uiSum = 0;
  for (uint16_t i = 0; i + 1 < usLength; i += 2)
    uiSum += (uint32_t{pData[i]} << 8) | pData[i + 1];
  if ((usLength & 1) != 0) uiSum += uint32_t{pData[usLength - 1]} << 8;
  uiSum = (uiSum >> 16) + (uiSum & 0xFFFF);
  return static_cast<uint16_t>(uiSum);
}

void RtpRtcpSaveToPcap::AddPcapPktHeader(RTP_CAP_PACKET_HEAD_STRU *pHead, uint32_t uiLength,
                                         bool bRtcp) {
  if (pHead == nullptr) return;
  std::memset(pHead->bytes, 0, sizeof pHead->bytes);
  struct timeval stNow = {};
  (void)gettimeofday(&stNow, nullptr);
  lumora::ByteWriter out(pHead->bytes, sizeof pHead->bytes);
  (void)(out.WriteU32Le(static_cast<uint32_t>(stNow.tv_sec)) &&
         out.WriteU32Le(static_cast<uint32_t>(stNow.tv_usec)) &&
         out.WriteU32Le(uiLength + kEthIpUdp) && out.WriteU32Le(uiLength + kEthIpUdp) &&
         out.WriteZeros(12) && out.WriteU16(0x0800));
  const size_t uiIp = out.Size();
  (void)(out.WriteU8(0x45) && out.WriteU8(0) &&
         out.WriteU16(static_cast<uint16_t>(uiLength + kIpUdp)) && out.WriteU16(0) &&
         out.WriteU16(0) && out.WriteU8(128) && out.WriteU8(17) && out.WriteU16(0) &&
         out.WriteU32(kIpSource) && out.WriteU32(kIpDestination));
  // The IPv4 header checksum: the one's complement of the folded sum with the field at 0.
  uint32_t uiSum = 0;
  for (size_t i = 0; i < 20; i += 2)
    uiSum += (uint32_t{pHead->bytes[uiIp + i]} << 8) | pHead->bytes[uiIp + i + 1];
  while ((uiSum >> 16) != 0)
    uiSum = (uiSum >> 16) + (uiSum & 0xFFFF);
  (void)out.PutU16(uiIp + 10, static_cast<uint16_t>(~uiSum));
  (void)(out.WriteU16(bRtcp ? kRtcpSourcePort : kRtpSourcePort) &&
         out.WriteU16(bRtcp ? kRtcpDestinationPort : kRtpDestinationPort) &&
         out.WriteU16(static_cast<uint16_t>(uiLength + 8)) && out.WriteU16(0));
}

int RtpRtcpSaveToPcap::SavePacketToPcap(const uint8_t *pPacket, int iLength, bool bRtcp) {
  if (m_pFile == nullptr || !PacketDumpsArmed()) return -1;
  if (pPacket == nullptr || iLength <= 0 || static_cast<uint32_t>(iLength) > kPcapMaxPacket) {
    DUMP_TRACE(kTraceError, "capture packet length:%d refused", iLength);
    return -1;
  }
  const size_t uiLen = static_cast<size_t>(iLength);
  const size_t uiRecord = kPcapRecordHeader + uiLen;
  std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[uiRecord]);
  if (!record) return -1;
  RTP_CAP_PACKET_HEAD_STRU stHead;
  AddPcapPktHeader(&stHead, static_cast<uint32_t>(uiLen), bRtcp);
  std::memcpy(record.get(), stHead.bytes, kPcapRecordHeader);
  std::memcpy(record.get() + kPcapRecordHeader, pPacket, uiLen);
  if (fwrite(record.get(), 1, uiRecord, m_pFile) != uiRecord) return -1;
  (void)fflush(m_pFile);
  return 0;
}

// ---- rtpplay --------------------------------------------------------------------------------

RtpDump *RtpDump::CreateRtpDump() {
  DUMP_TRACE(kTraceDebug, "CreateRtpDump()");
  return new (std::nothrow) RtpDumpImpl();
}

void RtpDump::DestroyRtpDump(RtpDump *pDump) {
  if (pDump == nullptr) return;
  DUMP_TRACE(kTraceDebug, "DestroyRtpDump()");
  delete pDump;
}

RtpDumpImpl::RtpDumpImpl() : m_file(FileWrapper::Create()) {
  DUMP_TRACE(kTraceDebug, "created");
}

RtpDumpImpl::~RtpDumpImpl() {
  {
    CriticalSectionScoped lock(&m_lock);
    if (m_file) {
      (void)m_file->Flush();
      (void)m_file->CloseFile();
    }
  }
  DUMP_TRACE(kTraceDebug, "deleted");
}

int32_t RtpDumpImpl::Start(const char *pszFileName) {
  DUMP_TRACE(kTraceDebug, "Start()");
  if (pszFileName == nullptr || !m_file) return -1;
  if (!PacketDumpsArmed()) {
    DUMP_TRACE(kTraceWarning, "packet dumps are not armed");
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  if (m_file->Open()) {
    (void)m_file->Flush();
    (void)m_file->CloseFile();
  }
  if (m_file->OpenFile(pszFileName, false) != 0) {
    DUMP_TRACE(kTraceError, "failed to open the specified file");
    return -1;
  }
  m_uiStartMs = static_cast<uint32_t>(EngineNowMs());
  char szLine[32] = {};
  const int iLine = snprintf(szLine, sizeof szLine, "#!rtpplay%s \n", kRtpplayVersion);
  const uint8_t aucZero[16] = {};
  (void)m_file->Write(szLine, iLine);
  (void)m_file->Write(aucZero, sizeof aucZero);
  return 0;
}

int32_t RtpDumpImpl::Stop() {
  DUMP_TRACE(kTraceDebug, "Stop()");
  CriticalSectionScoped lock(&m_lock);
  if (m_file) {
    (void)m_file->Flush();
    (void)m_file->CloseFile();
  }
  return 0;
}

bool RtpDumpImpl::IsActive() const {
  CriticalSectionScoped lock(&m_lock);
  return m_file && m_file->Open();
}

bool RtpDumpImpl::RTCP(const uint8_t *pPacket) {
  const uint8_t ucType = pPacket[1];
  return ucType == 192 || (ucType >= 200 && ucType <= 207);
}

int32_t RtpDumpImpl::DumpPacket(const uint8_t *pPacket, uint16_t usLength) {
  CriticalSectionScoped lock(&m_lock);
  if (!IsActive() || !PacketDumpsArmed()) return 0;
  if (pPacket == nullptr || usLength == 0) return -1;
  if (usLength > 0xFFFF - 8) return -1;  // the record length field holds length + 8
  uint8_t aucHead[8] = {};
  lumora::ByteWriter out(aucHead, sizeof aucHead);
  const bool bRtcp = usLength >= 2 && RTCP(pPacket);
  const uint32_t uiOffset = static_cast<uint32_t>(EngineNowMs()) - m_uiStartMs;
  (void)(out.WriteU16(static_cast<uint16_t>(usLength + 8)) && out.WriteU16(bRtcp ? 0 : usLength) &&
         out.WriteU32(uiOffset));
  (void)m_file->Write(aucHead, sizeof aucHead);
  (void)m_file->Write(pPacket, usLength);
  return 0;
}

}  // namespace vxe_engine
