// The other end of an SRTP test: a libsrtp2 session of the test's own (AES-128 counter mode with
// an 80-bit HMAC-SHA1 tag, the policy the channel tests enable), made straight from libsrtp2.
#ifndef LUMORA_TESTS_ENGINE_CHANNEL_SRTP_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_CHANNEL_SRTP_TEST_UTIL_H

#include <srtp2/srtp.h>

#include <cstring>

namespace vxe_engine {
namespace channel_test {

// A new session on the 30-byte key and salt, or null when libsrtp2 refuses it.
inline srtp_t PeerSession(const unsigned char *pKey, bool bInbound) {
  srtp_init();
  srtp_policy_t stPolicy;
  memset(&stPolicy, 0, sizeof(stPolicy));
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&stPolicy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&stPolicy.rtcp);
  stPolicy.ssrc.type = bInbound ? ssrc_any_inbound : ssrc_any_outbound;
  stPolicy.key = const_cast<unsigned char *>(pKey);
  stPolicy.window_size = 128;
  srtp_t pSession = nullptr;
  if (srtp_create(&pSession, &stPolicy) != srtp_err_status_ok) return nullptr;
  return pSession;
}

}  // namespace channel_test
}  // namespace vxe_engine

#endif  // LUMORA_TESTS_ENGINE_CHANNEL_SRTP_TEST_UTIL_H
