// Readers of the replies the client gets over HTTPS: the receiver's session, password and
// authorisation replies (JSON objects, read by a JSON parser at their top level, so that a key
// text inside another value is never taken for a field), and the lookup service's reply
// ("key=value" pairs separated by '&', matched by whole key).
//
// Text values go into fixed fields with room for their terminator; a value that is empty, holds
// a NUL or does not fit counts as absent (and, where the field is required, fails the reply).
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "common/common_api.h"
#include "projection/https/projection_https_internal.h"

namespace {

using Json = nlohmann::json;

// Parses a whole text as one JSON object; a discarded value (not an object) on any error.
Json ParseObject(const char *pcText, size_t uiLen) {
  try {
    Json stDoc = Json::parse(pcText, pcText + uiLen, nullptr, false);
    if (stDoc.is_object()) return stDoc;
  } catch (...) {  // the parser's allocations; nothing else throws with exceptions off
  }
  return Json(Json::value_t::discarded);
}

// An unsigned 32-bit number: a JSON integer, or a text of decimal digits (some receivers quote
// their numbers). False for anything else.
bool ReadU32(const Json &stObj, const char *pcKey, uint32_t *puiOut) {
  const auto it = stObj.find(pcKey);
  if (it == stObj.end()) return false;
  if (it->is_number_unsigned()) {
    const uint64_t ulValue = it->get<uint64_t>();
    if (ulValue > UINT32_MAX) return false;
    *puiOut = static_cast<uint32_t>(ulValue);
    return true;
  }
  if (it->is_number_integer()) return false;  // negative
  if (!it->is_string()) return false;
  const std::string &strText = it->get_ref<const std::string &>();
  if (strText.empty() || strText.size() > 10) return false;
  uint64_t ulValue = 0;
  for (const char c : strText) {
    if (c < '0' || c > '9') return false;
    ulValue = ulValue * 10 + static_cast<uint64_t>(c - '0');
  }
  if (ulValue > UINT32_MAX) return false;
  *puiOut = static_cast<uint32_t>(ulValue);
  return true;
}

// "success": a number or a boolean; 0/false is a refusal.
bool ReadSuccess(const Json &stObj, int64_t *plOut) {
  const auto it = stObj.find("success");
  if (it == stObj.end()) return false;
  if (it->is_boolean()) {
    *plOut = it->get<bool>() ? 1 : 0;
    return true;
  }
  if (!it->is_number_integer()) return false;
  *plOut = it->get<int64_t>();
  return true;
}

bool CopyText(const std::string &strValue, char *pcOut, size_t uiCapacity) {
  if (strValue.empty() || strValue.size() >= uiCapacity) return false;
  if (memchr(strValue.data(), '\0', strValue.size()) != nullptr) return false;
  return memcpy_s(pcOut, uiCapacity, strValue.c_str(), strValue.size() + 1) == PLAX_EOK;
}

bool ReadText(const Json &stObj, const char *pcKey, char *pcOut, size_t uiCapacity) {
  const auto it = stObj.find(pcKey);
  if (it == stObj.end() || !it->is_string()) return false;
  return CopyText(it->get_ref<const std::string &>(), pcOut, uiCapacity);
}

// The "id" of a nested {"id": n, ...} object under pcKey.
bool ReadNestedId(const Json &stObj, const char *pcKey, uint32_t *puiOut) {
  const auto it = stObj.find(pcKey);
  if (it == stObj.end() || !it->is_object()) return false;
  return ReadU32(*it, "id", puiOut);
}

// The site name: a receiver that names its "version" sends it as "sitenameBase64" (base64) or
// "sitename"; an older one sends it inside a text value that is itself a JSON object.
bool ReadSiteName(const Json &stObj, char *pcOut, size_t uiCapacity) {
  char acVersion[128] = {};
  if (ReadText(stObj, "version", acVersion, sizeof(acVersion))) {
    char acEncoded[768] = {};
    if (ReadText(stObj, "sitenameBase64", acEncoded, sizeof(acEncoded))) {
      uint8_t *pucName = nullptr;
      const uint32_t uiLen =
          JEV_BASE64Decode(acEncoded, static_cast<uint32_t>(strlen(acEncoded)), &pucName);
      bool bOk = false;
      if (uiLen != 0) {
        bOk = CopyText(std::string(reinterpret_cast<const char *>(pucName), uiLen), pcOut,
                       uiCapacity);
        ProjectionClientWipe(pucName, uiLen);
      }
      JEV_BASE64Free(&pucName);
      return bOk;
    }
    return ReadText(stObj, "sitename", pcOut, uiCapacity);
  }
  for (const auto &stItem : stObj.items()) {
    if (!stItem.value().is_string()) continue;
    const std::string &strInner = stItem.value().get_ref<const std::string &>();
    const Json stInner = ParseObject(strInner.data(), strInner.size());
    if (!stInner.is_discarded() && ReadText(stInner, "sitename", pcOut, uiCapacity)) return true;
  }
  return false;
}

}  // namespace

