// Helpers shared by the SDK layer's tests: temporary folders, whole files, child processes,
// ffmpeg as an independent reference, and picture comparison.
#ifndef LUMORA_TESTS_SDK_SDK_TEST_UTIL_H
#define LUMORA_TESTS_SDK_SDK_TEST_UTIL_H

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace sdktest {

// A fresh folder under the temporary directory, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    const char *pszBase = std::getenv("TMPDIR");
    std::string tmpl = std::string(pszBase != nullptr ? pszBase : "/tmp") + "/lumora-sdk-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) m_path = buf.data();
  }
  ~TempDir() {
    if (!m_path.empty()) {
      const std::string cmd = "rm -rf '" + m_path + "'";
      (void)std::system(cmd.c_str());
    }
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return m_path; }
  std::string File(const std::string &name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline bool HaveProgram(const char *pszPath) {
  return access(pszPath, X_OK) == 0;
}

// Runs the program with the arguments and waits at most iTimeoutMs (then kills it). Returns
// the exit status word of waitpid, or -1 when it could not be started or had to be killed.
inline int RunProcess(const std::vector<std::string> &args, int iTimeoutMs) {
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
  while (true) {
    int iStatus = 0;
    const pid_t done = waitpid(pid, &iStatus, WNOHANG);
    if (done == pid) return iStatus;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &iStatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A child process started now and waited for later (bounded).
class Child {
 public:
  explicit Child(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~Child() {
    if (m_pid > 0 && !m_bReaped) {
      kill(m_pid, SIGKILL);
      int iStatus = 0;
      waitpid(m_pid, &iStatus, 0);
    }
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  bool Started() const { return m_pid > 0; }
  // True once the child has ended (its status word in *piStatus).
  bool Poll(int *piStatus) {
    if (m_pid <= 0 || m_bReaped) return true;
    const pid_t done = waitpid(m_pid, piStatus, WNOHANG);
    if (done == m_pid || done < 0) m_bReaped = true;
    return m_bReaped;
  }
  // Waits at most iTimeoutMs; kills the child on time-out. Returns the status word or -1.
  int Wait(int iTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    int iStatus = 0;
    while (!Poll(&iStatus)) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &iStatus, 0);
        m_bReaped = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return iStatus;
  }

 private:
  pid_t m_pid = -1;
  bool m_bReaped = false;
};

inline std::string SourceDir() {
  const char *pszDir = std::getenv("LUMORA_SOURCE_DIR");
  return pszDir != nullptr ? pszDir : ".";
}

constexpr const char *kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char *kPython = "/usr/bin/python3";

// ffmpeg's conversion of a raw picture file: -f rawvideo in, -f rawvideo out.
inline bool FfmpegConvert(const std::string &inPath, const char *pszInFormat, int iWidth,
                          int iHeight, const std::string &filter, const char *pszOutFormat,
                          const std::string &outPath) {
  std::vector<std::string> args = {
      kFfmpeg,    "-v",
      "error",    "-y",
      "-f",       "rawvideo",
      "-pix_fmt", pszInFormat,
      "-s",       std::to_string(iWidth) + "x" + std::to_string(iHeight),
      "-i",       inPath};
  if (!filter.empty()) {
    args.push_back("-vf");
    args.push_back(filter);
  }
  for (const char *a : {"-f", "rawvideo", "-pix_fmt"})
    args.push_back(a);
  args.push_back(pszOutFormat);
  args.push_back(outPath);
  const int iStatus = RunProcess(args, 60000);
  return iStatus != -1 && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}

// Peak signal-to-noise ratio of two equally long 8-bit sample runs; 99 for identical runs.
inline double Psnr(const uint8_t *pA, const uint8_t *pB, size_t uiLen) {
  double dSum = 0;
  for (size_t i = 0; i < uiLen; ++i) {
    const double d = static_cast<double>(pA[i]) - static_cast<double>(pB[i]);
    dSum += d * d;
  }
  if (dSum == 0 || uiLen == 0) return 99.0;
  const double dMse = dSum / static_cast<double>(uiLen);
  return 10.0 * std::log10(255.0 * 255.0 / dMse);
}

}  // namespace sdktest

#endif  // LUMORA_TESTS_SDK_SDK_TEST_UTIL_H
