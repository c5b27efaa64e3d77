// The media socket layer. No socket provider exists in this system: every operation is empty and
// reports success, and the socket type is always normal.
#include "media/media_internal.h"

extern "C" {

uint32_t MediaIsInited(EN_MEDIA_SOCK_INDEX) {
  return 0;
}
uint32_t MediaSockInit(EN_MEDIA_SOCK_INDEX, EN_MEDIA_SOCK_TYPE, const char *) {
  return 0;
}
uint32_t MediaSockUnInit(EN_MEDIA_SOCK_INDEX) {
  return 0;
}
uint32_t MediaSockSetType(EN_MEDIA_SOCK_INDEX, EN_MEDIA_SOCK_TYPE) {
  return 0;
}
uint32_t MediaGetType(EN_MEDIA_SOCK_INDEX) {
  return MEDIA_SOCK_NORMAL;
}
uint32_t MediaSocket(EN_MEDIA_SOCK_INDEX, int, int, int) {
  return 0;
}
uint32_t MediaCloseSock(EN_MEDIA_SOCK_INDEX, int) {
  return 0;
}
uint32_t MediaBind(EN_MEDIA_SOCK_INDEX, int, const struct sockaddr *, int) {
  return 0;
}
uint32_t MediaSendTo(EN_MEDIA_SOCK_INDEX, int, const char *, int, int, const struct sockaddr *,
                     int) {
  return 0;
}
uint32_t MediaSetSockOpt(EN_MEDIA_SOCK_INDEX, int, int, int, const char *, int) {
  return 0;
}
uint32_t MediaGetSockName(EN_MEDIA_SOCK_INDEX, int, struct sockaddr *, int *) {
  return 0;
}
uint32_t MediaStgBindTunnel(EN_MEDIA_SOCK_INDEX, int) {
  return 0;
}
uint32_t MediaStgUnBindTunnel(EN_MEDIA_SOCK_INDEX) {
  return 0;
}
uint32_t MediaStgGetTunnelBufSize(EN_MEDIA_SOCK_INDEX) {
  return 0;
}

}  // extern "C"
