// A channel's incoming-packet path: each RTP packet is checked, counted for the loss
// statistics, unprotected with the channel's SRTP session (after its master key identifier is
// taken out), shown to the data hooks, optionally decrypted by an external cipher, dumped, and
// given to the channel's RTP/RTCP module. RTCP takes the same way with SRTCP. Payloads the module
// parses come back through OnReceivedPayloadData and go to the coding module (on a
// retransmission channel, to the source channel's coding module).
//
// Every packet is worked on in the receiver's own buffer: the caller's bytes are never written.
//
// Threads: packets on the caller's network thread, settings on the API thread; the receive lock
// serialises them (module callbacks run inside it).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_RECEIVER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_RECEIVER_H

#include <atomic>
#include <cstdint>
#include <map>

#include "engine/channel/core/vie_data_hook.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/rtp_rtcp/rtp_dump.h"
#include "engine/transport/rtp_rtcp/rtp_receiver_video.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

struct srtp_ctx_t_;

namespace vxe_engine {

// Received-packet statistics of one channel.
struct ViERcvStatistics {
  uint64_t lostNeverArrived;  // network-lost minus late arrivals
  uint64_t netLost;
  uint64_t rcvBytes;
  uint64_t rcvPackets;
  uint32_t firstSeq;
  uint32_t srtpFailures;
  uint32_t abnormalPackets;
};

// The source channel of a retransmission channel, as the receiver needs it.
class ViERtxSource {
 public:
  virtual int32_t GetRemoteSSRC(uint32_t &ruiSsrc) = 0;
  virtual int32_t RemotePayloadType(uint8_t &rucPayloadType) = 0;
  virtual ~ViERtxSource() = default;
};

class ViEReceiver : public RtpData, public RtpVideoFeedback {
 public:
  static constexpr int kMinRtpLength = 12;
  static constexpr int kMaxRtpLength = 1500;
  static constexpr int kMinRtcpLength = 8;
  static constexpr int kMaxRtcpLength = 2048;
  static constexpr int kDecryptionBufferBytes = 1500;
  // The receiver's working copy of a packet: what the hooks are told as room.
  static constexpr int kWorkBytes = kMaxRtcpLength;
  // The most missing sequence numbers remembered; a longer gap enters its newest numbers.
  static constexpr size_t kMaxLostEntries = 4096;

  ViEReceiver(int iEngineId, int iChannelId, ModuleRtpRtcpImpl *pModule, VideoCodingModule &rVcm);
  ~ViEReceiver() override;
  ViEReceiver(const ViEReceiver &) = delete;
  ViEReceiver &operator=(const ViEReceiver &) = delete;

  // RtpData.
  int32_t OnReceivedPayloadData(const uint8_t *pPayload, uint16_t usSize,
                                const VxeRTPHeader *pHeader) override;
  int32_t GetNackList(uint16_t *pList, uint16_t usRoom) override;
  // RtpVideoFeedback: nothing to do on the receiving side.
  void OnReceivedIntraFrameRequest(int32_t, uint8_t) override {}

  int ReceivedRTPPacket(const void *pPacket, int iLength);
  int ReceivedRTCPPacket(const void *pPacket, int iLength);
  int InsertRTPPacket(const char *pPacket, int iLength);
  int InsertRTCPPacket(const char *pPacket, int iLength);
  void IncomingRTPPacket(const char *pPacket, int iLength, const char *, int, unsigned short);
  void IncomingRTCPPacket(const char *pPacket, int iLength, const char *, int, unsigned short);
  void StartReceive() { _receiving.store(1); }
  void StopReceive() { _receiving.store(0); }
  int Finishreceive() const { return _finishFlag.load(); }

