/* The RTP/RTCP figures of the engine's call-history records (CHR), read by the channel layer's
 * statistics thread. The send record is copied field by field, by name, into the encoder channel's
 * CHR record; the receive record is copied by byte range into the decoder channel's, so its
 * layout (40 bytes) is fixed. Plain C layout; the C interface includes it. */
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_CHR_STATISTICS_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_CHR_STATISTICS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by the module's RTP sender and, for the FIR count and the rate estimate, the module. */
typedef struct VXE_V_ENC_CHR_RTPRTCP_STATISTICS {
  uint32_t uiFirstSendSeq;          /* the sequence number the stream started with */
  uint32_t fKeyRedundanceRate;      /* current protection of key frames, per cent */
  uint32_t fRefRedundanceRate;      /* of delta frames, per cent */
  uint32_t fNoRefRedundanceRate;    /* of non-reference frames, per cent */
  uint32_t uiSendFirRequestCount;   /* FIR requests passed to the transport */
  uint32_t uiMaxChannelEncodeDelay; /* the packetiser's per-frame delays, ms */
  uint32_t uiMinChannelEncodeDelay;
  uint32_t uiMeanChannelEncodeDelay;
  uint32_t uiCurrentChannelEncodeDelay;
  uint64_t uiSendFrameCounts;      /* frames handed to the packetiser */
  uint64_t uiEncBytesOut;          /* their bytes, one RTP header each included */
  uint64_t uiPacketsSent;          /* packets accepted by the transport */
  uint64_t uiBytesSent;            /* bytes of those packets: media, protection and resends */
  uint64_t uiRedBytesOut;          /* bytes of the protection (check) packets among them */
  uint64_t uiNackBytesOut;         /* bytes of the retransmissions among them */
  uint64_t uiEstimateBitrate;      /* the module's estimate of the available send rate, kbit/s */
  uint32_t uiActualImageFrameRate; /* frames handed to the packetiser in the last second */
  uint32_t uiActualImageWidth;     /* not known to the module: 0 */
  uint32_t uiActualImageHeight;    /* not known to the module: 0 */
  uint32_t uiReserved;             /* padding, 0 */
  uint64_t uiChannelEncodeOverTimeCnt; /* no threshold reaches the packetiser: 0 */
} VXE_V_ENC_CHR_RTPRTCP_STATISTICS;

/* Filled by the module's RTP receiver and, for the FIR count, its RTCP receiver. Bytes 20-23
 * are padding and never written. */
typedef struct VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS {
  uint32_t uiMaxChannelDecodeDelay; /* the video receiver's decode delays, ms */
  uint32_t uiMinChannelDecodeDelay;
  uint32_t uiMeanChannelDecodeDelay;
  uint32_t uiCurrentChannelDecodeDelay;
  uint32_t uiRcvFirRequestCount; /* FIR requests received from the remote */
  uint64_t uiRcvRedBytes;        /* bytes of received protection packets */
  uint32_t uiRcvReserved;        /* a counter nothing on the receive side keeps: 0 */
} VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS;

#ifdef __cplusplus
}
static_assert(sizeof(VXE_V_ENC_CHR_RTPRTCP_STATISTICS) == 120, "send CHR layout");
static_assert(offsetof(VXE_V_ENC_CHR_RTPRTCP_STATISTICS, uiSendFirRequestCount) == 16,
              "send CHR layout");
static_assert(offsetof(VXE_V_ENC_CHR_RTPRTCP_STATISTICS, uiCurrentChannelEncodeDelay) == 32,
              "send CHR layout");
static_assert(offsetof(VXE_V_ENC_CHR_RTPRTCP_STATISTICS, uiSendFrameCounts) == 40,
              "send CHR layout");
static_assert(offsetof(VXE_V_ENC_CHR_RTPRTCP_STATISTICS, uiPacketsSent) == 56, "send CHR layout");
static_assert(offsetof(VXE_V_ENC_CHR_RTPRTCP_STATISTICS, uiEstimateBitrate) == 88,
              "send CHR layout");
static_assert(offsetof(VXE_V_ENC_CHR_RTPRTCP_STATISTICS, uiChannelEncodeOverTimeCnt) == 112,
              "send CHR layout");
static_assert(sizeof(VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS) == 40, "receive CHR layout");
static_assert(offsetof(VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS, uiRcvFirRequestCount) == 16,
              "receive CHR layout");
static_assert(offsetof(VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS, uiRcvRedBytes) == 24,
              "receive CHR layout");
static_assert(offsetof(VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS, uiRcvReserved) == 32,
              "receive CHR layout");
#endif

#endif /* LUMORA_ENGINE_TRANSPORT_RTP_RTCP_CHR_STATISTICS_H */
