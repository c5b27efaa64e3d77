// The session summaries of the engine's C interface. The send summary: one record per finished
// encoder session, filled by the C interface (marker, channel, encoding frame rate and rate,
// duration) and by the channel's RTP/RTCP module (the RTP figures). The receive summary: filled
// by the channel (the decoder's raw rate), its RTP/RTCP module and that module's RTP receiver
// (the receive figures) and whoever holds the jitter buffer's status (the FEC figures). Plain C
// layout; the C interface includes it.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SESSION_INFO_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SESSION_INFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STRU_SESSION_SEND_INFO_MARKER 4704

typedef struct STRU_SESSION_SEND_INFO {
  uint16_t usMarker;         /* STRU_SESSION_SEND_INFO_MARKER once filled */
  uint8_t ucChannelId;       /* the engine channel id */
  uint8_t ucTxFps;           /* encoded frames per second over the session */
  uint16_t usTxBrRaw;        /* encoded kbit/s over the session */
  uint16_t usTxBrTotal;      /* sent RTP kbit/s over the session, headers and protection included */
  uint8_t ucTxMaxFecRate;    /* the largest protection rate used */
  uint8_t ucTxMaxFecNum;     /* the largest check-packet count used */
  uint16_t usTxArqCnt;       /* retransmission requests answered */
  uint16_t usAckARQCnt;      /* retransmissions acknowledged by the history */
  uint16_t usTxTimeInterval; /* the session's length in whole seconds */
} STRU_SESSION_SEND_INFO;

#define STRU_SESSION_RECV_LOSS_KINDS 6

typedef struct STRU_SESSION_RECV_INFO {
  uint8_t ucRxFps;             /* distinct received frames per second over the session */
  uint8_t ucTxLostRateByRtcp;  /* our stream's loss as the remote's reports tell it, /255 */
  uint16_t usTxMaxRTT;         /* the largest round trip, ms */
  uint16_t usRxTimeInterval;   /* the session's length in whole seconds (the caller's) */
  uint16_t usRxBrRaw;          /* decoder input kbit/s over the session (the channel's) */
  uint16_t usRxBrTotal;        /* received RTP kbit/s over the session, headers included */
  uint8_t ucRxLostRate;        /* received packets missing over all reports, /255 */
  uint8_t ucRxMaxFecRate;      /* the largest protection rate received (jitter buffer) */
  uint8_t ucRxMaxFecNum;       /* the largest check-packet count received (jitter buffer) */
  uint16_t usRxJBMaxDepth;     /* the jitter buffer's largest depth, ms */
  uint16_t usRxMaxPktInterval; /* the longest gap between two received packets, ms */
  uint16_t usRxFecUnrecovered; /* protected packets that could not be rebuilt */
  uint16_t ausRxLostNum[STRU_SESSION_RECV_LOSS_KINDS]; /* loss counts by kind (jitter buffer) */
} STRU_SESSION_RECV_INFO;

#ifdef __cplusplus
}
static_assert(sizeof(STRU_SESSION_RECV_INFO) == 32, "receive summary layout");
static_assert(offsetof(STRU_SESSION_RECV_INFO, usTxMaxRTT) == 2, "receive summary layout");
static_assert(offsetof(STRU_SESSION_RECV_INFO, usRxBrTotal) == 8, "receive summary layout");
static_assert(offsetof(STRU_SESSION_RECV_INFO, ucRxLostRate) == 10, "receive summary layout");
static_assert(offsetof(STRU_SESSION_RECV_INFO, usRxJBMaxDepth) == 14, "receive summary layout");
static_assert(offsetof(STRU_SESSION_RECV_INFO, ausRxLostNum) == 20, "receive summary layout");
static_assert(sizeof(STRU_SESSION_SEND_INFO) == 16, "session summary layout");
static_assert(offsetof(STRU_SESSION_SEND_INFO, usTxBrTotal) == 6, "session summary layout");
static_assert(offsetof(STRU_SESSION_SEND_INFO, usTxTimeInterval) == 14, "session summary layout");
#endif

#endif /* LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SESSION_INFO_H */
