/*
 * Shared user defaults: a stand-in for the platform's user-defaults suites.
 *
 * A suite is a small key/value store that the app and its broadcast extension both open by
 * name (the App Group identifier). Here a suite is one file in the group's container
 * ("shims/app_group.h"): <container>/Library/Preferences/<suite>.defaults, mode 0600. Every
 * change reads the file, changes one entry and replaces the file atomically (a temporary file,
 * flushed, then renamed over it), under an advisory lock on "<file>.lock", so a reader in
 * another process sees either the old or the new store, never a half-written one.
 *
 * Values are integers or texts. A text is read back as an integer when it holds a decimal
 * number; an integer is read back as a text in decimal. Keys are at most
 * LUMORA_DEFAULTS_MAX_KEY bytes and texts at most LUMORA_DEFAULTS_MAX_VALUE bytes; a file larger
 * than LUMORA_DEFAULTS_MAX_FILE is refused. Lines of the file that cannot be read are skipped.
 * Every function may be called from any thread.
 */
#ifndef LUMORA_SHIMS_USER_DEFAULTS_H
#define LUMORA_SHIMS_USER_DEFAULTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMORA_DEFAULTS_MAX_KEY 1024u
#define LUMORA_DEFAULTS_MAX_VALUE 65536u
#define LUMORA_DEFAULTS_MAX_FILE (1024u * 1024u)

/*
 * UserDefaultsSetInteger / UserDefaultsSetString: store a value under the key (replacing any
 * earlier one). Return 0; EINVAL for a null or empty key, a key or text over its limit, or a
 * suite name that is not a plain name; EFBIG when the store would outgrow its limit; or the
 * error of the container (see AppGroupContainerPath) or of the file system.
 */
int UserDefaultsSetInteger(const char *pszSuite, const char *pszKey, int64_t llValue);
int UserDefaultsSetString(const char *pszSuite, const char *pszKey, const char *pszValue);

/* UserDefaultsRemove: removes the key; 0 also when it was absent; errors as above. */
int UserDefaultsRemove(const char *pszSuite, const char *pszKey);

/* UserDefaultsGetInteger: 0 and *pllValue; ENOENT when the key (or the file) is absent; EINVAL
 * for bad arguments or a text value that is not a decimal number; other errors as above. */
int UserDefaultsGetInteger(const char *pszSuite, const char *pszKey, int64_t *pllValue);

/* UserDefaultsGetString: 0 and the text with its terminator in pszOut; ENOENT when absent;
 * ERANGE when it does not fit uiSize (pszOut untouched); other errors as above. */
int UserDefaultsGetString(const char *pszSuite, const char *pszKey, char *pszOut, size_t uiSize);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_USER_DEFAULTS_H */
