// The protection step between the packetiser and the RTP sender: SEC groups of one or several
// frames (Reed-Solomon or STND check packets behind their media), and XOR FEC frames wrapped in
// RED (RFC 2198). Packets come in as whole RTP packets with their header length; everything
// leaves through FecPacketSink, which also owns the sequence-number counter.
//
// One thread (the encoder's output thread) calls every method.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_GROUP_SENDER_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_GROUP_SENDER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/transport/rtp_rtcp/forward_error_correction.h"
#include "engine/transport/rtp_rtcp/forward_error_correction_sec.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

// What the RTP sender offers the protection step.
class FecPacketSink {
 public:
  virtual ~FecPacketSink() = default;
  // Sends one RTP packet (header first, usHeaderLength + usPayloadLength bytes); 0 or -1.
  virtual int SendToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                            uint16_t usHeaderLength, bool bLastPacket, bool bKeyFrame) = 0;
  // A check packet (XOR or SEC) goes out; a sink that meters protection bytes apart from the
  // media overrides this.
  virtual int SendCheckToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                                 uint16_t usHeaderLength, bool bLastPacket, bool bKeyFrame) {
    return SendToNetwork(pPacket, usPayloadLength, usHeaderLength, bLastPacket, bKeyFrame);
  }
  // The number the next packet takes.
  virtual uint16_t SequenceNumber() const = 0;
  virtual void ResetSequenceNumber(uint16_t usNext) = 0;
  // Returns the number the next packet takes and advances the counter.
  virtual uint16_t IncrementSequenceNumber() = 0;
};

// The protection modes of the SEC path.
constexpr int kSecModeStnd = 4;
constexpr int kSecModeRs = 5;

// Frame kinds that choose the code rate: key frames, ordinary delta frames, and every other kind
// (non-reference delta frames) at the NRD rate.
constexpr int kFecFrameKey = 3;
constexpr int kFecFrameDelta = 6;

// Which figure GetFECCodeRate reports.
enum FecRateQuery : int {
  kFecRateCurrent = 0,
  kFecRateAverage = 1,
  kFecRateMinimum = 2,
  kFecRateMaximum = 3,
};

class FecGroupSender {
 public:
  FecGroupSender(int iId, FecPacketSink *pSink);
  ~FecGroupSender();
  FecGroupSender(const FecGroupSender &) = delete;
  FecGroupSender &operator=(const FecGroupSender &) = delete;

  // Groups needed for n packets at a code rate (x/255), with the group size and (STND) the
  // matrix's k the groups are cut by.
  static int GetGroupPktNum(int iMode, int iPackets, uint8_t ucRate, int &iGroupSize,
                            int &iMatrixK);

  void SetSecMode(int iMode) { m_iSecMode = iMode; }
  int SecMode() const { return m_iSecMode; }
  // Non-zero forces at least one check packet per group (and a rate of at least 1).
  void SetSecFactor(int iFactor) { m_iSecFactor = iFactor; }
  uint8_t MultiFrameInForce() const { return m_ucMultiFrame; }
  uint8_t MaxCheckPackets() const { return m_ucMaxCheckPackets; }
  void SetXorPayloadTypes(uint8_t ucRed, uint8_t ucFec) {
    m_ucRedPayloadType = ucRed;
    m_ucFecPayloadType = ucFec;
  }

  // Protection settings. XOR FEC and SEC exclude each other; enabling either frees the packets
  // still buffered before the next packet. uiMethod: 32 Reed-Solomon, 31 STND (another value
  // keeps the mode). The multi-frame argument is only traced. Both return 0.
  int SetGenericFECStatus(bool bEnable, uint8_t ucRedPayloadType, uint8_t ucFecPayloadType);
  int SetGenericSECStatus(bool bEnable, uint32_t uiMethod, uint32_t uiMultiFrame);
  void GenericFECStatus(bool &bEnabled, uint8_t &ucRed, uint8_t &ucFec) const;
  // uiMethod: 31 STND, 32 Reed-Solomon; uiMultiFrame: the number in force.
  void GenericSECStatus(bool &bEnabled, uint32_t &uiMethod, uint32_t &uiMultiFrame) const;
  // Clears the enable flags, payload types, maxima seen and the rates (key 64, delta 64, NRD 0);
  // keeps the SEC mode, the multi-frame number in force and an open group.
  void Init();
  // The rate and maximum part of Init alone; any thread.
  void InitRates();

