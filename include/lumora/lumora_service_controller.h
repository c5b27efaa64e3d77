/*
 * LumoraServiceController: the object through which an app uses the projection system.
 *
 * A process-wide singleton (shareInstance). Each method checks its arguments, stores the
 * completion callback it was given, turns its value objects into the plain records of the
 * exported C interface ("lumora/lumora.h") and calls the matching Lumora function. The outcome
 * arrives later as a notification of the C core, which the controller turns into a call of the
 * stored completion callback or of the app's event handler (the delegate).
 *
 * Results of the instance methods: 0 success; -1 when the controller rejects an argument (the C
 * interface is not called and, unless the method says otherwise, no callback is stored);
 * otherwise the Lumora function's own result code.
 *
 * Completion callbacks: one slot per asynchronous method; every call of the method replaces the
 * slot (an empty std::function clears it), and a stored callback is called for each outcome of
 * the app's own requests. Requests the controller makes by itself (speaker-volume steps and
 * status queries of the volume handling, sharing and policy) never replace the app's callbacks,
 * and their outcomes are not passed to them.
 *
 * Threads: the methods may be called from any app thread. Every completion callback and every
 * delegate method runs on the C core's notify thread, one notification at a time; move UI work
 * to the main thread yourself. A callback may call the controller's methods, except destroy;
 * destroy must not overlap any other call of the controller (as LumoraUninitialize must not).
 * The delegate is held weakly: the controller never keeps it alive.
 *
 * The app side of the screen-sharing bridge: initDataBuffer maps the two ring files of the App
 * Group container ("lumora/mmps.h"); startSharing starts sharing with a video pump (the newest
 * frame of the video ring every 0.033 s, rotated and handed to LumoraSendVideoData) and an audio
 * pump (the PCM of the audio ring through the noise suppressor, handed to LumoraSendAudioData in
 * 20 ms packets of 1776 bytes). While sound is shared the phone's own output volume is held at 0
 * and the phone's volume keys step the receiver's speaker volume.
 */
#ifndef LUMORA_LUMORA_SERVICE_CONTROLLER_H
#define LUMORA_LUMORA_SERVICE_CONTROLLER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/mmps.h"

/* ---- Exported globals of the pumps ------------------------------------------------------- */

#define LUMORA_GROUP_PATH_MAX 1024u
#define LUMORA_AUDIO_RTP_HEADER_LEN 12u

extern "C" {
/* File paths of the video ring "vedio_tmp.txt" and the audio ring "audio_tmp.txt" in the App
 * Group container, and the container itself; empty until initDataBuffer. */
extern char VEDIO_MMPS_PATH[LUMORA_GROUP_PATH_MAX];
extern char AUDIO_MMPS_PATH[LUMORA_GROUP_PATH_MAX];
extern char GROUP_PATH[LUMORA_GROUP_PATH_MAX];
/* The name of the shared user-defaults suite (the App Group identifier); empty until set. */
extern char userDefault[LUMORA_GROUP_PATH_MAX];
/* Copied in front of every audio packet. The audio pump adds 1 to the 16-bit field at offset 2
 * (host byte order, wrapping) before each packet and sets it to 0 when a packet is dropped; the
 * other 10 bytes are the app's. The array is 4-byte aligned and the pump reads and writes the
 * field as one whole 16-bit word, so the app may read it (atomically) while the pump runs. */
extern unsigned char audio_RTP_Header[LUMORA_AUDIO_RTP_HEADER_LEN];
}
/* The audio loop runs while this is set. */
extern std::atomic<bool> sendAudioDataSign;

/* ---- Value classes ----------------------------------------------------------------------- */

class LumoraServiceAppInfo {
 public:
  std::string appInfo;  // at most 127 characters
  std::string exePath;  // at most 127 characters
};

class LumoraServiceLogInfo {
 public:
  bool enable = false;
  std::optional<std::string> path;  // log directory, at most 226 characters; see setLog
  int64_t logLevel = 0;             // 0 error, 1 warning, 2 info, 3 debug
};

