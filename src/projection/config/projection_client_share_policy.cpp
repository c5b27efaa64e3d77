// The saved share policy "save_share_policy.xml": read (never written) when the app asks for the
// policy. The file is outside input: it is opened read-only, its size is bounded, and its values
// are range-checked before the caller may take them.
//
//   <GlobalCfgItem><SharePolicy>
//     <eShareQuaity>1</eShareQuaity>      decimal, "0x" hexadecimal or leading-0 octal; 0..2
//     <bIsShareAudio>0</bIsShareAudio>    "0" no sound, any other text sound
//   </SharePolicy></GlobalCfgItem>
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

struct FileClose {
  void operator()(FILE *p) const { (void)PLAX_Fclose(p); }
};
using UniqueFile = std::unique_ptr<FILE, FileClose>;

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
  uint32_t uiFileSize = 0;
  if (PLAX_GetFileSize(pcPath, &uiFileSize) != 0) {
    PC_LOG_ERR("PLAX_GetFileSize failed!");
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("ulFilesize:%u", uiFileSize);
  if (uiFileSize > PROJECTION_POLICY_FILE_MAX) {
    PC_LOG_ERR("policy file too large: %u", uiFileSize);
    return PROJECTION_E_FAILED;
  }
  UniqueFile file(PLAX_Fopen(pcPath, "r"));
  if (!file) {
    PC_LOG_ERR("PLAX_Fopen failed!");
    return PROJECTION_E_FAILED;
  }
  std::string strText(uiFileSize, '\0');
  const size_t uiRead = uiFileSize != 0 ? PLAX_Fread(&strText[0], 1, uiFileSize, file.get()) : 0;
  file.reset();
  if (uiRead != uiFileSize) {
    PC_LOG_ERR("policy file read %zu of %u bytes", uiRead, uiFileSize);
    return PROJECTION_E_FAILED;
  }
  // The text read is terminated already (and parsed up to its first NUL, as any text is).
  return ParsePolicyText(strText.c_str(), pstOut);
}
