// Projection codes: the search handler (interface message 0) and the local decoding of the
// 8-digit and 8-letter forms into candidate receiver addresses and the connection password.
//
//   8 digits:  N (decimal) carries the receiver's last three octets in its low 24 bits and a
//              password of 3 binary digits in N >> 24; the first octet is each local address's.
//   8 letters: V = base-26 number of the letters ('A' = 0), 64-bit; the low 32 bits are the
//              receiver's address, bits 32..37 a password of 6 binary digits.
// Codes of 6 characters are refused as malformed: their mapping to an address is not known.
#include <cstring>

#include "projection/projection_internal.h"

namespace {

constexpr uint32_t kEightCodeLen = 8;
constexpr uint32_t kSixCodeLen = 6;
constexpr uint32_t kDigitPasswordWidth = 3;
constexpr uint32_t kAlphaPasswordWidth = 6;
constexpr uint32_t kAlphaBase = 26;

bool AllIn(const char *pcCode, uint32_t uiLen, char cFirst, char cLast) {
  for (uint32_t i = 0; i < uiLen; ++i) {
    if (pcCode[i] < cFirst || pcCode[i] > cLast) return false;
  }
  return true;
}

// The first octet of a dotted address text (the text up to its first '.').
bool FirstOctet(const char *pcAddress, char *pcOut, size_t uiSize) {
  const size_t uiLen = strnlen(pcAddress, PROJECTION_IP_TEXT_LEN);
  const char *pcDot = static_cast<const char *>(memchr(pcAddress, '.', uiLen));
  if (pcDot == nullptr) return false;
  return strncpy_s(pcOut, uiSize, pcAddress, static_cast<size_t>(pcDot - pcAddress)) == PLAX_EOK;
}

}  // namespace

char *LongIp2StringIp(uint32_t uiAddress, char *pcText, uint32_t uiSize) {
  if (pcText == nullptr || uiSize == 0) return pcText;
  if (sprintf_s(pcText, uiSize, "%u.%u.%u.%u", uiAddress & 0xFFu, (uiAddress >> 8) & 0xFFu,
                (uiAddress >> 16) & 0xFFu, (uiAddress >> 24) & 0xFFu) < 0) {
    pcText[0] = '\0';
  }
  return pcText;
}

