// The saved share policy "save_share_policy.xml": read (never written) when the app asks for the
// policy. The file is outside input: it is opened read-only, its size is bounded, and its values
// are range-checked before the caller may take them.
//
//   <GlobalCfgItem><SharePolicy>
//     <eShareQuaity>1</eShareQuaity>      decimal, "0x" hexadecimal or leading-0 octal; 0..2
//     <bIsShareAudio>0</bIsShareAudio>    "0" no sound, any other text sound
//   </SharePolicy></GlobalCfgItem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "common/common_api.h"
#include "projection/projection_internal.h"

namespace {

constexpr uint32_t kMaxQuality = 2;

struct XmlDocFree {
  void operator()(JEV_XML_NODE_S *p) const { JEV_XML_FreeDoc(p); }
};
using UniqueXmlDoc = std::unique_ptr<JEV_XML_NODE_S, XmlDocFree>;

// An open descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int iFd) : m_iFd(iFd) {}
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd() { Reset(); }
  explicit operator bool() const { return m_iFd >= 0; }
  int Get() const { return m_iFd; }
  void Reset() {
    if (m_iFd >= 0) (void)close(m_iFd);
    m_iFd = -1;
  }

 private:
  int m_iFd;
};

uint32_t ProjectionClientReadSharePolicyCfg(const JEV_XML_NODE_S *pstRoot,
                                            ProjectionClientSharePolicyFile *pstOut) {
  ProjectionClientSharePolicyFile stPolicy{};
  const char *pcValue = nullptr;
  if (ProjectionClientXmlGetNoteValueByUrl(pstRoot, "GlobalCfgItem.SharePolicy.eShareQuaity",
                                           &pcValue) == PROJECTION_E_OK) {
    int32_t iQuality = -1;
    if (PLAX_StrToInt32(pcValue, &iQuality) != 0 || iQuality < 0 ||
        static_cast<uint32_t>(iQuality) > kMaxQuality) {
      PC_LOG_ERR("eShareQuaity out of range");
      return PROJECTION_E_FAILED;
    }
    stPolicy.bHasQuality = 1;
    stPolicy.eShareQuaity = static_cast<uint32_t>(iQuality);
    PC_LOG_INFO(" eShareQuaity:%u", stPolicy.eShareQuaity);
  }
  pcValue = nullptr;
  const uint32_t uiRet = ProjectionClientXmlGetNoteValueByUrl(
      pstRoot, "GlobalCfgItem.SharePolicy.bIsShareAudio", &pcValue);
  if (uiRet != PROJECTION_E_OK)
    return uiRet == PROJECTION_E_XML_NO_VALUE ? uiRet : PROJECTION_E_FAILED;
  stPolicy.bIsShareAudio = PLAX_StrCmp(pcValue, "0") == 0 ? 0u : 1u;
  PC_LOG_INFO("bIsShareAudio:%u", stPolicy.bIsShareAudio);
  *pstOut = stPolicy;
  return PROJECTION_E_OK;
}

// Parses a terminated policy text and takes its values.
uint32_t ParsePolicyText(const char *pcText, ProjectionClientSharePolicyFile *pstOut) {
  JEV_XML_NODE_S *pstDoc = nullptr;
  const uint32_t uiRet = JEV_XML_Parse(pcText, &pstDoc);
  if (uiRet != JEV_XML_OK) {
    PC_LOG_ERR("JEV_XML_Parse failed!");
    return uiRet;
  }
  UniqueXmlDoc doc(pstDoc);
  const uint32_t uiReadRet = ProjectionClientReadSharePolicyCfg(doc.get(), pstOut);
  if (uiReadRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientReadSharePolicyCfg failed!");
  return uiReadRet;
}

}  // namespace

uint32_t ProjectionClientXmlGetNoteValueByUrl(const tagJEV_XML_NODE_S *pstRoot, const char *pcUrl,
                                              const char **ppcValue) {
  if (pstRoot == nullptr || pcUrl == nullptr || ppcValue == nullptr) {
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  JEV_XML_NODE_S *pstNode = nullptr;
  uint32_t uiRet = JEV_XML_GetNodeByUrl(pstRoot, pcUrl, &pstNode);
  if (uiRet != JEV_XML_OK) {
    PC_LOG_WARN("JEV_XML_GetNodeByUrl failed uiRet:%u, url:%s", uiRet, pcUrl);
    return uiRet;
  }
  const char *pcValue = nullptr;
  uiRet = JEV_XML_GetNodeValue(pstNode, nullptr, nullptr, nullptr, &pcValue);
  if (uiRet != JEV_XML_OK) {
    PC_LOG_ERR("JEV_XML_GetNodeValue failure uiRet:%u, url:%s", uiRet, pcUrl);
    return uiRet;
  }
  if (pcValue == nullptr) return PROJECTION_E_XML_NO_VALUE;
  *ppcValue = pcValue;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientParseSharePolicy(const char *pcText, size_t uiLen,
                                          ProjectionClientSharePolicyFile *pstOut) {
  if (pcText == nullptr || pstOut == nullptr || uiLen > PROJECTION_POLICY_FILE_MAX) {
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  // The parser reads a terminated text; the bytes are copied behind a bound.
  const std::string strText(pcText, strnlen(pcText, uiLen));
  return ParsePolicyText(strText.c_str(), pstOut);
}

uint32_t ProjectionClientReadXmlfile(const char *pcPath, ProjectionClientSharePolicyFile *pstOut) {
  if (pcPath == nullptr || pstOut == nullptr || pcPath[0] != '/') {
    PC_LOG_ERR("PROJECTION_E_ERROR_PARAM_ERROR!");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  // Opened without following a link and without blocking: a FIFO or device placed under the
  // file's name must not stall the caller. What is checked is the descriptor actually opened.
  UniqueFd fd(open(pcPath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    PC_LOG_ERR("PLAX_Fopen failed!");
    return PROJECTION_E_FAILED;
  }
  struct stat stInfo {};
  if (fstat(fd.Get(), &stInfo) != 0 || !S_ISREG(stInfo.st_mode)) {
    PC_LOG_ERR("policy file is not a regular file");
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("ulFilesize:%lld", static_cast<long long>(stInfo.st_size));
  if (stInfo.st_size < 0 || static_cast<uint64_t>(stInfo.st_size) > PROJECTION_POLICY_FILE_MAX) {
    PC_LOG_ERR("policy file too large: %lld", static_cast<long long>(stInfo.st_size));
    return PROJECTION_E_FAILED;
  }
  const size_t uiFileSize = static_cast<size_t>(stInfo.st_size);
  std::string strText(uiFileSize, '\0');
  size_t uiRead = 0;
  while (uiRead < uiFileSize) {
    const ssize_t iGot = read(fd.Get(), &strText[uiRead], uiFileSize - uiRead);
    if (iGot < 0 && errno == EINTR) continue;
    if (iGot <= 0) break;
    uiRead += static_cast<size_t>(iGot);
  }
  fd.Reset();
  if (uiRead != uiFileSize) {
    PC_LOG_ERR("policy file read %zu of %zu bytes", uiRead, uiFileSize);
    return PROJECTION_E_FAILED;
  }
  // The text read is terminated already (and parsed up to its first NUL, as any text is).
  return ParsePolicyText(strText.c_str(), pstOut);
}
