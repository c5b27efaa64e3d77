// Message bus throughput: one producer thread posting to one queue, one thread dispatching it.
// Prints messages per second for a small and for a multi-fragment payload.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/common_api.h"

namespace {

uint32_t g_ulReceived = 0;  // written by the dispatching thread only
void CountHandler(tagMSG_S_Block *) {
  ++g_ulReceived;
}

void Run(uint32_t ulPayload, uint32_t ulMessages) {
  if (PLAX_MSG_Init("bench", 0x10000, 1024) != PLAX_MSG_OK ||
      PLAX_MSG_RegisterMIDByName("bench", 0, CountHandler) != PLAX_MSG_OK) {
    std::printf("bus bench: set-up failed\n");
    return;
  }
  g_ulReceived = 0;
  const std::vector<uint8_t> payload(ulPayload, 0x5A);
  uint32_t ulRefused = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread producer([&] {
    for (uint32_t i = 0; i < ulMessages; ++i) {
      while (PLAX_MSG_AsynSend(payload.data(), ulPayload, "bench", 0, "bench", 0, 3) ==
             PLAX_MSG_ERR_QUEUE_FULL) {
        ++ulRefused;
        std::this_thread::yield();
      }
    }
  });
  while (g_ulReceived < ulMessages) {
    const uint32_t ulRet = PLAX_MSG_GetAndDispatchByName("bench", 0);
    if (ulRet != PLAX_MSG_OK && ulRet != PLAX_MSG_ERR_QUEUE_EMPTY) break;
  }
  producer.join();
  const double dSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "bus: %6u-byte payload: %9.0f messages/s (%u messages, %.3f s, %u full-queue retries)\n",
      ulPayload, g_ulReceived / dSeconds, g_ulReceived, dSeconds, ulRefused);
  (void)PLAX_MSG_DestroyByName("bench");
}

}  // namespace

int main() {
  Run(64, 200000);
  Run(5120, 100000);  // the projection client's largest envelope: two fragments
  return 0;
}