class LumoraServiceTlsInfo {
 public:
  std::optional<std::string> caCertpath;      // required
  std::optional<std::string> clientCertpath;  // required
  int64_t verifyMode = 0;
};

class SharePolicy {
 public:
  bool isShareAudio = false;
  bool isCompatibility = false;
  int64_t shareQuality = 0;  // 0, 1 or 2
};

class DeviceInfo {
 public:
  bool isSupportRemote = false;
  std::string deviceAddress;
  std::string deviceName;
};

class DiscoverResult {
 public:
  int result = 0;
  std::string password;
  std::shared_ptr<std::vector<std::string>> address_list =
      std::make_shared<std::vector<std::string>>();
};

class RemoteServiceStatus {
 public:
  bool isMute = false;
  bool isCameraMute = false;
  bool isSpeakerMute = false;
  bool isChairman = false;
  bool isBase = false;
  int volume = 0;
};

/* ---- Event handler ----------------------------------------------------------------------- */

/* The delegate. Every method defaults to doing nothing; all run on the notify thread. */
class LumoraEventHandler {
 public:
  virtual ~LumoraEventHandler() = default;
  /* Notify id 0: a LumoraErrorStatus value. */
  virtual void onErrorNotify(int64_t llErrorCode) { (void)llErrorCode; }
  /* Notify id 20: a LumoraServStatus value and the reason. */
  virtual void onShareStatusChangeNotify(int64_t llStatus, int64_t llReason) {
    (void)llStatus;
    (void)llReason;
  }
  /* Notify ids 13..17: a status holding only the changed value, and its mask (16 microphone
   * mute, 8 camera mute, 4 speaker volume, 2 speaker mute, 1 chairman). */
  virtual void onRemoteServiceStatusChangedNotify(const RemoteServiceStatus &status, int iMask) {
    (void)status;
    (void)iMask;
  }
  /* Notify id 22: conference state and auxiliary (share) state. */
  virtual void onDevConfStatusChangeNotify(int iConf, int iAux) {
    (void)iConf;
    (void)iAux;
  }
};

/* ---- The controller ---------------------------------------------------------------------- */

class LumoraServiceController : public std::enable_shared_from_this<LumoraServiceController> {
 public:
  using IntCallback = std::function<void(int)>;
  using DiscoverCallback = std::function<void(const DiscoverResult &)>;
  using ConnectCallback = std::function<void(const DeviceInfo &)>;
  using StatusCallback = std::function<void(const RemoteServiceStatus &)>;
  using TextCallback = std::function<void(const std::string &)>;

  /* The singleton; created by the first call; null for the rest of the process after destroy. */
  static std::shared_ptr<LumoraServiceController> shareInstance();

  /* The C notify callback handed to LumoraInitialize; ignores everything without a singleton. */
  static void processNotifyCallback(uint32_t uiId, uint32_t uiParam1, uint32_t uiParam2,
                                    const void *pBody);

  ~LumoraServiceController();
  LumoraServiceController(const LumoraServiceController &) = delete;
  LumoraServiceController &operator=(const LumoraServiceController &) = delete;

  /* Life cycle. create: -1 without a delegate, for a null argument or a text of 128
   * characters or more; else LumoraInitialize's result. destroy: stops sharing and the pumps,
   * unmaps the rings, uninitialises the C core and drops the singleton; returns
   * LumoraUninitialize's result, or -1 when the singleton was already gone. Must not be called from
   * a callback. */
  int create(const LumoraServiceAppInfo *pAppInfo);
  int destroy();

  /* Configuration. setLog writes the default directory (caches + "Logs") back into an absent
   * or empty path; setTls stores its callback only when it accepts its arguments. */
  int setLog(LumoraServiceLogInfo *pLogInfo);
  int setPolicy(const SharePolicy *pPolicy);
  int setTls(const LumoraServiceTlsInfo *pTlsInfo, IntCallback callback);
  std::string getSDKVersion();

