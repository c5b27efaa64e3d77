#include "shims/user_defaults.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "shims/app_group.h"
#include "shims/whole_file.h"

// File layout: one entry a line, "<type> <key> <value>\n", type 'i' (decimal integer) or 's'
// (text). Key and text are escaped: '\\' -> "\\\\", ' ' -> "\\s", '\n' -> "\\n", '\r' -> "\\r",
// so that neither holds a separator.

using lumora::shims::ReadWholeFile;
using lumora::shims::ReplaceFileAtomically;
using lumora::shims::UniqueFd;

namespace {

struct Entry {
  bool bInteger = false;
  int64_t llValue = 0;
  std::string text;
};
using Store = std::map<std::string, Entry>;

std::string Escape(const std::string &in) {
  std::string out;
  for (char c : in) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ' ':
        out += "\\s";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool Unescape(const std::string &in, std::string *pOut) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (i + 1 >= in.size()) return false;
    switch (in[++i]) {
      case '\\':
        out += '\\';
        break;
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  *pOut = out;
  return true;
}

// A whole decimal number (optional sign) that fits 64 bits.
bool ParseDecimal(const std::string &text, int64_t *pOut) {
  if (text.empty() || text.size() > 20) return false;
  errno = 0;
  char *pEnd = nullptr;
  const long long v = std::strtoll(text.c_str(), &pEnd, 10);
  if (errno != 0 || pEnd != text.c_str() + text.size()) return false;
  if (!(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
  *pOut = v;
  return true;
}

void ParseStore(const std::string &content, Store *pStore) {
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();  // a last line without its line feed
    const std::string line = content.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() < 4 || (line[0] != 'i' && line[0] != 's') || line[1] != ' ') continue;
    const size_t sep = line.find(' ', 2);
    if (sep == std::string::npos) continue;
    std::string key;
    Entry entry;
    if (!Unescape(line.substr(2, sep - 2), &key) || key.empty()) continue;
    const std::string value = line.substr(sep + 1);
    if (line[0] == 'i') {
      if (!ParseDecimal(value, &entry.llValue)) continue;
      entry.bInteger = true;
    } else if (!Unescape(value, &entry.text)) {
      continue;
    }
    (*pStore)[key] = entry;
  }
}

std::string FormatStore(const Store &store) {
  std::string out;
  for (const auto &kv : store) {
    if (kv.second.bInteger) {
      out += "i " + Escape(kv.first) + " " + std::to_string(kv.second.llValue) + "\n";
    } else {
      out += "s " + Escape(kv.first) + " " + Escape(kv.second.text) + "\n";
    }
  }
  return out;
}

// The folder of the suite's file, created when missing.
int SuiteFolder(const char *pszSuite, std::string *pOut) {
  char acContainer[LUMORA_SHIM_PATH_MAX];
  const int iErr = AppGroupContainerPath(pszSuite, acContainer, sizeof(acContainer));
  if (iErr != 0) return iErr;
  std::string dir = std::string(acContainer) + "/Library";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  dir += "/Preferences";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  *pOut = dir;
  return 0;
}

int LoadStore(const std::string &path, Store *pStore) {
  std::string content;
  const int iErr = ReadWholeFile(path, LUMORA_DEFAULTS_MAX_FILE, &content);
  if (iErr != 0) return iErr;
  ParseStore(content, pStore);
  return 0;
}

// Replaces the file with the store: temporary file, flush, rename, flush of the folder.
int SaveStore(const std::string &dir, const std::string &path, const Store &store) {
  const std::string content = FormatStore(store);
  if (content.size() > LUMORA_DEFAULTS_MAX_FILE) return EFBIG;
  const int iErr = ReplaceFileAtomically(path, content.data(), content.size());
  if (iErr != 0) return iErr;
  UniqueFd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Get() >= 0) (void)fsync(dirFd.Get());
  return 0;
}

bool ValidKey(const char *pszKey) {
  return pszKey != nullptr && pszKey[0] != '\0' && std::strlen(pszKey) <= LUMORA_DEFAULTS_MAX_KEY;
}

// Runs one read-modify-write of the suite under its lock file. pfnChange returns 0 to save.
template <class Change>
int Modify(const char *pszSuite, const char *pszKey, Change change) {
  if (!ValidKey(pszKey)) return EINVAL;
  try {
    std::string dir;
    int iErr = SuiteFolder(pszSuite, &dir);
    if (iErr != 0) return iErr;
    const std::string path = dir + "/" + pszSuite + ".defaults";
    UniqueFd lockFd(
        open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lockFd.Get() < 0) return errno;
    while (flock(lockFd.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    Store store;
    iErr = LoadStore(path, &store);
    if (iErr != 0 && iErr != ENOENT) return iErr;
    change(&store);
    return SaveStore(dir, path, store);  // the lock goes with lockFd
  } catch (...) {
    return ENOMEM;
  }
}

int Lookup(const char *pszSuite, const char *pszKey, Entry *pOut) {
  if (!ValidKey(pszKey)) return EINVAL;
  try {
    std::string dir;
    const int iErr = SuiteFolder(pszSuite, &dir);
    if (iErr != 0) return iErr;
    Store store;
    const int iLoad = LoadStore(dir + "/" + pszSuite + ".defaults", &store);
    if (iLoad != 0) return iLoad;
    const auto it = store.find(pszKey);
    if (it == store.end()) return ENOENT;
    *pOut = it->second;
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

}  // namespace

extern "C" {

int UserDefaultsSetInteger(const char *pszSuite, const char *pszKey, int64_t llValue) {
  return Modify(pszSuite, pszKey, [&](Store *pStore) {
    Entry entry;
    entry.bInteger = true;
    entry.llValue = llValue;
    (*pStore)[pszKey] = entry;
  });
}

int UserDefaultsSetString(const char *pszSuite, const char *pszKey, const char *pszValue) {
  if (pszValue == nullptr || std::strlen(pszValue) > LUMORA_DEFAULTS_MAX_VALUE) return EINVAL;
  return Modify(pszSuite, pszKey, [&](Store *pStore) {
    Entry entry;
    entry.text = pszValue;
    (*pStore)[pszKey] = entry;
  });
}

int UserDefaultsRemove(const char *pszSuite, const char *pszKey) {
  return Modify(pszSuite, pszKey, [&](Store *pStore) { pStore->erase(pszKey); });
}

int UserDefaultsGetInteger(const char *pszSuite, const char *pszKey, int64_t *pllValue) {
  if (pllValue == nullptr) return EINVAL;
  Entry entry;
  const int iErr = Lookup(pszSuite, pszKey, &entry);
  if (iErr != 0) return iErr;
  if (entry.bInteger) {
    *pllValue = entry.llValue;
    return 0;
  }
  return ParseDecimal(entry.text, pllValue) ? 0 : EINVAL;
}

int UserDefaultsGetString(const char *pszSuite, const char *pszKey, char *pszOut, size_t uiSize) {
  if (pszOut == nullptr) return EINVAL;
  Entry entry;
  const int iErr = Lookup(pszSuite, pszKey, &entry);
  if (iErr != 0) return iErr;
  try {
    const std::string text = entry.bInteger ? std::to_string(entry.llValue) : entry.text;
    if (text.size() >= uiSize) return ERANGE;
    std::memcpy(pszOut, text.c_str(), text.size() + 1);
  } catch (...) {
    return ENOMEM;
  }
  return 0;
}

}  // extern "C"
