// Datagrams into a channel receiver's packet entries, InsertRTPPacket and InsertRTCPPacket, with
// SRTP and SRTCP receive sessions and key identifiers set: each record is a control byte (bit 0
// RTCP, bit 1 with the SRTP sessions, bit 2 with a 4-byte key identifier, bit 3 through the
// external decryptor, bit 4 a hook that changes the length, bit 5 protect the record first with
// the other end's session of the same key, so the unprotect success path and the key-identifier
// removal are reached, bit 6 into a whole channel instead, whose receiver hands what passes to
// the channel's own RTP/RTCP module and from there to the channel's feedback operations), a
// 2-byte length and that many bytes. Nothing may read or write outside a buffer.
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_srtp.h"
#include "engine/channel/core/vie_receiver.h"
#include "engine/channel/core/vie_sender.h"
#include "engine/coding/video_coding_module.h"

using namespace vxe_engine;

namespace {

const unsigned char kKey[SRTP_AES_ICM_128_KEY_LEN_WSALT] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

class Decryptor : public Encryption {
 public:
  void encrypt(int, const uint8_t *, uint8_t *, int, int *) override {}
  void encrypt_rtcp(int, const uint8_t *, uint8_t *, int, int *) override {}
  void decrypt(int, const uint8_t *pIn, uint8_t *pOut, int iIn, int *piOut) override {
    const int iRoom = *piOut;
    const int iCopy = iIn < iRoom ? iIn : iRoom;
    memcpy(pOut, pIn, static_cast<size_t>(iCopy));
    *piOut = iIn % 3 == 0 ? iRoom + 1 : iCopy;  // sometimes claims more than the room
  }
  void decrypt_rtcp(int c, const uint8_t *pIn, uint8_t *pOut, int iIn, int *piOut) override {
    decrypt(c, pIn, pOut, iIn, piOut);
  }
};

class Hook : public DataHook {
 public:
  void OutputHookData(HookParams *p) override {
    uint32_t uiSum = 0;
    for (uint32_t i = 0; i < p->length; ++i)
      uiSum += p->buffer[i];
    if (p->length > p->size) abort();
    p->length = (p->length + uiSum) % (p->size + 2);  // sometimes beyond the room
  }
};

// The other end: an outbound session of the same key, made once.
srtp_t Peer() {
  static srtp_t s_peer = [] {
    srtp_init();
    srtp_policy_t stPolicy;
    memset(&stPolicy, 0, sizeof(stPolicy));
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&stPolicy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&stPolicy.rtcp);
    stPolicy.ssrc.type = ssrc_any_outbound;
    stPolicy.key = const_cast<unsigned char *>(kKey);
    stPolicy.window_size = 128;
    stPolicy.allow_repeat_tx = 1;
    srtp_t p = nullptr;
    if (srtp_create(&p, &stPolicy) != srtp_err_status_ok) abort();
    return p;
  }();
  return s_peer;
}

// The channel's modules are registered with a process thread that never runs: everything the
// packets cause happens on this thread, so a run repeats exactly.
ProcessThread &IdleProcessThread() {
  static ProcessThread *s_pThread = ProcessThread::CreateProcessThread();
  if (s_pThread == nullptr) abort();
  return *s_pThread;
}

