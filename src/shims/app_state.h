/*
 * Application state: a stand-in for the platform's shared application object.
 *
 * The state is a setting (for tests and for the Linux build): 0 active, 1 inactive,
 * 2 background; until set it reads as active. Any thread may set or read it.
 */
#ifndef LUMORA_SHIMS_APP_STATE_H
#define LUMORA_SHIMS_APP_STATE_H

#ifdef __cplusplus
extern "C" {
#endif

#define UI_APPLICATION_STATE_ACTIVE 0
#define UI_APPLICATION_STATE_INACTIVE 1
#define UI_APPLICATION_STATE_BACKGROUND 2

/* UIApplicationSetState: sets the state; EINVAL for a value other than 0, 1 or 2, else 0. */
int UIApplicationSetState(int iState);
/* UIApplicationGetState: the current state. */
int UIApplicationGetState(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_APP_STATE_H */
