// The device's own IPv4 addresses, in the order the operating system lists its interfaces,
// without loopback addresses. The 8-digit projection codes take their first octet from them.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "projection/projection_internal.h"

uint32_t ProjectionClientCollectIpv4(const struct ifaddrs *pstList,
                                     char (*paacList)[PROJECTION_IP_TEXT_LEN], uint32_t uiMax) {
  if (paacList == nullptr) return 0;
  uint32_t uiCount = 0;
  for (const struct ifaddrs *pstIf = pstList; pstIf != nullptr && uiCount < uiMax;
       pstIf = pstIf->ifa_next) {
    if (pstIf->ifa_addr == nullptr || pstIf->ifa_netmask == nullptr ||
        pstIf->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    struct sockaddr_in stAddr {};
    (void)memcpy_s(&stAddr, sizeof(stAddr), pstIf->ifa_addr, sizeof(stAddr));
    char acText[INET_ADDRSTRLEN] = {};
    if (PLAX_Inet_Ntop(AF_INET, &stAddr.sin_addr, acText, sizeof(acText)) == nullptr) continue;
    if (strncmp(acText, "127", 3) == 0) continue;
    if (strcpy_s(paacList[uiCount], PROJECTION_IP_TEXT_LEN, acText) != PLAX_EOK) continue;
    ++uiCount;
  }
  return uiCount;
}

uint32_t GetLocalIpList(char (*paacList)[PROJECTION_IP_TEXT_LEN], uint32_t uiMax) {
  struct ifaddrs *pstList = nullptr;
  if (getifaddrs(&pstList) != 0) {
    PC_LOG_ERR("getifaddrs failed: %d", PLAX_GetLastErr());
    return 0;
  }
  const uint32_t uiCount = ProjectionClientCollectIpv4(pstList, paacList, uiMax);
  freeifaddrs(pstList);
  return uiCount;
}

uint32_t GetLocalIp(char *pcText, uint32_t uiSize) {
  if (pcText == nullptr || uiSize == 0) return 0;
  char aacList[1][PROJECTION_IP_TEXT_LEN] = {};
  if (GetLocalIpList(aacList, 1) == 0) return 0;
  return strcpy_s(pcText, uiSize, aacList[0]) == PLAX_EOK ? 1u : 0u;
}
