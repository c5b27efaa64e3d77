// A recording double of the client's media session for tests that drive the share road: every
// call is recorded by name, each can be made to fail, and the values it hands back are fixed.
#ifndef LUMORA_TESTS_PROJECTION_MEDIA_SESSION_DOUBLE_H
#define LUMORA_TESTS_PROJECTION_MEDIA_SESSION_DOUBLE_H

#include <cstdint>
#include <string>
#include <vector>

#ifdef __cplusplus
extern "C" {
#endif
#define LUMORA_DOUBLE_EXPORT __attribute__((visibility("default")))
// Clears the record and every scripted failure.
LUMORA_DOUBLE_EXPORT void LumoraMediaSessionReset(void);
// Makes the named call return uiResult from now on (0 restores success).
LUMORA_DOUBLE_EXPORT void LumoraMediaSessionFail(const char *pcName, uint32_t uiResult);
// How often the named call was made since the last reset.
LUMORA_DOUBLE_EXPORT uint32_t LumoraMediaSessionCount(const char *pcName);
#ifdef __cplusplus
}
#endif

// The recorded call names, in order.
std::vector<std::string> LumoraMediaSessionCalls(void);

// The fixed values: the local capability record starts with bandwidth 2048 and frame rate 30;
// the policy parameters are 1280x720 at 15 frames per second.
#define LUMORA_DOUBLE_SESSION_ID 77u

#endif  // LUMORA_TESTS_PROJECTION_MEDIA_SESSION_DOUBLE_H
