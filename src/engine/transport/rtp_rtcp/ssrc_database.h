// The process-wide registry of the SSRC values the engine's RTP senders use, so that two
// channels of the process never send with the same SSRC. Any thread may call.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SSRC_DATABASE_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SSRC_DATABASE_H

#include <cstdint>
#include <set>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"

namespace vxe_engine {

enum SsrcDatabaseCount { kSsrcDatabaseRelease = 0, kSsrcDatabaseAddRef = 1 };

class SSRCDatabase {
 public:
  // Takes / drops a reference; the last reference empties the set (the registry itself stays).
  static SSRCDatabase *GetSSRCDatabase();
  static void ReturnSSRCDatabase();

  // A new random SSRC not in the set, added to it.
  uint32_t CreateSSRC();
  // Adds / removes a value; duplicates and unknown values are ignored. 0.
  int32_t RegisterSSRC(uint32_t uiSsrc);
  int32_t ReturnSSRC(uint32_t uiSsrc);
  // A random value other than 0 and 0xFFFFFFFF.
  uint32_t GenerateRandom();
  int32_t Init();

  virtual ~SSRCDatabase();

 private:
  SSRCDatabase();
  static SSRCDatabase *StaticInstance(SsrcDatabaseCount eOperation);

  std::set<uint32_t> m_ssrcs;  // guarded by m_lock
  CriticalSectionLinux m_lock;
  Random m_random;  // under m_lock
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SSRC_DATABASE_H
