// Diagnostic packet dumps: a pcap capture behind a made-up Ethernet/IPv4/UDP header, and the
// rtpplay dump format. Both write nothing until the process-wide dump switch is armed, which only
// tests do: captured packets carry screen content.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_DUMP_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_DUMP_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/file_wrapper.h"

namespace vxe_engine {

// The dump switch; off at start. While off, opening a dump fails and nothing is written.
void ArmPacketDumpsForTest(bool bArmed);
bool PacketDumpsArmed();

constexpr uint32_t kPcapRecordHeader = 58;
// The largest packet a record holds: what one IPv4 UDP datagram can carry.
constexpr uint32_t kPcapMaxPacket = 65535 - 28;

// Ethernet, IPv4 and UDP header in front of each captured packet (network byte order), behind
// the pcap record header (little-endian).
struct RTP_CAP_PACKET_HEAD_STRU {
  uint8_t bytes[kPcapRecordHeader];
};

// One capture file; one thread at a time.
class RtpRtcpSaveToPcap {
 public:
  RtpRtcpSaveToPcap() = default;
  virtual ~RtpRtcpSaveToPcap();
  RtpRtcpSaveToPcap(const RtpRtcpSaveToPcap &) = delete;
  RtpRtcpSaveToPcap &operator=(const RtpRtcpSaveToPcap &) = delete;

  // Opens (appends to) the capture file: 0, or -1 when dumps are not armed, the path has no
  // directory part that resolves, or the file cannot be opened. Later calls return 0.
  int SetFileName(const char *pszPath);
  // One record: 0, or -1 without a file, for a null or oversized packet, or a short write.
  int SavePacketToPcap(const uint8_t *pPacket, int iLength, bool bRtcp);
  int IsFileNameNull() const { return m_pFile != nullptr ? 1 : 0; }
  int AddPcapFileHead();
  void AddPcapPktHeader(RTP_CAP_PACKET_HEAD_STRU *pHead, uint32_t uiLength, bool bRtcp);
  static uint16_t check_sum(const uint8_t *pData, uint16_t usLength);

 private:
  FILE *m_pFile = nullptr;
  int m_iNoFileYet = 1;
};

class RtpDump {
 public:
  static RtpDump *CreateRtpDump();
  static void DestroyRtpDump(RtpDump *pDump);
  virtual int32_t Start(const char *pszFileName) = 0;
  virtual int32_t Stop() = 0;
  virtual bool IsActive() const = 0;
  virtual int32_t DumpPacket(const uint8_t *pPacket, uint16_t usLength) = 0;
  virtual ~RtpDump() = default;
};

// Any thread; one lock serialises every operation.
class RtpDumpImpl : public RtpDump {
 public:
  RtpDumpImpl();
  ~RtpDumpImpl() override;
  int32_t Start(const char *pszFileName) override;
  int32_t Stop() override;
  bool IsActive() const override;
  int32_t DumpPacket(const uint8_t *pPacket, uint16_t usLength) override;
  static bool RTCP(const uint8_t *pPacket);

 private:
  mutable CriticalSectionLinux m_lock;  // guards the two fields below
  std::unique_ptr<FileWrapper> m_file;
  uint32_t m_uiStartMs = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_DUMP_H