  /* Connection. pcCode, pcAddress and pcPassword may be null (absent). discover: -1 for a code of
   * 64 characters or more or an address of 128 or more, the callback not stored. */
  int discover(const char *pcCode, const char *pcAddress, int64_t llPort,
               DiscoverCallback callback);
  int connect(const std::vector<std::string> *pAddresses, int64_t llPort, const char *pcPassword,
              ConnectCallback callback);
  int disconnect(IntCallback callback);

  /* Sharing. */
  int createDataTunnel(IntCallback callback);
  int closeDataTunnel(IntCallback callback);
  int startSharing(IntCallback callback);
  void stopSharing(IntCallback callback);

  /* Conference control. */
  int getRemoteServiceStatus(StatusCallback callback);
  int setRemoteMicMute(bool bMute, IntCallback callback);
  int setSpeakerVolume(int iVolume, IntCallback callback);
  int setRemoteCameraMute(bool bMute, IntCallback callback);
  int setRemoteSpeakerMute(bool bMute, IntCallback callback);
  int leaveConference(IntCallback callback);
  int finishConference(IntCallback callback);
  int getSDKLatestVersion(TextCallback callback);

  /* Host names of an IPv4 address text; null when it is not one or cannot be resolved. */
  std::shared_ptr<std::vector<std::string>> hostnamesForIPv4Address(const char *pcAddress);

  /* The screen-sharing bridge. */
  void initDataBuffer(const char *pcAppGroupId);
  void initAppMmaps();
  void releaseShareMemery();
  void changeStateToStop();
  void processSendVideoBuffer();
  void processSendAudioBuffer();
  /* Hand one retained pixel buffer (the C interface takes it over) or one audio packet on. */
  int sendVideoData(void *pPixelBuffer, uint32_t uiDataSize, uint32_t uiWidth, uint32_t uiHeight);
  int sendAudioData(const char *pcBytes, uint32_t uiLength);
  /* The observers of the phone's volume-change and route-change notifications. */
  void volumeChanged(float fVolume, const std::string &category, const std::string &reason);
  void audioRouteChangeListenerCallback(int iReason);

  /* The delegate, held weakly. */
  void setNotifyDelegate(const std::weak_ptr<LumoraEventHandler> &delegate);
  std::shared_ptr<LumoraEventHandler> notifyDelegate();

  /* State. */
  bool isShareScreen() const { return m_bIsShareScreen.load(); }
  bool isConnected() const { return m_bIsConnected.load(); }
  bool isShareAudio() const { return m_bIsShareAudio.load(); }
  float currentVolume() const { return m_fCurrentVolume.load(); }
  int addNum() const { return m_iAddNum.load(); }
  int hubVolume() const { return m_iHubVolume.load(); }
  std::string timerMainApp();
  /* Stored and returned only. */
  void setVideoQueue(std::shared_ptr<void> queue);
  std::shared_ptr<void> videoQueue();
  void setSampleVideoQueue(std::shared_ptr<void> queue);
  std::shared_ptr<void> sampleVideoQueue();

  /* The dispatch of one notification (processNotifyCallback forwards to it). */
  void notifyCallback(uint32_t uiId, uint32_t uiParam1, uint32_t uiParam2, const void *pBody);

  struct Impl;

 private:
  LumoraServiceController();
  // Requests the controller makes by itself: their outcomes do not reach the app's callbacks.
  int SetSpeakerVolumeInternal(int iVolume);
  int SpeakerVolumeRequest(int iVolume, bool bInternal);
  int RemoteStatusRequest(bool bInternal);
  void StopPumpsAndWait();
  bool PumpsRunning();
  void AudioLoop();
  bool HoldPhoneVolumeAtZero();
  void ReleaseKeptVideoRing();
  std::unique_ptr<Impl> m_pImpl;
  std::atomic<bool> m_bIsShareScreen{false};
  std::atomic<bool> m_bIsConnected{false};
  std::atomic<bool> m_bIsShareAudio{false};
  std::atomic<float> m_fCurrentVolume{0.0f};
  std::atomic<int> m_iAddNum{0};
  std::atomic<int> m_iHubVolume{0};
};

#endif /* LUMORA_LUMORA_SERVICE_CONTROLLER_H */
