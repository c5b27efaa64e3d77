// Small whole-file helpers of the SDK layer: bounded reads and atomic replacement.
#ifndef LUMORA_SDK_SDK_FILE_H
#define LUMORA_SDK_SDK_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora {
namespace sdk {

// Reads the regular file at path (a symbolic link is refused) into *pOut. kSdkErrIo when it
// cannot be opened or read, kSdkErrFull when it is larger than uiMaxBytes; *pOut is written only
// on success.
int ReadSmallFile(const std::string &path, size_t uiMaxBytes, std::vector<uint8_t> *pOut);

// Replaces (or creates) the file at path with the bytes: a temporary file beside it (mode 0600),
// flushed, then renamed over it, so that a reader sees the old or the new content, never a mix.
// kSdkErrIo on failure (the old file is left as it was).
int WriteFileAtomically(const std::string &path, const void *pData, size_t uiLength);

// True when the bytes are well-formed UTF-8.
bool IsUtf8(const std::vector<uint8_t> &bytes);

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_SDK_FILE_H
