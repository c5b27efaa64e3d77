// Declarations shared by the control-channel files of the projection client
// (src/projection/control/): the framing of control messages and the reassembly of received
// bytes into frames. Plain logic without I/O, used by the channel and by the tests.
//
// Outer frame: "[%02u]" of the session serial in 4 bytes, the payload length (u32 little-endian),
// the payload. Inner messages (big-endian headers): "dddd" type u16, parameter u16, length u32,
// content; "cccc" type u16, parameter u16, first value u32, second value u32 (16 bytes).
#ifndef LUMORA_PROJECTION_CONTROL_PROJECTION_CTRL_INTERNAL_H
#define LUMORA_PROJECTION_CONTROL_PROJECTION_CTRL_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/media_api.h"

#define PROJECTION_CTRL_BUF_LEN 4096u          // the largest frame the client takes in
#define PROJECTION_CTRL_FRAME_HEAD 8u          // prefix and length
#define PROJECTION_CTRL_MSG_HEAD 12u           // marker, type, parameter, length (or first value)
#define PROJECTION_CTRL_CMD_LEN 16u            // a command message is always 16 bytes
#define PROJECTION_CTRL_TRANSMIT_ID_STD 64u    // transmit-id bytes with base64 keys
#define PROJECTION_CTRL_TRANSMIT_ID_SHORT 31u  // ... without
#define PROJECTION_CTRL_TRANSMIT_ID_FIELD 65u

// One received inner message. For a data message pucBody/uiBodyLen are its content; for a
// command message the two values.
struct ProjectionClientCtrlMsg {
  uint16_t usType;
  uint16_t usParam;
  bool bCommand;
  const uint8_t *pucBody;
  uint32_t uiBodyLen;
  uint32_t uiValue1;
  uint32_t uiValue2;
};

// Called for each message of a frame, in order; returns false to stop the walk (the rest of the
// frame is dropped).
using ProjectionClientCtrlMsgFn = bool (*)(const ProjectionClientCtrlMsg &stMsg, void *pUser);

// ProjectionClientBuildCtrlFrame: one client data message in one frame: the serial's prefix, the
// length, "dddd", type, parameter, N = T + body length, the first T bytes of the zero-padded
// transmit-id field (T 64 when bStandEncrypt, else 31), the body. 0, or 18 for a null transmit
// id or a body pointer missing for its length, or a frame over PROJECTION_CTRL_BUF_LEN.
uint32_t ProjectionClientBuildCtrlFrame(
    uint32_t uiSerial, uint16_t usType, uint16_t usParam,
    const char (&acTransmitId)[PROJECTION_CTRL_TRANSMIT_ID_FIELD], uint32_t bStandEncrypt,
    const void *pBody, uint32_t uiBodyLen, std::vector<uint8_t> *pOut);

// ProjectionClientWalkCtrlPayload: hands every message of one frame's payload to pfnMsg. The
// first message's marker decides the kind of all of them. Returns 0 when the walk ended at the
// payload's end or because pfnMsg stopped it; 1 for a malformed payload (an unknown marker, a
// header cut off, a length running past the payload): the messages before it were handled.
uint32_t ProjectionClientWalkCtrlPayload(const uint8_t *pucPayload, size_t uiLen,
                                         ProjectionClientCtrlMsgFn pfnMsg, void *pUser);

// The reassembly of received bytes into frames (the receive thread only).
class ProjectionClientCtrlBuffer {
 public:
  // Appends uiLen bytes and walks every frame that is complete. Returns 0, or 1 once the stream
  // is broken (a frame announcing more than the buffer holds, a malformed
  // payload): the connection must then be closed, since no frame boundary can be trusted. A
  // frame without payload is skipped.
  uint32_t Add(const uint8_t *pucData, size_t uiLen, ProjectionClientCtrlMsgFn pfnMsg, void *pUser);
  void Reset();
  size_t Fill() const { return m_uiFill; }

 private:
  uint32_t CutFrames(ProjectionClientCtrlMsgFn pfnMsg, void *pUser);

  uint8_t m_aucBuffer[PROJECTION_CTRL_BUF_LEN] = {};
  size_t m_uiFill = 0;
};

// ---- Sharing (the client's share road and the receiver's steering messages) -------------------

