/*
 * A recording stand-in for the media control service (MEDIA_), used by the projection client's
 * unit tests and by the e2e library in place of the service: every MEDIA_ entry succeeds the way
 * the service would and appends one line to an in-memory journal, which the tests read back.
 *
 * Journal lines, one per call: "<entry> <key>=<value> ...", e.g.
 *   "MEDIA_Init video=1 data=1 -> 0"
 *   "MEDIA_CreateSession call=0 protocol=3 redirect=0 -> 0 id=1"
 *
 * All functions may be called from any thread.
 */
#ifndef LUMORA_TESTS_PROJECTION_MEDIA_RECORDER_H
#define LUMORA_TESTS_PROJECTION_MEDIA_RECORDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the journal, the sessions and every configured answer; the service counts as not
 * started again. */
void LumoraMediaRecorderReset(void);

/* The result the next MEDIA_Init calls return (0 by default). A non-zero result leaves the
 * service not started. */
void LumoraMediaRecorderSetInitResult(uint32_t uiResult);

/* The result the next MEDIA_SetSupportLog calls return (0 by default). */
void LumoraMediaRecorderSetSupportLogResult(uint32_t uiResult);

/* The answer of MEDIA_GetIsSupportH264HW: the flag written and the result returned. */
void LumoraMediaRecorderSetHwH264(int32_t iSupported, uint32_t uiResult);

/* The result a channel entry ("MEDIA_OpenChannel", "MEDIA_StartChannel", "MEDIA_UpdateChannel",
 * "MEDIA_StopChannel", "MEDIA_CloseChannel") returns on a known session from now on; 0 restores
 * success. */
void LumoraMediaRecorderSetEntryResult(const char *pcEntry, uint32_t uiResult);

/* "MEDIA_OpenChannel" or "MEDIA_UpdateChannel" sleeps uiMs (bounded by the caller) before it
 * answers, from now on; 0 restores an answer at once. LumoraMediaRecorderEntered counts the calls
 * of such an entry that have begun, delayed or not. */
void LumoraMediaRecorderSetEntryDelay(const char *pcEntry, uint32_t uiMs);
uint32_t LumoraMediaRecorderEntered(const char *pcEntry);

/* Number of journal lines of one entry (e.g. "MEDIA_Init"). */
uint32_t LumoraMediaRecorderCount(const char *pcEntry);

/* Number of sessions created and not yet deleted. */
uint32_t LumoraMediaRecorderLiveSessions(void);

/* Copies the whole journal (lines separated by '\n') into pcBuffer, cut to fit; returns the
 * journal's full length. */
uint32_t LumoraMediaRecorderJournal(char *pcBuffer, uint32_t uiSize);

/* The capture pull: once a channel is started the stand-in pulls a frame through the registered
 * capture function at the channel's frame rate (or the rate set here; 0 returns to the
 * channel's), releases the pulled pixel buffer as the service does, and emits for each frame
 * uiPacketsPerFrame synthetic RTP packets (12-byte header: version 2, payload type 105, marker on
 * the frame's last packet, consecutive sequence numbers from usFirstSeq, a 90 kHz timestamp, a
 * fixed SSRC; then uiPayloadLen payload bytes) through the registered packet-send function. The
 * pull stops with the channel's stop or close, the session's deletion or a reset. */
void LumoraMediaRecorderSetPullRate(uint32_t uiFps);
void LumoraMediaRecorderSetPacketPlan(uint32_t uiPacketsPerFrame, uint32_t uiPayloadLen,
                                      uint16_t usFirstSeq);
/* One pull now, on the caller's thread: the capture function's result. */
int32_t LumoraMediaRecorderPullOnce(void);
uint32_t LumoraMediaRecorderFramesPulled(void);
/* The wall-clock time (ns since the epoch) at which frame uiFrame (counting from 0) was pulled;
 * 0 for a frame not pulled (the first 100000 are kept). */
uint64_t LumoraMediaRecorderPullTime(uint32_t uiFrame);
/* Packets the packet-send function refused (non-zero result). */
uint32_t LumoraMediaRecorderSendFailures(void);
/* Packets emitted so far (the first 100000 are kept) and a copy of one of them; returns its
 * length (0 for an index not emitted). */
uint32_t LumoraMediaRecorderEmittedCount(void);
uint32_t LumoraMediaRecorderEmitted(uint32_t uiIndex, uint8_t *pucOut, uint32_t uiSize);
/* Calls the registered mouse-send / frame-move-state function; -1 when none is registered. */
int32_t LumoraMediaRecorderSendMouse(const uint8_t *pucData, uint32_t uiLength);
int32_t LumoraMediaRecorderSendMoveState(uint32_t uiState);
/* Bits of the registered functions: 1 capture, 2 packet send, 4 mouse send, 8 frame move. */
uint32_t LumoraMediaRecorderHasFunctions(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_TESTS_PROJECTION_MEDIA_RECORDER_H */