// Applies one record's switches to a channel (the channel's own session holder and receiver).
void SwitchChannel(ViEChannel &channel, uint8_t ucControl, Decryptor &decryptor, Hook &hook,
                   bool &rbSessions) {
  const bool bSessions = (ucControl & 2) != 0;
  if (bSessions != rbSessions) {
    if (bSessions) {
      channel.EnableSRTP(SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 10, kKey, 1, 0, 0, 128);
      channel.EnableSRTP(SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 10, kKey, 0, 0, 0, 128);
    } else {
      channel.DisableSRTP(1, 0);
      channel.DisableSRTP(0, 0);
    }
    rbSessions = bSessions;
  }
  unsigned char mki[4] = {0xA, 0xB, 0xC, 0xD};
  if ((ucControl & 4) != 0) {
    channel.EnableSRTPMKI(1, 4, mki, 0);
    channel.EnableSRTPMKI(0, 4, mki, 0);
  } else {
    channel.DisableSRTPMKI(1, 0);
    channel.DisableSRTPMKI(0, 0);
  }
  if ((ucControl & 8) != 0) {
    channel.GetReceiver()->RegisterExternalDecryption(&decryptor);
  } else {
    channel.GetReceiver()->DeregisterExternalDecryption();
  }
  if ((ucControl & 16) != 0) {
    channel.RegisterRecvDataHook(hook);
  } else {
    channel.DeregisterRecvDataHook();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  VideoCodingModule *pVcm = VideoCodingModule::Create(1, kVcmChannelSend);
  if (pVcm == nullptr) return 0;
  {
    ViESender sender(1, 1);
    ViEReceiver receiver(1, 1, nullptr, *pVcm);
    ViEChannelSrtp srtp(1, 1, sender, receiver);
    Decryptor decryptor;
    Hook hook;
    ViEChannel channel(2, 1, 1, IdleProcessThread(), 0, 0);
    const bool bChannel = channel.Init() == 0;
    if (bChannel) {
      channel.GetReceiver()->StartReceive();
      channel.SetRTCPMode(kRtcpCompound);
    }
    bool bChannelSessions = false;
    size_t uiPos = 0;
    while (uiPos + 3 <= uiSize) {
      const uint8_t ucControl = pData[uiPos];
      const size_t uiLength = static_cast<size_t>(pData[uiPos + 1] << 8 | pData[uiPos + 2]);
      uiPos += 3;
      const size_t uiTake = uiLength < uiSize - uiPos ? uiLength : uiSize - uiPos;
      std::vector<char> packet(pData + uiPos, pData + uiPos + uiTake);
      uiPos += uiTake;
      const bool bIntoChannel = bChannel && (ucControl & 64) != 0;
      if (bIntoChannel) SwitchChannel(channel, ucControl, decryptor, hook, bChannelSessions);
      const bool bSessions = (ucControl & 2) != 0;
      if (!bIntoChannel && bSessions != srtp.SessionEnabled(1, 0)) {
        if (bSessions) {
          srtp.EnableSRTP(SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 10, kKey, 1, 0, 0, 128);
          srtp.EnableSRTP(SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 10, kKey, 0, 0, 0, 128);
        } else {
          srtp.DisableSRTP(1, 0);
          srtp.DisableSRTP(0, 0);
        }
      }
      if (bIntoChannel) {
        // switched above
      } else if ((ucControl & 4) != 0) {
        unsigned char mki[4] = {0xA, 0xB, 0xC, 0xD};
        srtp.EnableSRTPMKI(1, 4, mki, 0);
        srtp.EnableSRTPMKI(0, 4, mki, 0);
      } else {
        srtp.DisableSRTPMKI(1, 0);
        srtp.DisableSRTPMKI(0, 0);
      }
      if (!bIntoChannel) {
        if ((ucControl & 8) != 0) {
          receiver.RegisterExternalDecryption(&decryptor);
        } else {
          receiver.DeregisterExternalDecryption();
        }
        if ((ucControl & 16) != 0) {
          receiver.RegisterRecvDataHook(hook);
        } else {
          receiver.DeregisterRecvDataHook();
        }
      }
      int iLen = static_cast<int>(packet.size());
      if ((ucControl & 32) != 0 && iLen >= 12 && iLen <= 4096) {
        packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN + 8);
        const srtp_err_status_t eStatus = (ucControl & 1) != 0
                                              ? srtp_protect_rtcp(Peer(), packet.data(), &iLen)
                                              : srtp_protect(Peer(), packet.data(), &iLen);
        if (eStatus != srtp_err_status_ok)
          iLen = static_cast<int>(packet.size()) - SRTP_MAX_TRAILER_LEN - 8;
        if ((ucControl & 4) != 0 && eStatus == srtp_err_status_ok && iLen >= 10) {
          const char mki[4] = {0xA, 0xB, 0xC, 0xD};
          packet.insert(packet.begin() + (iLen - 10), mki, mki + 4);
          iLen += 4;
        }
        packet.resize(static_cast<size_t>(iLen));
      }
      if (bIntoChannel) {
        if ((ucControl & 1) != 0) {
          channel.ReceivedRTCPPacket(packet.data(), iLen);
        } else {
          channel.ReceivedRTPPacket(packet.data(), iLen);
        }
      } else if ((ucControl & 1) != 0) {
        receiver.InsertRTCPPacket(packet.data(), iLen);
      } else {
        receiver.IncomingRTPPacket(packet.data(), iLen, nullptr, 0, 0);
      }
    }
    ViERcvStatistics stats;
    receiver.GetChrVieRcvStatistics(&stats);
    if (bChannel) {
      VXE_V_DEC_CHR_RTPRTCP_STATISTICS stChr;
      channel.GetChrRcvRtpRtcpStatistics(&stChr);
      unsigned short usFraction = 0, usMaxLost = 0;
      unsigned int uiCumulative = 0, uiExtended = 0, uiJitter = 0;
      int iRtt = 0;
      unsigned char ucResidual = 0, ucResidualFrame = 0;
      channel.GetSendRtcpStatistics(usFraction, uiCumulative, uiExtended, uiJitter, iRtt,
                                    ucResidual, usMaxLost, ucResidualFrame);
      channel.GetReceivedRtcpStatistics(usFraction, uiCumulative, uiExtended, uiJitter, iRtt,
                                        ucResidual, usMaxLost, ucResidualFrame);
    }
  }
  VideoCodingModule::Destroy(pVcm);
  return 0;
}
