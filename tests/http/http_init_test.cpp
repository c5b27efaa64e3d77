// Start-up order of the TLS layer and the HTTP client. This runs in a process of its own: once
// the TLS layer has started it stays started.
#include <gtest/gtest.h>

#include "http/jev_http.h"

namespace {

void IgnoreState(uint32_t, void *, JEV_HTTP_E_CLTSTATE) {}

TEST(HttpInit, ClientNeedsTlsLayerThenCountsReferences) {
  uint32_t uiHandle = 0;
  EXPECT_EQ(JEV_HTTP_ClientInit(nullptr), JEV_HTTP_ERR_TLS_NOT_INIT);
  EXPECT_EQ(JEV_HTTP_ClientCreat(&uiHandle, IgnoreState, nullptr), JEV_HTTP_ERR_NOT_INIT);
  EXPECT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_ERR_NOT_INIT);

  ASSERT_EQ(JEV_HTTPS_Init(), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTPS_Init(), JEV_HTTP_OK);  // counted, never undone
  EXPECT_EQ(JEV_HTTPS_Uninit(), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientInit(nullptr), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientInit(nullptr), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientCreat(&uiHandle, IgnoreState, nullptr), JEV_HTTP_OK);
  EXPECT_NE(uiHandle, 0u);
  EXPECT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);  // the last: the session goes with it
  EXPECT_EQ(JEV_HTTP_ClientSetTimeout(uiHandle, 1), JEV_HTTP_ERR_INVALID_HANDLE);
  EXPECT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_ERR_NOT_INIT);
  // It starts again after a full stop.
  ASSERT_EQ(JEV_HTTP_ClientInit(nullptr), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);
}

}  // namespace
