// Request-side checks: URLs, methods, versions and header fields given by the caller.
#include <cctype>
#include <cstring>

#include "common/util/byte_reader.h"
#include "http/http_internal.h"
#include "http/http_response_parser.h"
#include "platform/plax.h"

namespace lumora_http {

namespace {

constexpr uint16_t kHttpPort = 80;
constexpr uint16_t kHttpsPort = 443;
constexpr size_t kMaxHostLen = 255;
constexpr size_t kMaxPortDigits = 5;

bool IsRegNameChar(uint8_t c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// Consumes the scheme prefix; sets *pbTls.
bool TakeScheme(ByteReader *pIn, bool *pbTls) {
  static const struct {
    const char *pcPrefix;
    bool bTls;
  } kSchemes[] = {{"https://", true}, {"http://", false}};
  for (const auto &scheme : kSchemes) {
    const size_t uiLen = std::strlen(scheme.pcPrefix);
    char acHead[8];
    if (!pIn->PeekBytes(acHead, uiLen)) continue;
    bool bMatch = true;
    for (size_t i = 0; i < uiLen && bMatch; ++i) {
      bMatch = std::tolower(static_cast<unsigned char>(acHead[i])) == scheme.pcPrefix[i];
    }
    if (!bMatch) continue;
    (void)pIn->Skip(uiLen);
    *pbTls = scheme.bTls;
    return true;
  }
  return false;
}

// host = "[" IPv6 "]" / reg-name or IPv4; port = 1*5DIGIT (1..65535).
bool ParseAuthority(ByteReader authority, HttpUrl *pUrl) {
  if (authority.Remaining() == 0 || authority.Remaining() >= sizeof(pUrl->acAuthority))
    return false;
  if (!authority.PeekBytes(pUrl->acAuthority, authority.Remaining())) return false;
  pUrl->acAuthority[authority.Remaining()] = '\0';

  size_t uiHostLen = 0;
  uint8_t c = 0;
  (void)authority.Peek(&c);
  if (c == '[') {
    (void)authority.Skip(1);
    while (authority.ReadU8(&c) && c != ']') {
      if (uiHostLen >= kMaxHostLen) return false;
      pUrl->acHost[uiHostLen++] = static_cast<char>(c);
    }
    if (c != ']') return false;
    pUrl->acHost[uiHostLen] = '\0';
    struct in6_addr stAddr6;
    if (PLAX_Inet_Pton(AF_INET6, pUrl->acHost, &stAddr6) != 1) return false;
    pUrl->bHostIsAddress = true;
  } else {
    while (authority.Peek(&c) && c != ':') {
      if (!IsRegNameChar(c) || uiHostLen >= kMaxHostLen) return false;
      pUrl->acHost[uiHostLen++] = static_cast<char>(c);
      (void)authority.Skip(1);
    }
    pUrl->acHost[uiHostLen] = '\0';
    struct in_addr stAddr4;
    pUrl->bHostIsAddress = PLAX_Inet_Pton(AF_INET, pUrl->acHost, &stAddr4) == 1;
  }
  if (uiHostLen == 0) return false;

  if (authority.Empty()) return true;  // the scheme's default port
  if (!authority.ReadU8(&c) || c != ':' || authority.Empty() ||
      authority.Remaining() > kMaxPortDigits)
    return false;
  uint32_t uiPort = 0;
  while (authority.ReadU8(&c)) {
    if (std::isdigit(c) == 0) return false;
    uiPort = uiPort * 10 + static_cast<uint32_t>(c - '0');
  }
  if (uiPort == 0 || uiPort > 0xFFFF) return false;
  pUrl->usPort = static_cast<uint16_t>(uiPort);
  return true;
}

}  // namespace

uint32_t ParseHttpUrl(const char *pcUrl, HttpUrl *pOut) {
  HTTP_ENSURE(pcUrl != nullptr && pOut != nullptr, JEV_HTTP_ERR_PARA);
  const size_t uiLen = std::strlen(pcUrl);
  HTTP_ENSURE(uiLen <= JEV_HTTP_MAX_URL_LEN, JEV_HTTP_ERR_BAD_URL);
  ByteReader in(pcUrl, uiLen);
  for (size_t i = 0; i < uiLen; ++i) {
    const uint8_t c = static_cast<uint8_t>(pcUrl[i]);
    HTTP_ENSURE(c > 0x20 && c < 0x7F, JEV_HTTP_ERR_BAD_URL);  // no blank, control or 8-bit byte
  }
  HttpUrl url;
  HTTP_ENSURE(TakeScheme(&in, &url.bTls), JEV_HTTP_ERR_BAD_URL);
  url.usPort = url.bTls ? kHttpsPort : kHttpPort;

  // The authority runs to the first '/', '?' or '#'.
  size_t uiAuthLen = 0;
  uint8_t c = 0;
  while (in.Peek(&c, uiAuthLen) && c != '/' && c != '?' && c != '#') {
    HTTP_ENSURE(c != '@', JEV_HTTP_ERR_BAD_URL);  // user information is never sent
    ++uiAuthLen;
  }
  ByteReader authority;
  HTTP_ENSURE(in.TakeSub(uiAuthLen, &authority), JEV_HTTP_ERR_BAD_URL);
  HTTP_ENSURE(ParseAuthority(authority, &url), JEV_HTTP_ERR_BAD_URL);

  // The request target: path and query; a fragment stays on this side.
  size_t uiTargetLen = 0;
  while (in.Peek(&c, uiTargetLen) && c != '#')
    ++uiTargetLen;
  size_t uiAt = 0;
  if (uiTargetLen == 0 || (in.Peek(&c) && c == '?')) url.acTarget[uiAt++] = '/';
  HTTP_ENSURE(in.ReadBytes(url.acTarget + uiAt, uiTargetLen), JEV_HTTP_ERR_BAD_URL);
  url.acTarget[uiAt + uiTargetLen] = '\0';
  *pOut = url;
  return JEV_HTTP_OK;
}

bool IsKnownMethod(const char *pcMethod) {
  static const char *const kMethods[] = {"GET", "HEAD", "POST", "CONNECT", "DELETE", "PUT", "GETS"};
  if (pcMethod == nullptr) return false;
  for (const char *pcKnown : kMethods) {
    if (std::strcmp(pcMethod, pcKnown) == 0) return true;
  }
  return false;
}

bool IsKnownVersion(const char *pcVersion) {
  static const char *const kVersions[] = {"HTTP/0.9", "HTTP/1.0", "HTTP/1.1"};
  if (pcVersion == nullptr) return false;
  for (const char *pcKnown : kVersions) {
    if (std::strcmp(pcVersion, pcKnown) == 0) return true;
  }
  return false;
}

bool IsValidHeaderName(const char *pcName, size_t uiLen) {
  if (pcName == nullptr || uiLen == 0 || uiLen > JEV_HTTP_MAX_HEADER_LEN) return false;
  for (size_t i = 0; i < uiLen; ++i) {
    if (!IsTokenChar(static_cast<uint8_t>(pcName[i]))) return false;
  }
  return true;
}

bool IsValidHeaderValue(const char *pcValue, size_t uiLen) {
  if (pcValue == nullptr || uiLen > JEV_HTTP_MAX_HEADER_LEN) return false;
  for (size_t i = 0; i < uiLen; ++i) {
    if (!IsTextChar(static_cast<uint8_t>(pcValue[i]))) return false;  // CR and LF end a field
  }
  return true;
}

}  // namespace lumora_http
