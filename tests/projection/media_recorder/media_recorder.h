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

/* Number of journal lines of one entry (e.g. "MEDIA_Init"). */
uint32_t LumoraMediaRecorderCount(const char *pcEntry);

/* Number of sessions created and not yet deleted. */
uint32_t LumoraMediaRecorderLiveSessions(void);

/* Copies the whole journal (lines separated by '\n') into pcBuffer, cut to fit; returns the
 * journal's full length. */
uint32_t LumoraMediaRecorderJournal(char *pcBuffer, uint32_t uiSize);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_TESTS_PROJECTION_MEDIA_RECORDER_H */
