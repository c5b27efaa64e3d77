// Readers of the replies the client gets over HTTPS: the receiver's session, password and
// authorisation replies (JSON objects), and the lookup service's reply ("key=value" pairs
// separated by '&', matched by whole key).
//
// A receiver may send its fields at the top level or nest them in an object (for example
// {"success":1,"data":{"auth":1,...}}): each key is taken where it first stands in the text, at
// any depth of the parsed object. A key text inside a string value is never a field, since the
// text is parsed and only object keys are matched. A key that stands twice in one object keeps
// its first value, as it would for a reader that searches the text from its start.
//
// Text values go into fixed fields with room for their terminator; a value that is empty, holds
// a NUL or does not fit counts as absent (and, where the field is required, fails the reply).
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/common_api.h"
#include "projection/https/projection_https_internal.h"

namespace {

// Keys keep the order in which they stand in the text, so that "first" means first in the text.
using Json = nlohmann::ordered_json;

// Builds the parsed document from the parser's events; a key repeated in one object keeps its
// first value (the later ones are skipped whole).
class FirstKeyBuilder : public nlohmann::json_sax<Json> {
 public:
  Json TakeRoot() { return std::move(m_stRoot); }

  bool null() override { return Put(Json(nullptr), false); }
  bool boolean(bool bValue) override { return Put(Json(bValue), false); }
  bool number_integer(number_integer_t lValue) override { return Put(Json(lValue), false); }
  bool number_unsigned(number_unsigned_t ulValue) override { return Put(Json(ulValue), false); }
  bool number_float(number_float_t dValue, const string_t &) override {
    return Put(Json(dValue), false);
  }
  bool string(string_t &strValue) override {
    // A repeated key's text is dropped; it may be a secret, so it is zeroed first.
    if (m_uiSkipDepth != 0 || m_bSkipNext) ProjectionClientWipe(&strValue[0], strValue.size());
    return Put(Json(std::move(strValue)), false);
  }
  bool binary(binary_t &) override { return false; }  // not produced by the text parser
  bool start_object(std::size_t) override { return Put(Json::object(), true); }
  bool start_array(std::size_t) override { return Put(Json::array(), true); }
  bool end_object() override { return End(); }
  bool end_array() override { return End(); }
  bool key(string_t &strKey) override {
    if (m_uiSkipDepth != 0) return true;
    if (m_vecOpen.back()->contains(strKey)) {
      m_bSkipNext = true;
    } else {
      m_strKey = std::move(strKey);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

 private:
  bool Put(Json &&stValue, bool bContainer) {
    if (m_uiSkipDepth != 0 || m_bSkipNext) {  // inside, or the start of, a repeated key's value
      m_bSkipNext = false;
      if (bContainer) ++m_uiSkipDepth;
      return true;
    }
    Json *pstSlot = nullptr;
    if (m_vecOpen.empty()) {
      m_stRoot = std::move(stValue);
      pstSlot = &m_stRoot;
    } else if (m_vecOpen.back()->is_array()) {
      m_vecOpen.back()->push_back(std::move(stValue));
      pstSlot = &m_vecOpen.back()->back();
    } else {
      pstSlot = &(*m_vecOpen.back())[m_strKey];
      *pstSlot = std::move(stValue);
    }
    // Only the open containers are pointed at; adding to one moves none of them.
    if (bContainer) m_vecOpen.push_back(pstSlot);
    return true;
  }
  bool End() {
    if (m_uiSkipDepth != 0) {
      --m_uiSkipDepth;
      return true;
    }
    m_vecOpen.pop_back();
    return true;
  }

  Json m_stRoot;
  std::vector<Json *> m_vecOpen;
  std::string m_strKey;
  size_t m_uiSkipDepth = 0;
  bool m_bSkipNext = false;
};

void WipeTexts(Json *pstDoc);

// Parses a whole text as one JSON object; a discarded value (not an object) on any error. What
// was parsed of a text that is refused is zeroed before it is freed (it may hold a key).
Json ParseObject(const char *pcText, size_t uiLen) {
  FirstKeyBuilder stBuilder;
  try {
    if (Json::sax_parse(pcText, pcText + uiLen, &stBuilder)) {
      Json stDoc = stBuilder.TakeRoot();
      if (stDoc.is_object()) return stDoc;
      WipeTexts(&stDoc);
    }
  } catch (...) {  // the parser's allocations; nothing else throws with exceptions off
  }
  Json stPartial = stBuilder.TakeRoot();
  WipeTexts(&stPartial);
  return Json(Json::value_t::discarded);
}

// Visits every member and element below stObj in text order (a member before what its value
// holds), until pfnVisit returns true; the node it stopped at, or null. pstKey is null for an
// array's element. Walks with its own stack, so that a deeply nested reply cannot exhaust the
// thread's.
template <class Visit>
const Json *Walk(const Json &stObj, Visit pfnVisit) {
  std::vector<std::pair<const Json *, Json::const_iterator>> vecStack;
  if (stObj.is_structured()) vecStack.emplace_back(&stObj, stObj.cbegin());
  while (!vecStack.empty()) {
    auto &stTop = vecStack.back();
    if (stTop.second == stTop.first->cend()) {
      vecStack.pop_back();
      continue;
    }
    const Json::const_iterator it = stTop.second++;
    const std::string *pstrKey = stTop.first->is_object() ? &it.key() : nullptr;
    if (pfnVisit(pstrKey, *it)) return &*it;
    if (it->is_structured()) vecStack.emplace_back(&*it, it->cbegin());
  }
  return nullptr;
}

// The value of the first pcKey in text order at any depth below stObj; null when there is none.
const Json *FindKey(const Json &stObj, const char *pcKey) {
  return Walk(stObj, [pcKey](const std::string *pstrKey, const Json &) {
    return pstrKey != nullptr && *pstrKey == pcKey;
  });
}

// Zeroes every text value of a document this file owns (the document itself when it is one).
void WipeTexts(Json *pstDoc) {
  if (pstDoc->is_string()) {
    std::string &strText = pstDoc->get_ref<std::string &>();
    ProjectionClientWipe(&strText[0], strText.size());
    return;
  }
  (void)Walk(*pstDoc, [](const std::string *, const Json &stValue) {
    if (stValue.is_string()) {
      std::string &strText = const_cast<Json &>(stValue).get_ref<std::string &>();
      ProjectionClientWipe(&strText[0], strText.size());
    }
    return false;
  });
}

// An unsigned 32-bit number: a JSON integer, or a text of decimal digits (some receivers quote
// their numbers). False for anything else.
bool ReadU32(const Json &stObj, const char *pcKey, uint32_t *puiOut) {
  const Json *it = FindKey(stObj, pcKey);
  if (it == nullptr) return false;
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
  const Json *it = FindKey(stObj, "success");
  if (it == nullptr) return false;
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
  const Json *it = FindKey(stObj, pcKey);
  if (it == nullptr || !it->is_string()) return false;
  return CopyText(it->get_ref<const std::string &>(), pcOut, uiCapacity);
}

// The "id" of a nested {"id": n, ...} object under pcKey.
bool ReadNestedId(const Json &stObj, const char *pcKey, uint32_t *puiOut) {
  const Json *it = FindKey(stObj, pcKey);
  if (it == nullptr || !it->is_object()) return false;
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
  return Walk(stObj, [pcOut, uiCapacity](const std::string *, const Json &stValue) {
           if (!stValue.is_string()) return false;
           const std::string &strInner = stValue.get_ref<const std::string &>();
           const Json stInner = ParseObject(strInner.data(), strInner.size());
           return !stInner.is_discarded() && ReadText(stInner, "sitename", pcOut, uiCapacity);
         }) != nullptr;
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
  const Json *it = FindKey(stDoc, "params");
  if (it != nullptr && it->is_array() && !it->empty()) {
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
  if (stDoc.is_discarded()) return PROJECTION_E_OK;
  if (!ReadU32(stDoc, "auth", &pstOut->uiAuth)) {
    WipeTexts(&stDoc);
    return PROJECTION_E_OK;
  }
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
  // The parsed document held the key and IV texts too, at whatever depth they stood.
  WipeTexts(&stDoc);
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