  // Code rates per frame kind (x/255) at wall-clock time llNowMs; any thread.
  void SetFECCodeRate(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd, int64_t llNowMs);
  // 0, or -1 for an unknown query (outputs unchanged).
  int GetFECCodeRate(FecRateQuery eQuery, int64_t llNowMs, uint8_t &ucKey, uint8_t &ucDelta,
                     uint8_t &ucNrd);
  void GetFECCodeMaxRateAndNum(uint8_t &ucMaxRate, uint8_t &ucMaxCheckPackets) const;
  // Bytes each media packet gives up to the protection in force: XOR the FEC header and the RED
  // byte, SEC the check packets' header, 0 without protection.
  uint16_t PacketOverhead() const;

  // A frame of the given kind begins: the rate comes from its kind's record (see BeginFrame).
  void BeginFrameOfKind(int iFrameKind, uint8_t ucWantedMultiFrame);
  // One media packet of the frame through the protection in force (or straight to the sink).
  int SendVideoPacket(int iFrameKind, const uint8_t *pPacket, uint16_t usPayloadLength,
                      uint16_t usHeaderLength);

  // Before a frame is packetised: a change of the multi-frame number at a group boundary and a
  // key frame release the open group; a key frame puts 1 frame per group in force. ucRate is the
  // frame's code rate (x/255).
  void BeginFrame(bool bKeyFrame, uint8_t ucWantedMultiFrame, uint8_t ucRate);
  // One media packet of the frame (the marker bit ends the frame); 0, or -1 when a send or the
  // encoder failed (the other packets still go out).
  int SendPacketWithSecFec(const uint8_t *pPacket, uint16_t usLength, uint16_t usHeaderLength,
                           bool bKeyFrame);
  int SendPacketWithXorFec(const uint8_t *pPacket, uint16_t usLength, uint16_t usHeaderLength,
                           bool bKeyFrame);
  // Sends the open group's check packets (bLast: its last packet went out marked).
  int ReleaseAllFrameInGroup(bool bLast);
  // Frees every buffered packet (protection switched or re-enabled).
  void Reset();

 private:
  struct Packet {
    uint16_t usHeaderLength;
    FecPacketRecord record;
  };
  using PacketList = std::vector<std::unique_ptr<Packet>>;

  int CopyIn(const uint8_t *pPacket, uint16_t usLength, uint16_t usHeaderLength, PacketList *pList);
  void UpdateLastPacketInfo(const Packet &packet);
  void AddCurrentFrmToPreservedList();
  int SendMediaPktsOfCurrentFrm(bool bKeyFrame, bool bMarkLast, size_t uiFirst);
  int SendMediaAndSecPacketsIngroup(bool bKeyFrame, bool bRenumber);
  int Encode(ListWrapper *pMedia, int iGroupSize, int iMatrixK, bool bLastGroup, int iMarkLast,
             ListWrapper *pOut);
  int SendChecks(ListWrapper *pOut, const uint8_t *pTemplate, uint16_t usTemplateLength,
                 bool bKeyFrame);
  void NoteCheckCount(unsigned int uiCount);

  struct RateRecord {
    uint8_t ucCurrent = 0;
    uint8_t ucMaximum = 0;
    uint8_t ucMinimum = 0;
    uint8_t ucLast = 0;
    int64_t llWeightedSum = 0;  // seconds x rate
  };

  int m_iId;
  FecPacketSink *m_pSink;
  bool m_bXorEnabled = false;
  bool m_bSecEnabled = false;
  bool m_bResetPending = false;
  CriticalSectionWrapper *m_pRateLock;  // guards the rate records and the three fields below
  RateRecord m_rates[3];                // key, delta, NRD
  int64_t m_llLastRateChange = 0;
  int64_t m_llRateBase = 0;
  bool m_bRateSet = false;
  uint8_t m_ucTxMaxFecRate = 0;
  ForwardErrorCorrectionSEC m_sec;
  ForwardErrorCorrection m_xor;
  int m_iSecMode = kSecModeRs;
  int m_iSecFactor = 0;
  uint8_t m_ucMultiFrame = 1;
  int m_iFramesInGroup = 0;
  uint8_t m_ucRate = 0;
  uint8_t m_ucMaxCheckPackets = 0;
  uint8_t m_ucRedPayloadType = 0xFF;
  uint8_t m_ucFecPayloadType = 0xFF;
  uint16_t m_usLastHeaderLength = 0;
  uint8_t m_lastHeader[kFecPacketDataBytes] = {};
  PacketList m_current;    // the frame being collected
  PacketList m_preserved;  // the open group (media already sent, or about to be)
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_GROUP_SENDER_H
