// The send-session summary of the engine's C interface: one record per finished encoder session,
// filled by the C interface (marker, channel, encoding frame rate and rate, duration) and by the
// channel's RTP/RTCP module (the RTP figures). Plain C layout; the C interface includes it.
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

#ifdef __cplusplus
}
static_assert(sizeof(STRU_SESSION_SEND_INFO) == 16, "session summary layout");
static_assert(offsetof(STRU_SESSION_SEND_INFO, usTxBrTotal) == 6, "session summary layout");
static_assert(offsetof(STRU_SESSION_SEND_INFO, usTxTimeInterval) == 14, "session summary layout");
#endif

#endif /* LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SESSION_INFO_H */
