// Test support for the HTTP client: a temporary directory with a test CA and certificates made
// by the openssl command, loopback servers (tests/http/http_test_server.py) started and stopped
// by pid, and a recorder of session states with bounded waits.
#ifndef LUMORA_TESTS_HTTP_HTTP_TEST_SUPPORT_H
#define LUMORA_TESTS_HTTP_HTTP_TEST_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/jev_http.h"

extern char **environ;

namespace http_test {

inline std::string SourceDir() {
  const char *pcDir = std::getenv("LUMORA_SOURCE_DIR");
  return pcDir != nullptr ? pcDir : ".";
}

// Runs a shell command of the test's own making; true when it exits with 0.
inline bool Run(const std::string &command) {
  const int iRc = std::system((command + " >/dev/null 2>&1").c_str());
  return iRc == 0;
}

class TempDir {
 public:
  TempDir() {
    char acTemplate[] = "/tmp/lumora_http_XXXXXX";
    const char *pcDir = mkdtemp(acTemplate);
    m_path = pcDir != nullptr ? pcDir : "";
  }
  ~TempDir() {
    if (!m_path.empty()) Run("rm -rf '" + m_path + "'");
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return m_path; }
  std::string File(const std::string &name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A CA with two server certificates, one for the address 127.0.0.1 and one for the name
// lookup.test, a second unrelated CA, and a self-signed certificate; EC P-256 keys. Each CA sits
// alone in a directory of its own.
struct Certificates {
  explicit Certificates(const TempDir &dir) : root(dir.Path()) {
    bOk = Run("mkdir -p '" + root + "/ca' '" + root + "/wrongca' '" + root + "/empty'") &&
          Run("openssl req -x509 " + kEc + " -keyout '" + root + "/ca.key' -out '" + root +
              "/ca/ca.pem' -subj '/CN=Lumora Test CA' -addext basicConstraints=critical,CA:TRUE" +
              " -addext keyUsage=critical,keyCertSign,cRLSign") &&
          Issue("server", "127.0.0.1", "IP:127.0.0.1") &&
          Issue("lookup", "lookup.test", "DNS:lookup.test") &&
          Run("openssl req -x509 " + kEc + " -keyout '" + root + "/wrong.key' -out '" + root +
              "/wrongca/wrong.PEM' -subj '/CN=Unrelated CA'") &&
          Run("openssl req -x509 " + kEc + " -keyout '" + root + "/self.key' -out '" + root +
              "/self.pem' -subj '/CN=127.0.0.1' -addext subjectAltName=IP:127.0.0.1");
  }
  std::string CaDir() const { return root + "/ca"; }
  std::string WrongCaDir() const { return root + "/wrongca"; }
  std::string ServerCert() const { return root + "/server.pem"; }
  std::string ServerKey() const { return root + "/server.key"; }
  std::string LookupCert() const { return root + "/lookup.pem"; }
  std::string LookupKey() const { return root + "/lookup.key"; }
  std::string SelfCert() const { return root + "/self.pem"; }
  std::string SelfKey() const { return root + "/self.key"; }

  std::string root;
  bool bOk = false;

 private:
  const std::string kEc = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";

  // A server certificate <name>.pem (key <name>.key) of the test CA.
  bool Issue(const std::string &name, const std::string &cn, const std::string &san) {
    const std::string base = root + "/" + name;
    // The subshell keeps Run's own redirection from replacing the file's.
    return Run("openssl req " + kEc + " -keyout '" + base + ".key' -out '" + base +
               ".csr' -subj '/CN=" + cn + "'") &&
           Run("(printf 'subjectAltName=" + san +
               "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > '" + base +
               ".ext')") &&
           Run("openssl x509 -req -in '" + base + ".csr' -CA '" + root + "/ca/ca.pem' -CAkey '" +
               root + "/ca.key' -CAcreateserial -days 2 -out '" + base + ".pem' -extfile '" + base +
               ".ext'") &&
           Run("openssl x509 -in '" + base + ".pem' -noout -ext subjectAltName | grep -q '" +
               san.substr(san.find(':') + 1) + "'");
  }
};

// One run of tests/http/http_test_server.py; stopped by its pid.
class TestServer {
 public:
  TestServer() = default;
  ~TestServer() { StopServer(); }
  TestServer(const TestServer &) = delete;
  TestServer &operator=(const TestServer &) = delete;

  // Starts the server with extra arguments and waits (at most 20 s) for its port.
  bool StartServer(const std::vector<std::string> &args) {
    // stdout carries the port; stdin stays open while this object lives, and the server ends
    // when it closes, also when the test process dies.
    int aiPipe[2];
    int aiLife[2];
    if (pipe2(aiPipe, O_CLOEXEC) != 0) return false;
    if (pipe2(aiLife, O_CLOEXEC) != 0) {
      close(aiPipe[0]);
      close(aiPipe[1]);
      return false;
    }
    m_iLifeFd = aiLife[1];
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     SourceDir() + "/tests/http/http_test_server.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> raw;
    for (auto &arg : argv)
      raw.push_back(arg.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aiPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, aiLife[0], STDIN_FILENO);
    const int iRc = posix_spawn(&m_pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aiPipe[1]);
    close(aiLife[0]);
    if (iRc != 0) {
      close(aiPipe[0]);
      m_pid = -1;
      return false;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      struct pollfd stFd = {aiPipe[0], POLLIN, 0};
      if (poll(&stFd, 1, 100) <= 0) continue;
      char acBuf[64];
      const ssize_t n = read(aiPipe[0], acBuf, sizeof(acBuf));
      if (n <= 0) break;
      line.append(acBuf, static_cast<size_t>(n));
    }
    close(aiPipe[0]);
    if (std::sscanf(line.c_str(), "PORT %d", &m_iPort) != 1) {
      StopServer();
      return false;
    }
    return true;
  }

  void StopServer() {
    if (m_iLifeFd >= 0) close(m_iLifeFd);
    m_iLifeFd = -1;
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int iStatus = 0;
    waitpid(m_pid, &iStatus, 0);
    m_pid = -1;
  }

  int Port() const { return m_iPort; }
  std::string Url(const std::string &scheme, const std::string &path) const {
    return scheme + "://127.0.0.1:" + std::to_string(m_iPort) + path;
  }

 private:
  pid_t m_pid = -1;
  int m_iPort = 0;
  int m_iLifeFd = -1;
};

// The openssl command's TLS 1.2 test server (s_server) for one connection on an ephemeral port
// of 127.0.0.1, with commands written to its standard input (for example "R" to ask the client
// for a new handshake). Its output goes to the file outFile. Stopped by its pid.
class OpensslServer {
 public:
  OpensslServer(const std::string &cert, const std::string &key, const std::string &outFile) {
    int aiIn[2];
    if (pipe2(aiIn, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {
        "/usr/bin/openssl", "s_server",    "-tls1_2",  "-cert", cert, "-key", key,
        "-accept",          "127.0.0.1:0", "-naccept", "1"};
    std::vector<char *> raw;
    for (auto &arg : argv)
      raw.push_back(arg.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, aiIn[0], STDIN_FILENO);
    const int iRc = posix_spawn(&m_pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aiIn[0]);
    m_iIn = aiIn[1];
    if (iRc != 0) {
      m_pid = -1;
      return;
    }
    // A line "ACCEPT 127.0.0.1:<port>" once it listens; at most 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_iPort == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      FILE *pFile = std::fopen(outFile.c_str(), "r");
      if (pFile == nullptr) continue;
      char acLine[256];
      while (std::fgets(acLine, sizeof(acLine), pFile) != nullptr) {
        int iPort = 0;
        if (std::sscanf(acLine, "ACCEPT 127.0.0.1:%d", &iPort) == 1) m_iPort = iPort;
      }
      std::fclose(pFile);
    }
  }
  ~OpensslServer() {
    if (m_iIn >= 0) close(m_iIn);
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int iStatus = 0;
    waitpid(m_pid, &iStatus, 0);
  }
  OpensslServer(const OpensslServer &) = delete;
  OpensslServer &operator=(const OpensslServer &) = delete;

  int Port() const { return m_iPort; }
  bool Command(const std::string &line) {
    const std::string text = line + "\n";
    return m_iIn >= 0 &&
           write(m_iIn, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  pid_t m_pid = -1;
  int m_iIn = -1;
  int m_iPort = 0;
};

// A TCP listener on an ephemeral port of 127.0.0.1; Port() is 0 when it could not be set up.
class LoopbackListener {
 public:
  explicit LoopbackListener(int iBacklog) {
    m_iFd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uiLen = sizeof(stAddr);
    if (m_iFd < 0 || bind(m_iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0 ||
        listen(m_iFd, iBacklog) != 0 ||
        getsockname(m_iFd, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) != 0)
      return;
    m_iPort = ntohs(stAddr.sin_port);
  }
  ~LoopbackListener() {
    if (m_iFd >= 0) close(m_iFd);
  }
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;
  int Fd() const { return m_iFd; }
  int Port() const { return m_iPort; }

 private:
  int m_iFd = -1;
  int m_iPort = 0;
};

// A listener that never accepts: connects complete in its backlog, and no byte is ever
// answered.
class SilentListener : public LoopbackListener {
 public:
  SilentListener() : LoopbackListener(8) {}
};

// A TCP listener on 127.0.0.1 that accepts one connection and then sends the start of a TLS
// record announcing 16 KiB, followed by one byte every 100 ms: a handshake that never ends but
// never goes quiet either. Runs for at most 60 s.
class TricklingPeer {
 public:
  TricklingPeer() : m_listener(1), m_thread([this] { Run(); }) {}
  ~TricklingPeer() {
    m_bStop = true;
    m_thread.join();
  }
  TricklingPeer(const TricklingPeer &) = delete;
  TricklingPeer &operator=(const TricklingPeer &) = delete;
  int Port() const { return m_listener.Port(); }

 private:
  void Run() {
    int iConn = -1;
    for (int i = 0; i < 600 && !m_bStop; ++i) {  // 100 ms steps, 60 s at most
      if (iConn < 0) {
        struct pollfd stFd = {m_listener.Fd(), POLLIN, 0};
        if (poll(&stFd, 1, 100) == 1) {
          iConn = accept(m_listener.Fd(), nullptr, nullptr);
          const unsigned char aucRecord[] = {0x16, 0x03, 0x03, 0x40, 0x00};
          if (iConn >= 0) (void)!send(iConn, aucRecord, sizeof(aucRecord), MSG_NOSIGNAL);
        }
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const unsigned char ucByte = 0;
      if (send(iConn, &ucByte, 1, MSG_NOSIGNAL) != 1) break;
    }
    if (iConn >= 0) close(iConn);
  }

  LoopbackListener m_listener;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

// Records the states a session reports, for bounded waits from the test thread.
class StateRecorder {
 public:
  static void Callback(uint32_t uiHandle, void *pvUser, JEV_HTTP_E_CLTSTATE enState) {
    static_cast<StateRecorder *>(pvUser)->Add(uiHandle, static_cast<int>(enState));
  }

  void Add(uint32_t uiHandle, int iState) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_states.push_back(iState);
    }
    if (m_onState) m_onState(uiHandle, iState);
  }

  // Waits until the state has been seen uiCount times; at most iTimeoutMs.
  bool WaitFor(int iState, size_t uiCount = 1, int iTimeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Count(iState) >= uiCount) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Count(iState) >= uiCount;
  }

  size_t Count(int iState) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t uiCount = 0;
    for (int i : m_states)
      uiCount += i == iState ? 1 : 0;
    return uiCount;
  }

  std::vector<int> States() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_states.clear();
  }

  // Runs on the select thread, inside the callback, after the state has been recorded. Set it
  // before the session is created.
  std::function<void(uint32_t, int)> m_onState;

 private:
  std::mutex m_mutex;
  std::vector<int> m_states;
};

}  // namespace http_test

#endif  // LUMORA_TESTS_HTTP_HTTP_TEST_SUPPORT_H
