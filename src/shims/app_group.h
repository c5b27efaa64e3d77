/*
 * App Group container and sandbox folders: a stand-in for the platform's file manager.
 *
 * On the device the app and its broadcast extension share the container of an App Group
 * identifier, and each process has a documents folder of its own. Here both are directories
 * taken from settings:
 *   - the container root: AppGroupSetContainerRoot(), or the environment variable
 *     "LUMORA_APP_GROUP_ROOT" when never set; the container of group G is <root>/G;
 *   - the documents folder: SandboxSetDocumentsDirectory(), or "LUMORA_DOCUMENTS_DIR".
 * Folders are created on first use with mode 0700 (the owner only). Settings may be changed
 * from any thread.
 */
#ifndef LUMORA_SHIMS_APP_GROUP_H
#define LUMORA_SHIMS_APP_GROUP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest path these functions hand out, terminator included. */
#define LUMORA_SHIM_PATH_MAX 1024u

/* AppGroupSetContainerRoot: sets the directory under which group containers live; null or ""
 * returns to the environment variable. Returns 0, or EINVAL for a relative path or one too long.
 */
int AppGroupSetContainerRoot(const char *pszDir);

/*
 * AppGroupContainerPath: writes the container folder of the group (no trailing '/') into
 * pszOut and creates it when missing. Returns 0; EINVAL for a null argument or a group
 * identifier that is not one plain name (empty, ".", "..", a '/' or a control character, longer
 * than 255); ENOENT when no root is set; ERANGE when the path does not fit uiSize; or the
 * system's error of creating the folder. pszOut is written only on success.
 */
int AppGroupContainerPath(const char *pszGroupId, char *pszOut, size_t uiSize);

/* SandboxSetDocumentsDirectory: sets the documents folder; null or "" returns to the
 * environment variable. Returns 0 or EINVAL as above. */
int SandboxSetDocumentsDirectory(const char *pszDir);

/* SandboxDocumentsDirectory: writes the documents folder (created when missing). Returns 0,
 * EINVAL, ENOENT (not set), ERANGE or the system's error, as above. */
int SandboxDocumentsDirectory(char *pszOut, size_t uiSize);

/* AppGroupIsPlainName: 1 when the text can name one folder inside another (see above). */
int AppGroupIsPlainName(const char *pszName);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_APP_GROUP_H */
