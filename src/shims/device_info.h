/*
 * Device information: a stand-in for the platform's device, screen and task queries.
 *
 * The values are settings (for tests and for the Linux build); until set they read as an iPhone
 * with a 375 x 667 point screen running system 17.0. The memory footprint is measured for real
 * (the resident size of this process). Every function may be called from any thread.
 */
#ifndef LUMORA_SHIMS_DEVICE_INFO_H
#define LUMORA_SHIMS_DEVICE_INFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* UIDeviceSetModel: sets the model text ("iPhone", "iPad", ...); EINVAL for null or a text of
 * 64 bytes or more. UIDeviceGetModel: copies it with its terminator; ERANGE when it does not
 * fit (pszOut untouched), EINVAL for null. Both return 0 on success. */
int UIDeviceSetModel(const char *pszModel);
int UIDeviceGetModel(char *pszOut, size_t uiSize);

/* UIDeviceSetIsPad / UIDeviceIsPad: the interface idiom, 1 for a tablet, 0 for a phone. */
void UIDeviceSetIsPad(int bIsPad);
int UIDeviceIsPad(void);

/* UIDeviceSetSystemVersion / UIDeviceGetSystemVersion: the system version, major.minor.
 * Get writes both outputs (EINVAL for a null one) and returns 0. */
void UIDeviceSetSystemVersion(int iMajor, int iMinor);
int UIDeviceGetSystemVersion(int *piMajor, int *piMinor);
/* UIDeviceSystemVersionAtLeast: 1 when the system version is major.minor or later. */
int UIDeviceSystemVersionAtLeast(int iMajor, int iMinor);

/* UIScreenSetMainBounds / UIScreenGetMainBounds: the main screen's size in points. Set refuses
 * sizes that are not finite and above 0 (EINVAL); Get writes both outputs (EINVAL for null). */
int UIScreenSetMainBounds(double dWidth, double dHeight);
int UIScreenGetMainBounds(double *pdWidth, double *pdHeight);

/* TaskPhysicalFootprint: the process's resident memory in bytes. Returns 0, EINVAL for null, or
 * the system's error number when the figure cannot be read (*pullBytes untouched). */
int TaskPhysicalFootprint(uint64_t *pullBytes);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_DEVICE_INFO_H */