uint32_t ProjectionClientReadSessionReply(const char *pcText, size_t uiLen,
                                          ProjectionClientSessionReply *pstOut) {
  if (pcText == nullptr || pstOut == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  *pstOut = ProjectionClientSessionReply{};
  pstOut->uiSupportRemote = 1;
  const Json stDoc = ParseObject(pcText, uiLen);
  int64_t lSuccess = 0;
  if (stDoc.is_discarded() || !ReadSuccess(stDoc, &lSuccess)) {
    PC_LOG_ERR("so not have succ!");
    return PROJECTION_E_OK;
  }
  uint32_t uiId = 0;
  if (lSuccess == 0 && ReadNestedId(stDoc, "exception", &uiId)) {
    switch (uiId) {
      case 0:
        PC_LOG_ERR("web deny");
        pstOut->uiHandshakeCode = PROJECTION_HS_WEB_DENY;
        return PROJECTION_E_OK;
      case 1:
        PC_LOG_ERR("WEB_SEVER_EXCEPTION_UPGRADING");
        pstOut->uiHandshakeCode = PROJECTION_HS_UPGRADING;
        return PROJECTION_E_OK;
      case 4:
        PC_LOG_ERR("terminal is busy");
        pstOut->uiHandshakeCode = PROJECTION_HS_BUSY;
        return PROJECTION_E_OK;
      case 14:
        PC_LOG_ERR("client is locked");
        pstOut->uiHandshakeCode = PROJECTION_HS_LOCKED;
        return PROJECTION_E_OK;
      default:
        break;
    }
  }
  if (ReadNestedId(stDoc, "error", &uiId)) pstOut->uiHandshakeCode = uiId;
  if (lSuccess == 0) {
    PC_LOG_ERR("nStatus(%d) value fail!", 0);
    return PROJECTION_E_OK;
  }
  pstOut->bHasSiteName =
      ReadSiteName(stDoc, pstOut->acSiteName, sizeof(pstOut->acSiteName)) ? 1u : 0u;
  (void)ReadU32(stDoc, "useStandEncrypt", &pstOut->uiUseStandEncrypt);
  (void)ReadU32(stDoc, "supportRemote", &pstOut->uiSupportRemote);
  (void)ReadU32(stDoc, "Server-Feature", &pstOut->uiServerFeature);
  (void)ReadU32(stDoc, "AES-MODE", &pstOut->uiAesMode);
  if (!ReadText(stDoc, "sessionID", pstOut->acSessionId, sizeof(pstOut->acSessionId))) {
    PC_LOG_ERR("Get Ssd fail");
    pstOut->uiHandshakeCode = PROJECTION_HS_FIELD_MISSING;
    return PROJECTION_E_OK;
  }
  pstOut->uiHandshakeCode = 0;
  pstOut->bGood = 1;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientReadPasswordReply(const char *pcText, size_t uiLen,
                                           ProjectionClientPasswordReply *pstOut) {
  if (pcText == nullptr || pstOut == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  *pstOut = ProjectionClientPasswordReply{};
  pstOut->uiRetryCount = PROJECTION_RETRY_ABSENT;
  const Json stDoc = ParseObject(pcText, uiLen);
  int64_t lSuccess = 0;
  if (stDoc.is_discarded() || !ReadSuccess(stDoc, &lSuccess)) {
    PC_LOG_ERR("get succ field fail!");
    return PROJECTION_E_OK;
  }
  if (lSuccess != 0) {
    pstOut->bGood = 1;
    return PROJECTION_E_OK;
  }
  if (!ReadNestedId(stDoc, "error", &pstOut->uiErrorId) &&
      !ReadNestedId(stDoc, "exception", &pstOut->uiErrorId)) {
    PC_LOG_ERR("response fail, but not error or exception");
  }
  // A refused password names the attempts left as the first element of "params".
  const auto it = stDoc.find("params");
  if (it != stDoc.end() && it->is_array() && !it->empty()) {
    const Json stFirst = Json::object({{"n", (*it)[0]}});
    if (ReadU32(stFirst, "n", &pstOut->uiRetryCount))
      PC_LOG_INFO("params:%u", pstOut->uiRetryCount);
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientReadAuthReply(const char *pcText, size_t uiLen,
                                       ProjectionClientAuthReply *pstOut) {
  if (pcText == nullptr || pstOut == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  *pstOut = ProjectionClientAuthReply{};
  pstOut->uiRetryCount = PROJECTION_RETRY_ABSENT;
  Json stDoc = ParseObject(pcText, uiLen);
  if (stDoc.is_discarded() || !ReadU32(stDoc, "auth", &pstOut->uiAuth)) return PROJECTION_E_OK;
  pstOut->bDecided = 1;
  uint32_t uiBad = 0;
  if (!ReadU32(stDoc, "reason", &pstOut->uiReason)) uiBad |= PROJECTION_AUTH_REASON;
  (void)ReadU32(stDoc, "retrycount", &pstOut->uiRetryCount);
  if (!ReadText(stDoc, "transmitID", pstOut->acTransmitId, sizeof(pstOut->acTransmitId))) {
    uiBad |= PROJECTION_AUTH_TRANSMIT_ID;
  }
  if (!ReadText(stDoc, "controlID", pstOut->acControlId, sizeof(pstOut->acControlId))) {
    uiBad |= PROJECTION_AUTH_CONTROL_ID;
  }
  if (!ReadText(stDoc, "key", pstOut->acKey, sizeof(pstOut->acKey))) uiBad |= PROJECTION_AUTH_KEY;
  if (!ReadText(stDoc, "IV", pstOut->acIv, sizeof(pstOut->acIv))) uiBad |= PROJECTION_AUTH_IV;
  if (!ReadU32(stDoc, "serial", &pstOut->uiSerial)) uiBad |= PROJECTION_AUTH_SERIAL;
  if (!ReadText(stDoc, "newSessionID", pstOut->acNewSessionId, sizeof(pstOut->acNewSessionId))) {
    uiBad |= PROJECTION_AUTH_NEW_SESSION_ID;
  }
  pstOut->uiBadFields = uiBad;
  // The parsed document held the key and IV texts too.
  for (const char *pcKey : {"key", "IV"}) {
    auto it = stDoc.find(pcKey);
    if (it != stDoc.end() && it->is_string()) {
      std::string &strValue = it->get_ref<std::string &>();
      ProjectionClientWipe(&strValue[0], strValue.size());
    }
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientDecodeSessionKeys(const char *pcKeyText, const char *pcIvText,
                                           uint32_t bStandEncrypt,
                                           uint8_t (&aucKey)[PROJECTION_KEY_LEN],
                                           uint8_t (&aucIv)[PROJECTION_IV_LEN]) {
  if (pcKeyText == nullptr || pcIvText == nullptr) return PROJECTION_E_FAILED;
  const size_t uiKeyLen = strnlen(pcKeyText, PROJECTION_KEY_TEXT_LEN);
  const size_t uiIvLen = strnlen(pcIvText, PROJECTION_IV_TEXT_LEN);
  if (bStandEncrypt != 1) {
    if (uiKeyLen < PROJECTION_KEY_LEN || uiIvLen < PROJECTION_IV_LEN) return PROJECTION_E_FAILED;
    (void)memcpy_s(aucKey, sizeof(aucKey), pcKeyText, PROJECTION_KEY_LEN);
    (void)memcpy_s(aucIv, sizeof(aucIv), pcIvText, PROJECTION_IV_LEN);
    return PROJECTION_E_OK;
  }
  uint8_t *pucKey = nullptr;
  uint8_t *pucIv = nullptr;
  const uint32_t uiKeyBytes = JEV_BASE64Decode(pcKeyText, static_cast<uint32_t>(uiKeyLen), &pucKey);
  const uint32_t uiIvBytes = JEV_BASE64Decode(pcIvText, static_cast<uint32_t>(uiIvLen), &pucIv);
  const bool bOk = uiKeyBytes == PROJECTION_KEY_LEN && uiIvBytes == PROJECTION_IV_LEN;
  if (bOk) {
    (void)memcpy_s(aucKey, sizeof(aucKey), pucKey, PROJECTION_KEY_LEN);
    (void)memcpy_s(aucIv, sizeof(aucIv), pucIv, PROJECTION_IV_LEN);
  }
  ProjectionClientWipe(pucKey, uiKeyBytes);
  ProjectionClientWipe(pucIv, uiIvBytes);
  JEV_BASE64Free(&pucKey);
  JEV_BASE64Free(&pucIv);
  return bOk ? PROJECTION_E_OK : PROJECTION_E_FAILED;
}

uint32_t ProjectionClientReadLookupReply(const char *pcText, size_t uiLen,
                                         LumoraDiscoverResult *pstResult) {
  if (pcText == nullptr || pstResult == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  *pstResult = LumoraDiscoverResult{};
  pstResult->addressNum = 1;
  // The text ends at its first NUL.
  const char *pcEnd = static_cast<const char *>(memchr(pcText, '\0', uiLen));
  const size_t uiTextLen = pcEnd != nullptr ? static_cast<size_t>(pcEnd - pcText) : uiLen;
  bool bSeenAddr = false;
  bool bSeenKey = false;
  bool bSeenCode = false;
  uint32_t uiRet = PROJECTION_E_OK;
  size_t uiPos = 0;
  while (uiPos <= uiTextLen) {  // each round consumes at least one character or ends
    const char *pcPair = pcText + uiPos;
    const char *pcAmp = static_cast<const char *>(memchr(pcPair, '&', uiTextLen - uiPos));
    const size_t uiPairLen =
        pcAmp != nullptr ? static_cast<size_t>(pcAmp - pcPair) : uiTextLen - uiPos;
    uiPos += uiPairLen + 1;
    const char *pcEq = static_cast<const char *>(memchr(pcPair, '=', uiPairLen));
    if (pcEq == nullptr) continue;
    const std::string strKey(pcPair, static_cast<size_t>(pcEq - pcPair));
    std::string strValue(pcEq + 1, uiPairLen - strKey.size() - 1);
    if (strKey == "IPAddress" && !bSeenAddr) {
      bSeenAddr = true;
      if (!CopyText(strValue, pstResult->address[0], sizeof(pstResult->address[0]))) {
        PC_LOG_ERR("data assign fail!");
        uiRet = PROJECTION_E_FAILED;
      }
    } else if (strKey == "tmpKey" && !bSeenKey) {
      bSeenKey = true;
      if (strValue.empty()) {
        PC_LOG_INFO("acTemp null");
        continue;
      }
      uint8_t *pucPassword = nullptr;
      const uint32_t uiPwLen =
          strValue.size() < PROJECTION_IV_TEXT_LEN
              ? JEV_BASE64Decode(strValue.data(), static_cast<uint32_t>(strValue.size()),
                                 &pucPassword)
              : 0;
      if (uiPwLen == 0 || uiPwLen >= sizeof(pstResult->password) ||
          memchr(pucPassword, '\0', uiPwLen) != nullptr ||
          memcpy_s(pstResult->password, sizeof(pstResult->password), pucPassword, uiPwLen) !=
              PLAX_EOK) {
        PC_LOG_ERR("sscanf_s pcTemp fail!");
        ProjectionClientWipe(pstResult->password, sizeof(pstResult->password));
        uiRet = PROJECTION_E_FAILED;
      }
      ProjectionClientWipe(pucPassword, uiPwLen);
      JEV_BASE64Free(&pucPassword);
      ProjectionClientWipe(&strValue[0], strValue.size());
    } else if (strKey == "resultCode" && !bSeenCode) {
      bSeenCode = true;
      const Json stCode = Json::object({{"n", strValue}});
      if (!ReadU32(stCode, "n", &pstResult->uiResultCode)) {
        PC_LOG_ERR("data assign fail!");
        uiRet = PROJECTION_E_FAILED;
      } else {
        PC_LOG_INFO("uiResultCode:[%u]", pstResult->uiResultCode);
      }
    }
  }
  if (!bSeenAddr) PC_LOG_WARN("IPAddress null");
  if (!bSeenKey) PC_LOG_WARN("tmpKey null");
  if (!bSeenCode) PC_LOG_WARN("resultCode null");
  return uiRet;
}

uint32_t ApHash(const uint8_t *pucData, uint32_t uiLength) {
  uint32_t uiHash = 0;
  for (uint32_t i = 0; pucData != nullptr && i < uiLength; ++i) {
    const uint32_t c = pucData[i];
    if ((i & 1u) == 0) {
      uiHash ^= (uiHash << 7) ^ c ^ (uiHash >> 3);
    } else {
      uiHash ^= ~((uiHash << 11) ^ c ^ (uiHash >> 5));
    }
  }
  return uiHash & 0x7FFFFFFFu;
}
