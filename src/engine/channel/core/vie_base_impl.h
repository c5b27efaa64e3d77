// ViEBaseImpl: the engine object's implementation of ViEBase (vie_base.h).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_BASE_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_BASE_IMPL_H

#include "engine/channel/core/vie_base.h"
#include "engine/channel/core/vie_performance_monitor.h"
#include "engine/channel/core/vie_ref_count.h"
#include "engine/channel/core/vie_shared_data.h"

namespace vxe_engine {

class SysInfoGetWrapper;

class ViEBaseImpl : public virtual ViESharedData, public ViEBase, public ViERefCount {
 public:
  int Release() override;
  int Init() override;
  int CreateChannel(int &iChannel, _VXE_V_CHANNEL_DATATYPE_INSIDE eType) override;
  int CreateChannel(int &iChannel, int iOriginalChannel) override;
  int DeleteChannel(int iChannel) override;
  int StartSend(int iChannel, unsigned char ucChannelType) override;
  int StopSend(int iChannel) override;
  int SetStopDataSendFlag(int iChannel, int iFlag) override;
  int RegisterObserver(ViEBaseObserver &stObserver) override;
  int DeregisterObserver() override;
  int LastError() override;
  int GetChannelNum(int *piEncoderChannels, int *piOtherChannels) override;
  int GetCpuConsume(int &iLoad) override;
  int CpuUsageMultiCore(unsigned &uiCount, unsigned *&puiLoads) override;
  int SetAppState(unsigned char ucState) override;
  int GetAppState(unsigned char *pucState) override;
  int SetChannelSnapshot(int iChannel, int iSnapshot, int iOnEncoder) override;
  int GetVideoProfile(int iChannel, short *psProfile) override;
  int SetSkipFrameFlag(int iChannel, signed char cFlag) override;
  int SetEnable16BitCrop(int iChannel, signed char cEnable) override;
  int SetZudoruMode(int iA, int iB, int iC) override;

 protected:
  ViEBaseImpl();
  ~ViEBaseImpl() override;

 private:
  ViEPerformanceMonitor m_performanceMonitor;  // built with engine id 0
  SysInfoGetWrapper *m_pSysInfo;               // owned; holds the application state
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_BASE_IMPL_H