// ProjectionClientShareReset: clears the share start-up flags (the receive thread's start).
void ProjectionClientShareReset(void);
// ProjectionClientShareStartUpBegin: a play request starts a new share start-up (main thread,
// before 30002 is sent): the receiver's answers are taken again.
void ProjectionClientShareStartUpBegin(void);
// ProjectionClientShareAppStopped: the app's stop of a running share (main thread, once 20006 is
// sent): the status becomes 4 unless the connection's end or the receiver's stop came first, and
// the receiver's later share answers (a late or repeated 21006, 21010, 31002) are ignored until
// the next play.
void ProjectionClientShareAppStopped(struct ProjectionClientTcpClientGlbMngr *pstTcp);
// ProjectionClientShareStartUpFailed: the play's token request could not be sent (main thread):
// the request's error notification answers the play, nothing else will.
void ProjectionClientShareStartUpFailed(void);
// ProjectionClientShareStartUpStop: a stop request (main thread). While a start-up is going on
// (status 2 or 3) it ends it: the status becomes 4, the app is told sharing stopped, the receiver
// gets 20006 if 20005 was sent, the media channel is closed, and the receiver's later answers to
// that start-up are ignored. Returns the status the stop goes on from: 4 when it ended a start-up,
// the unchanged status otherwise (nothing is then done).
uint32_t ProjectionClientShareStartUpStop(struct ProjectionClientTcpClientGlbMngr *pstTcp);
// ProjectionClientShareConnectionEnds: the connection is ending (a disconnect or a tear-down on
// the main thread, a reported loss on any thread; never called with the share state's lock held,
// which it takes). A share start-up still going on is ended with it: the receiver's later answers
// to it are ignored. A play still waiting for its outcome is told that sharing did not start when
// bTellPlay is set (a disconnect); without it (a loss or a failed attempt, whose own notification
// tells the app of the end) it gets no notification of its own.
void ProjectionClientShareConnectionEnds(bool bTellPlay);
// ProjectionClientOnShareMessage: runs the handler of a share or media message (31002, 21004,
// 21006 to 21010, 21012, 21013, 21015, 31003) on the receive thread. False for any other type.
bool ProjectionClientOnShareMessage(const ProjectionClientCtrlMsg &stMsg);
// ---- Conference requests waiting for the receiver's answer -----------------------------------
//
// Each conference control (control types 0..5, sent as 40001) waits for its 40002, the status
// query (PROJECTION_CONF_QUERY, sent as 40002) for its 40003. An answer takes the oldest waiting
// request of its kind; the end of the connection answers every request still waiting with its
// failure. So each request has exactly one outcome.
#define PROJECTION_CONF_QUERY 6u  // the status query's kind, beside the control types 0..5

// ProjectionClientConferenceAwait: a request of uiKind is about to be sent (main thread, before
// the send, so that an answer cannot come first). Returns the token that
// ProjectionClientConferenceNotSent needs.
uint32_t ProjectionClientConferenceAwait(uint32_t uiKind);
// ProjectionClientConferenceNotSent: the request of uiKind registered with uiToken could not be
// sent (the send's code uiRet). Returns uiRet, whose error notification is then the request's
// outcome; or 0 when the connection's end has answered the request already.
uint32_t ProjectionClientConferenceNotSent(uint32_t uiKind, uint32_t uiToken, uint32_t uiRet);
// ProjectionClientConferenceSetAnswered / ProjectionClientConferenceQueryAnswered: a 40002 or
// 40003 arrived on the channel of connection uiGeneration (receive thread). It answers the oldest
// waiting request of its kind and is notified (the results of ProjectionClientNotifyConference*
// Result); nothing is notified when that connection's end has answered its requests already.
// An answer for which nothing waits is notified as it stands.
uint32_t ProjectionClientConferenceSetAnswered(uint32_t uiGeneration, const void *pBody,
                                               uint32_t uiLength);
uint32_t ProjectionClientConferenceQueryAnswered(uint32_t uiGeneration, const void *pBody,
                                                 uint32_t uiLength);
// ProjectionClientConferenceConnectionEnds: connection uiGeneration is ending (a disconnect or a
// tear-down on the main thread, a reported loss on any thread): every request still waiting is
// answered with notify 0 and its error status, before the caller tells of the end; the
// receiver's later answers on that connection are not notified.
void ProjectionClientConferenceConnectionEnds(uint32_t uiGeneration);
// ProjectionClientConferenceForget: shut-down, after the notify thread has ended: requests still
// waiting can no longer be told and are dropped (logged), so that none is answered to the next
// client.
void ProjectionClientConferenceForget(void);

// ProjectionClientSendSubmitData: builds and sends the capability record (20004).
uint32_t ProjectionClientSendSubmitData(void);
// ProjectionClientSendEncParamsToTerminal: sends 20007 (report type 0 real-time, 1 policy).
void ProjectionClientSendEncParamsToTerminal(uint32_t uiReportType);
// The 500 ms real-time report timer: started each time the encoder is opened, freed with the
// control channel or the media channel.
// The free waits (bounded) for a tick still running, as the screen-size timer's does, and returns
// false when one still runs after the wait.
uint32_t ProjectionClientStartRealtimeFrameTimer(void);
bool ProjectionClientFreeRealtimeFrameTimer(void);
// The 300 ms screen-size timer (start-up to shut-down, on the timer thread): a changed screen
// while sharing updates the media channel and sends a policy report. The free waits (bounded)
// for a tick that is still running: false when one still runs after the wait, and what that tick
// reads (see ProjectionClientTcpStop) must then be kept.
uint32_t ProjectionClientStartScreenSizeTimer(void);
bool ProjectionClientFreeScreenSizeTimer(void);
// ProjectionClientPackEncParams: the 40-byte big-endian 20007 body of ten fields.
void ProjectionClientPackEncParams(const uint32_t (&auiFields)[10], uint8_t (&aucOut)[40]);

#endif  // LUMORA_PROJECTION_CONTROL_PROJECTION_CTRL_INTERNAL_H
