// Whole-file reads and atomic replacement: the stand-in for the platform's "contents of file"
// and "write to file atomically" calls, shared by the user-defaults store and the SDK layer.
// The two functions may be called from any thread; they return 0 or the system's error number.
#ifndef LUMORA_SHIMS_WHOLE_FILE_H
#define LUMORA_SHIMS_WHOLE_FILE_H

#include <cstddef>
#include <string>

namespace lumora {
namespace shims {

// Owns a file descriptor and closes it at the end of its scope (a negative one is none).
class UniqueFd {
 public:
  explicit UniqueFd(int iFd) : m_iFd(iFd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int Get() const { return m_iFd; }

 private:
  int m_iFd;
};

// Reads the regular file at path (a symbolic link is refused) into *pOut. Returns 0; EINVAL
// when it is not a regular file; EFBIG when it is larger than uiMaxBytes; ENOMEM; or the error
// of opening or reading it. A file that shrinks while being read gives what is there. *pOut is
// written only on success.
int ReadWholeFile(const std::string &path, size_t uiMaxBytes, std::string *pOut);

// Replaces (or creates) the file at path with the bytes: a temporary file beside it (mode 0600),
// flushed, then renamed over it, so that a reader sees the old or the new content, never a mix.
// Returns 0; EINVAL for null data with a length; ENOMEM; or the error of the file system (the
// temporary file is removed and the old file is left as it was).
int ReplaceFileAtomically(const std::string &path, const void *pData, size_t uiLength);

}  // namespace shims
}  // namespace lumora

#endif  // LUMORA_SHIMS_WHOLE_FILE_H