  int RegisterSrtpSession(srtp_ctx_t_ *pSession);
  int DeregisterSrtpSession();
  int RegisterSrtcpSession(srtp_ctx_t_ *pSession);
  int DeregisterSrtcpSession();
  int SetRecvRTPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen);
  int SetRecvRTCPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen);
  // 0; -1 (nothing changed) for a null identifier or one longer than 16 bytes.
  int SetSRTPMKI(unsigned uiLength, const uint8_t *pMki);
  int SetSRTCPMKI(unsigned uiLength, const uint8_t *pMki);
  void CleanSRTPMKI();
  void CleanSRTCPMKI();

  int RegisterExternalDecryption(Encryption *pDecryption);
  int DeregisterExternalDecryption();
  int StartRTPDump(const char *pszFileNameUTF8);
  int StopRTPDump();
  int RegisterRecvDataHook(DataHook &rHook);
  int DeregisterRecvDataHook();
  int SetRecvPreRecord(DataHook *pHook);

  int RegisterVCM(VideoCodingModule *pVcm);
  int DeRegisterVCMRtx();
  int RegisterOriChannel(ViERtxSource *pChannel);
  int RegisterRecvZudORU(void *pA, void *pB);
  int RegisterRTPRTCP(ModuleRtpRtcpImpl *pModule);

  int GetNackList(unsigned short *pList, unsigned short &rusSize);
  int GetChrVieRcvStatistics(ViERcvStatistics *pStats);
  uint32_t OutOfOrderCount();

  int IsInNackList(unsigned short usSequenceNumber);
  int GetOriRemoteSSRC(unsigned int &ruiSsrc);
  int IsRtxInRtxChannel(const VxeRTPHeader *pHeader);
  int GetOriPayLoad(unsigned char *pucPayloadType);

  static uint32_t getTimeInterval(uint32_t uiA, uint32_t uiB) { return uiA - uiB; }
  static int getSNInterval(uint16_t usA, uint16_t usB) {
    return static_cast<int16_t>(static_cast<uint16_t>(usA - usB));
  }

 private:
  struct LostEntry {
    uint16_t lastBefore;
    int64_t enteredUs;
    uint8_t reported;
    uint8_t late;
  };

  int Id() const;
  void UpdateLossStatistics(const uint8_t *pPacket, int iLength);
  // Takes the identifier out of a protected packet of *piLength bytes; false (traced) when the
  // packet is too short to hold the identifier and the tag.
  bool RemoveMki(uint8_t *pBuffer, int *piLength, bool bRtcp);
  int Decrypt(bool bRtcp, uint8_t *&rpPacket, int &riLength);

  CriticalSectionWrapper *_receiveCritsect;
  const int _engineId;
  const int _channelId;
  ModuleRtpRtcpImpl *_rtpRtcp;
  VideoCodingModule &_vcm;
  VideoCodingModule *_pOriChannelVcm = nullptr;
  ViERtxSource *_pOriChannel = nullptr;
  srtp_ctx_t_ *_srtpSession = nullptr;
  int _srtpRecvAuthType = 0;
  uint32_t _srtpRecvauthTagLength = 0;
  int _srtcpRecvAuthType = 0;
  uint32_t _srtcpRecvauthTagLength = 0;
  uint32_t _srtpMKILength = 0;
  uint8_t _srtpMKI[kSrtpMaxMkiLength] = {};
  uint32_t _srtcpMKILength = 0;
  uint8_t _srtcpMKI[kSrtpMaxMkiLength] = {};
  srtp_ctx_t_ *_srtcpSession = nullptr;
  Encryption *_externalDecryption = nullptr;
  uint8_t *_decryptionBuffer = nullptr;
  RtpDump *_rtpDump = nullptr;
  std::atomic<int> _receiving{0};
  DataHook *_recvDataHook = nullptr;
  DataHook *_recvPreRecord = nullptr;
  RtpRtcpSaveToPcap *_pcapWriter = nullptr;
  CriticalSectionWrapper *_secondCritsect;
  std::atomic<int> _finishFlag{0};
  uint32_t _rtxSsrc = 0;
  void *_zudUser1 = nullptr;
  void *_zudUser2 = nullptr;
  uint32_t _lastSsrc = 0;
  // Loss statistics (under the receive lock). Missing numbers are kept by their extended
  // (unwrapped) sequence number, so the map's order is the stream's.
  bool _firstPacketSeen = false;
  int64_t _createdUs;
  int64_t _lastPacketUs = 0;
  int64_t _lastScanUs = 0;
  uint32_t _outOfOrder = 0;
  uint32_t _srtpFailures = 0;
  std::map<int64_t, LostEntry> _lostMap;
  int64_t _lastExtSeq = 0;
  uint64_t _uiNetLostPktCounts = 0;
  uint64_t _lateArrivals = 0;
  uint64_t _rcvBytes = 0;
  uint64_t _uiRcvPkts = 0;
  uint32_t _firstSeq = 0;
  uint32_t _abnormalPackets = 0;
  int64_t _lastGapMs = 0;
  uint16_t _lastGapSeq = 0;
  uint8_t _work[kWorkBytes] = {};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_RECEIVER_H
