// Runs rtcp_craft.py, which writes RTCP packets from the RFC layouts, and reads its output. The
// script's folder is compiled in (LUMORA_TRANSPORT_TEST_DIR), so a test finds it from any working
// directory; a missing interpreter or a script that fails is an error that names its cause, never
// an empty result a test could take for "nothing to check".
#ifndef LUMORA_TESTS_ENGINE_TRANSPORT_RTCP_CRAFT_RUNNER_H
#define LUMORA_TESTS_ENGINE_TRANSPORT_RTCP_CRAFT_RUNNER_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef LUMORA_TRANSPORT_TEST_DIR
#error "LUMORA_TRANSPORT_TEST_DIR must name tests/engine/transport"
#endif

namespace rtcp_craft {

constexpr const char *kPython = "/usr/bin/python3";
constexpr size_t kMaxOutputBytes = 1u << 20;

// The script's output for the given mode ("" for the parser cases); false with *pError set when
// it could not be run or failed.
inline bool Run(const std::string &mode, std::string *pText, std::string *pError) {
  if (access(kPython, X_OK) != 0) {
    *pError = std::string(kPython) + " is missing (scripts/test installs it)";
    return false;
  }
  const std::string script = std::string(LUMORA_TRANSPORT_TEST_DIR) + "/rtcp_craft.py";
  if (access(script.c_str(), R_OK) != 0) {
    *pError = script + " is missing";
    return false;
  }
  const std::string cmd = std::string(kPython) + " '" + script + "' " + mode;
  FILE *pPipe = popen(cmd.c_str(), "r");
  if (pPipe == nullptr) {
    *pError = "could not start: " + cmd;
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pPipe)) > 0 && text.size() < kMaxOutputBytes)
    text.append(buf, n);
  const int iStatus = pclose(pPipe);
  if (iStatus != 0 || text.empty()) {
    *pError = cmd + " failed (status " + std::to_string(iStatus) + ", " +
              std::to_string(text.size()) + " bytes of output)";
    return false;
  }
  *pText = text;
  return true;
}

inline std::vector<uint8_t> FromHex(const std::string &hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Lines of "name<TAB>hex" as a map; *pError set (and an empty map) when the script failed.
inline std::map<std::string, std::vector<uint8_t>> NamedPackets(const std::string &mode,
                                                                std::string *pError) {
  std::map<std::string, std::vector<uint8_t>> out;
  std::string text;
  if (!Run(mode, &text, pError)) return out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t uiTab = line.find('\t');
    if (uiTab == std::string::npos) continue;
    out[line.substr(0, uiTab)] = FromHex(line.substr(uiTab + 1));
  }
  if (out.empty()) *pError = "rtcp_craft.py " + mode + " gave no packets";
  return out;
}

}  // namespace rtcp_craft

#endif  // LUMORA_TESTS_ENGINE_TRANSPORT_RTCP_CRAFT_RUNNER_H