uint32_t ProjectionCodePasswordText(uint64_t ulValue, uint32_t uiWidth, char *pcOut,
                                    uint32_t uiSize) {
  if (pcOut == nullptr || uiSize == 0) return PROJECTION_E_ERROR_PARAM_ERROR;
  uint32_t uiDigits = 0;
  for (uint64_t ulRest = ulValue; ulRest != 0; ulRest >>= 1)
    ++uiDigits;
  if (uiDigits < uiWidth) uiDigits = uiWidth;
  if (uiDigits >= uiSize) {
    pcOut[0] = '\0';
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  for (uint32_t i = 0; i < uiDigits; ++i) {
    const uint32_t uiBit = uiDigits - 1 - i;
    pcOut[i] = (uiBit < 64 && ((ulValue >> uiBit) & 1u) != 0) ? '1' : '0';
  }
  pcOut[uiDigits] = '\0';
  return PROJECTION_E_OK;
}

uint32_t ProjectionCodeDecodeEightDigit(const char *pcCode,
                                        const char (*paacLocalIps)[PROJECTION_IP_TEXT_LEN],
                                        uint32_t uiLocalNum, LumoraDiscoverResult *pstResult) {
  if (pcCode == nullptr || pstResult == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  if (strnlen(pcCode, kEightCodeLen + 1) != kEightCodeLen ||
      !AllIn(pcCode, kEightCodeLen, '0', '9')) {
    return PROJECTION_E_CODE_MALFORMED;
  }
  *pstResult = LumoraDiscoverResult{};
  uint32_t uiCode = 0;
  for (uint32_t i = 0; i < kEightCodeLen; ++i) {
    uiCode = uiCode * 10u + static_cast<uint32_t>(pcCode[i] - '0');
  }
  // ".a.b.c" of the receiver's address: the text of N << 8 from its first '.' on.
  char acShifted[PROJECTION_IP_TEXT_LEN] = {};
  (void)LongIp2StringIp(uiCode << 8, acShifted, sizeof(acShifted));
  const char *pcSuffix = strchr(acShifted, '.');
  if (pcSuffix == nullptr) return PROJECTION_E_CODE_MALFORMED;

  if (paacLocalIps == nullptr) uiLocalNum = 0;
  if (uiLocalNum > LUMORA_MAX_ADDR_NUM) uiLocalNum = LUMORA_MAX_ADDR_NUM;
  uint32_t uiCount = 0;
  for (uint32_t i = 0; i < uiLocalNum; ++i) {
    char acOctet[PROJECTION_IP_TEXT_LEN] = {};
    if (!FirstOctet(paacLocalIps[i], acOctet, sizeof(acOctet))) continue;
    if (sprintf_s(pstResult->address[uiCount], sizeof(pstResult->address[uiCount]), "%s%s", acOctet,
                  pcSuffix) < 0) {
      PC_LOG_ERR("secure func return fail!ret = %d", -1);
      continue;
    }
    ++uiCount;
  }
  pstResult->addressNum = uiCount;
  if (ProjectionCodePasswordText(uiCode >> 24, kDigitPasswordWidth, pstResult->password,
                                 sizeof(pstResult->password)) != PROJECTION_E_OK) {
    PC_LOG_ERR("secure func return fail!ret = %d", PLAX_EOK_NOFIT);
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionCodeDecodeEightAlpha(const char *pcCode, LumoraDiscoverResult *pstResult) {
  if (pcCode == nullptr || pstResult == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  if (strnlen(pcCode, kEightCodeLen + 1) != kEightCodeLen ||
      !AllIn(pcCode, kEightCodeLen, 'A', 'Z')) {
    return PROJECTION_E_CODE_MALFORMED;
  }
  *pstResult = LumoraDiscoverResult{};
  uint64_t ulValue = 0;  // 26^8 < 2^38: no overflow
  for (uint32_t i = 0; i < kEightCodeLen; ++i) {
    ulValue = ulValue * kAlphaBase + static_cast<uint64_t>(pcCode[i] - 'A');
  }
  (void)LongIp2StringIp(static_cast<uint32_t>(ulValue & 0xFFFFFFFFu), pstResult->address[0],
                        sizeof(pstResult->address[0]));
  pstResult->addressNum = 1;
  if (ProjectionCodePasswordText((ulValue >> 32) & 0x3Fu, kAlphaPasswordWidth, pstResult->password,
                                 sizeof(pstResult->password)) != PROJECTION_E_OK) {
    PC_LOG_ERR("secure func return fail!ret = %d", PLAX_EOK_NOFIT);
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionCodeDecode(const char *pcCode,
                              const char (*paacLocalIps)[PROJECTION_IP_TEXT_LEN],
                              uint32_t uiLocalNum, LumoraDiscoverResult *pstResult) {
  if (pcCode == nullptr || pstResult == nullptr) {
    PC_LOG_ERR("invalid input");
    return PROJECTION_E_FAILED;
  }
  const size_t uiLen = strnlen(pcCode, LUMORA_CODE_LEN);
  if (uiLen == kSixCodeLen) {
    PC_LOG_ERR("six-character projection codes are not supported");
    return PROJECTION_E_CODE_MALFORMED;
  }
  if (uiLen != kEightCodeLen) return PROJECTION_E_CODE_MALFORMED;
  if (AllIn(pcCode, kEightCodeLen, '0', '9')) {
    return ProjectionCodeDecodeEightDigit(pcCode, paacLocalIps, uiLocalNum, pstResult);
  }
  if (AllIn(pcCode, kEightCodeLen, 'A', 'Z'))
    return ProjectionCodeDecodeEightAlpha(pcCode, pstResult);
  return PROJECTION_E_CODE_MALFORMED;
}

uint32_t ParseLocalProjectionCode(const char *pcCode) {
  ProjectionClientRkzMngr *pstRkz = ProjectionClientGetRkzMngr();
  if (pcCode == nullptr || pstRkz == nullptr) {
    PC_LOG_ERR("invalid input");
    return PROJECTION_E_FAILED;
  }
  char aacLocal[LUMORA_MAX_ADDR_NUM][PROJECTION_IP_TEXT_LEN] = {};
  uint32_t uiLocalNum = 0;
  if (strnlen(pcCode, LUMORA_CODE_LEN) == kEightCodeLen && AllIn(pcCode, kEightCodeLen, '0', '9')) {
    uiLocalNum = GetLocalIpList(aacLocal, LUMORA_MAX_ADDR_NUM);
  }
  return ProjectionCodeDecode(pcCode, aacLocal, uiLocalNum, &pstRkz->stResult);
}

void ProjectionClientSearchCodeReset(void) {
  ProjectionClientRkzMngr *pstRkz = ProjectionClientGetRkzMngr();
  if (pstRkz != nullptr) ProjectionClientWipe(&pstRkz->stResult, sizeof(pstRkz->stResult));
}

namespace {

void NotifySearchResult(uint32_t uiStatus, const LumoraDiscoverResult *pstResult,
                        uint32_t uiNotifyId) {
  const uint32_t uiRet = ProjectionClientNotifySearchCodeRst(
      uiStatus, reinterpret_cast<const char *>(pstResult), uiNotifyId);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify search result fail: %u", uiRet);
}

}  // namespace

uint32_t ProjectionClientSearchCode(uint32_t, const void *pBody, uint32_t uiBodyLen) {
  ProjectionClientSearchCodeReset();
  if (pBody == nullptr || uiBodyLen != sizeof(ProjectionClientDiscoverBody)) {
    PC_LOG_ERR("invalid input");
    NotifySearchResult(LUMORA_ERR_SEARCH_CODE, nullptr, LUMORA_NOTIFY_ERROR);
    return PROJECTION_E_OK;
  }
  // The code is a credential: the copy is wiped once the search is over.
  ProjectionClientDiscoverBody stBody{};
  (void)memcpy_s(&stBody, sizeof(stBody), pBody, sizeof(stBody));
  stBody.acCode[sizeof(stBody.acCode) - 1] = '\0';
  stBody.acLookupAddress[sizeof(stBody.acLookupAddress) - 1] = '\0';
  if (stBody.acLookupAddress[0] != '\0') {
    const uint32_t uiRet = ParseRkzProjectionCode(&stBody);
    ProjectionClientWipe(stBody.acCode, sizeof(stBody.acCode));
    return uiRet;
  }

  const uint32_t uiRet = ParseLocalProjectionCode(stBody.acCode);
  ProjectionClientWipe(stBody.acCode, sizeof(stBody.acCode));
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("parse local code fail[%u]", uiRet);
    const uint32_t uiStatus =
        uiRet == PROJECTION_E_CODE_MALFORMED ? LUMORA_ERR_CODE_MALFORMED : LUMORA_ERR_SEARCH_CODE;
    NotifySearchResult(uiStatus, nullptr, LUMORA_NOTIFY_ERROR);
    return PROJECTION_E_OK;
  }
  ProjectionClientRkzMngr *pstRkz = ProjectionClientGetRkzMngr();
  NotifySearchResult(0, &pstRkz->stResult, LUMORA_NOTIFY_CODE_RESOLVED);
  // The notification has its own copy: the password does not stay behind.
  ProjectionClientWipe(&pstRkz->stResult, sizeof(pstRkz->stResult));
  return PROJECTION_E_OK;
}
