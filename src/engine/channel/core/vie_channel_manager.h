// The engine's register of channels: it hands out channel ids from a pool of 58 (lowest free id
// first), creates each ViEChannel with the ViEEncoder that feeds it (its own, or the encoder of
// an original channel), keeps the channel and encoder tables, deletes a channel and, with the
// last channel using it, its encoder, and gives the sub-interfaces the channels and encoders by
// id under the manager's reader/writer lock (ViEChannelManagerScoped).
//
// Threads: any API thread. Locks: the manager lock (reader/writer; shared for every scope,
// exclusive in DeleteChannel and GetChannelNum) before the channel lock (recursive; the id pool
// and both tables). DeleteChannel must not be called by a thread holding a scope on this
// manager. Channels and encoders are deleted with neither lock held.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_MANAGER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_MANAGER_H

#include "engine/channel/core/vie_manager_base.h"
#include "engine/transport/wrappers/map_wrapper.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class ProcessThread;
class ViEChannel;
class ViEEncoder;

// The channel data type (VXE_V_DATATYPE_RTP_RTCP 0, _ONLY_RTP 1, _ONLY_RTCP 2 of the C
// interface): a channel of type 2 carries RTCP only and has no encoder.
enum _VXE_V_CHANNEL_DATATYPE_INSIDE : int {
  kViEChannelDataTypeRtpRtcp = 0,
  kViEChannelDataTypeOnlyRtp = 1,
  kViEChannelDataTypeOnlyRtcp = 2,
};

// How many channels of each kind a manager holds.
class ChannelNumGet {
 public:
  virtual void GetChannelNum(int *piEncoders, int *piOthers) = 0;
  virtual ~ChannelNumGet() = default;
};

class ViEChannelManager : public ChannelNumGet, public ViEManagerBase {
 public:
  static constexpr int kMaxChannels = 58;

  ViEChannelManager(int iEngineId, int iNumberOfCores);
  // Deletes every channel still held, lowest id first.
  ~ViEChannelManager() override;

  // The shared module process thread the channels' modules run on (not owned).
  void SetModuleProcessThread(ProcessThread *pThread);
  ProcessThread *ModuleProcessThread() const { return _moduleProcessThread; }
  int EngineId() const { return _engineId; }
  int NumberOfCores() const { return _numberOfCores; }

  // A new channel with its own encoder (none for data type 2): 0 with its id in riChannelId, or
  // -1 (no free id, no process thread, a failed initialisation or module registration). On a
  // failure after an id was taken riChannelId holds that id, but the pool and tables are as they
  // were.
  int CreateChannel(int &riChannelId, _VXE_V_CHANNEL_DATATYPE_INSIDE eDataType);
  // A new channel fed by the encoder of iOriginalChannel: 0, or -1 (no such channel, no id, ...).
  int CreateChannel(int &riChannelId, int iOriginalChannel);
  // 0, or -1 for a channel that does not exist.
  int DeleteChannel(int iChannelId);

  ViEChannel *ViEChannelPtr(int iChannelId) const;
  ViEEncoder *ViEEncoderPtr(int iChannelId) const;
  bool ChannelUsingViEEncoder(int iChannelId) const;
  // Copies every (id, channel) pair into rDestination.
  void GetViEChannels(MapWrapper &rDestination);
  void GetChannelNum(int *piEncoders, int *piOthers) override;
  // Net-ATE: a channel without a module of its own gets one (mode 0) and the encoder's sending
  // module attached again (flag 0). 0, or -1 when the channel does not exist.
  int SetZudoruMode(int iChannelId, int iFlag, int iMode);

  // Takes the lowest free id: true with it in rllId, false (rllId -1) when none is free.
  bool GetFreeChannelId(long long &rllId);
  // Gives an id back; an id outside 0..57 is ignored.
  void ReturnChannelId(int iChannelId);

 private:
  int TraceId(int iChannelId = -1) const;
  int ChannelCountLocked() const;

  CriticalSectionWrapper *_ptrChannelIdCritsect;  // the channel lock
  const int _engineId;
  const int _numberOfCores;
  MapWrapper _channelMap;  // channel id -> ViEChannel*, under the channel lock
  int *_freeChannelIds;    // 1 free, 0 taken; under the channel lock
  const int _freeChannelIdsSize = kMaxChannels;
  MapWrapper _vieEncoderMap;  // channel id -> ViEEncoder*, under the channel lock
  ProcessThread *_moduleProcessThread = nullptr;
};

// Holds the channel manager's lock shared for its lifetime; the pointers it gives stay valid
// while it lives.
class ViEChannelManagerScoped : public ViEManagerScopedBase {
 public:
  explicit ViEChannelManagerScoped(const ViEChannelManager &rManager)
      : ViEManagerScopedBase(rManager) {}
  explicit ViEChannelManagerScoped(const ViEChannelManager *pManager)
      : ViEManagerScopedBase(*pManager) {}

  ViEChannel *Channel(int iChannelId) const;
  ViEEncoder *Encoder(int iChannelId) const;
  bool ChannelUsingViEEncoder(int iChannelId) const;

 private:
  const ViEChannelManager &Manager() const {
    return *static_cast<const ViEChannelManager *>(m_pManager);
  }
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_MANAGER_H
