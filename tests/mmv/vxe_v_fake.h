// A recording stand-in of the engine's VXE_V_ interface for the video channel module's tests. It
// defines every entry of engine/channel/vxe_v_api.h, records each call (name and the arguments that
// matter, handles by role) in order, answers with programmable results and hands out two fixed
// handles, "cap" and "enc". Calls may come from any thread.
#ifndef LUMORA_TESTS_MMV_VXE_V_FAKE_H
#define LUMORA_TESTS_MMV_VXE_V_FAKE_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/channel/vxe_v_api.h"

class VxeFake {
 public:
  static VxeFake &Get();

  // Forgets the calls, results and records; codec list: the software codec only.
  void Reset();
  std::vector<std::string> Calls();
  std::vector<std::string> CallsNamed(const std::string &name);
  void ClearCalls();

  // The result the named entry gives from now on (0 unless set).
  void SetResult(const std::string &name, uint32_t uiResult);
  // Codec types the engine lists.
  void SetCodecs(const std::vector<uint32_t> &codecs);
  void SetArsEnabled(uint32_t bEnable) { m_bArsEnabled = bEnable; }
  void SetFecLossRate(float fRate) { m_fFecLossRate = fRate; }

  // What the module passed last.
  _VXE_V_ENC_PARAMS LastEncParams();
  _VXE_V_H264_PARAMS LastH264Params();
  _VXE_V_QUALITY_MODE_PARAMS LastQualityMode();
  VXE_V_ARS_PARAMS LastArsParams();
  uint32_t LastArsEnable();
  _VXE_V_INIT_PARAMS LastInitParams();
  uint32_t EncSetParamsCount();

  static void *Capture() { return &s_ucCapture; }
  static void *Encoder() { return &s_ucEncoder; }

  // Used by the fake entries.
  uint32_t Record(const std::string &name, const std::string &args);
  static std::string Handle(const void *pvHandle);

  std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::map<std::string, uint32_t> m_results;
  std::vector<uint32_t> m_codecs;
  uint32_t m_bArsEnabled = 0;
  float m_fFecLossRate = 0.0f;
  _VXE_V_ENC_PARAMS m_stEnc = {};
  _VXE_V_H264_PARAMS m_stH264 = {};
  _VXE_V_QUALITY_MODE_PARAMS m_stQm = {};
  VXE_V_ARS_PARAMS m_stArs = {};
  uint32_t m_bArsEnable = 0;
  _VXE_V_INIT_PARAMS m_stInit = {};
  uint32_t m_uiEncSetParams = 0;
  // What the statistics entries hand out (set under m_mutex).
  _VXE_V_ENC_STATISTICS m_stEncStats = {};
  VXE_V_ENC_CHR_ENCODE_STATISTICS m_stEncChr = {};
  VXE_V_CAP_CHR_STATISTICS m_stCapChr = {};
  uint32_t m_uiInputFrames = 0;  // frames pushed by the pull thread
  _VXE_V_FRAME m_stLastInput = {};
  VXE_V_PKT_CALLBACK m_pfnPkt = nullptr;
  VXE_V_UNSENT_PKT_CALLBACK m_pfnUnsent = nullptr;
  VXE_V_HOOK_CALLBACK m_pfnHook = nullptr;
  uint64_t m_ulHookUserId = 0;  // the user id the last hook was registered with
  VXE_V_MSG_CALLBACK m_pfnMsg = nullptr;

 private:
  static unsigned char s_ucCapture;
  static unsigned char s_ucEncoder;
};

#endif  // LUMORA_TESTS_MMV_VXE_V_FAKE_H
