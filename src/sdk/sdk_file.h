// The text check of the files the SDK layer reads (whole-file reads and atomic replacement are
// in "shims/whole_file.h").
#ifndef LUMORA_SDK_SDK_FILE_H
#define LUMORA_SDK_SDK_FILE_H

#include <string>

namespace lumora {
namespace sdk {

// True when the bytes are well-formed UTF-8.
bool IsUtf8(const std::string &bytes);

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_SDK_FILE_H
