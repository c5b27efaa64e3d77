/*
 * Lumora: the exported C interface of the projection client.
 *
 * An app (or the controller of the app-facing layer) drives the whole system through these
 * functions: LumoraSetLog, LumoraInitialize, the setters and getters, the asynchronous requests
 * (discover, connect, play, stop, disconnect, conference controls), the two media entry points,
 * and finally LumoraUninitialize.
 *
 * Result codes (uint32_t): LUMORA_OK (0) success; LUMORA_E_FAILED (1) the operation failed;
 * LUMORA_E_PARAM (18) an argument was refused; LUMORA_E_NO_MEMORY (19); LUMORA_E_NO_CONFIG (22)
 * the client is not initialised; other values are passed through from the step that failed
 * (for example a message-bus code 0x8016xxxx when a request could not be queued).
 *
 * Asynchronous requests return only the result of queueing the request. Their outcome arrives
 * later through the notify callback given to LumoraInitialize; the callback always runs on the
 * client's notify thread, one notification at a time, in the order they were produced. No
 * outcome is dropped: while a slow callback holds up the notifications, the client waits for
 * room rather than dropping one, and a request that finds the request queue full is refused at
 * the call with the bus's queue-full code (0x80168008), nothing queued. Requests that overlap
 * share an outcome: a LumoraPlay queued while an earlier one is still starting joins that start
 * (one outcome for both); a play still starting when LumoraDisconnect or LumoraUninitialize
 * ends its connection hears notify 0 status 3 before notify 3; when the connection is lost
 * instead, notify 20 status 3 is the last word for the connection and for such a play.
 *
 * Every function may be called from any thread, except that LumoraInitialize and
 * LumoraUninitialize must not overlap any other call of this interface. Records are plain byte
 * layouts (little-endian words, texts NUL-terminated within their fixed size); the client copies
 * what it needs before returning, so the caller keeps ownership of every argument.
 */
#ifndef LUMORA_LUMORA_H
#define LUMORA_LUMORA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compile-time checks of the records' byte layouts, in C++ and in C (C11, or older C through a
 * negative array size). */
#if defined(__cplusplus)
#define LUMORA_LAYOUT_CHECK(cond, name) static_assert((cond), #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define LUMORA_LAYOUT_CHECK(cond, name) _Static_assert((cond), #name)
#else
#define LUMORA_LAYOUT_CHECK(cond, name) typedef char lumora_layout_##name[(cond) ? 1 : -1]
#endif

/* ---- Result codes ------------------------------------------------------------------------ */
#define LUMORA_OK 0u
#define LUMORA_E_FAILED 1u
#define LUMORA_E_NO_SOCKET 8u
#define LUMORA_E_PARAM 18u
#define LUMORA_E_NO_MEMORY 19u
#define LUMORA_E_CTRL_TYPE 21u
#define LUMORA_E_NO_CONFIG 22u
#define LUMORA_E_NO_TLS 25u
#define LUMORA_E_XML_NO_VALUE 27u
#define LUMORA_E_CODE_MALFORMED 28u

/* ---- Sizes ------------------------------------------------------------------------------- */
#define LUMORA_APP_INFO_LEN 128u
#define LUMORA_EXE_PATH_LEN 128u
#define LUMORA_LOG_PATH_LEN 228u
#define LUMORA_ADDR_LEN 128u
#define LUMORA_MAX_ADDR_NUM 8u
#define LUMORA_PASSWORD_LEN 128u
#define LUMORA_CODE_LEN 64u
#define LUMORA_TLS_PATH_LEN 512u
#define LUMORA_DISCOVER_PASSWORD_LEN 32u
#define LUMORA_DEVICE_NAME_LEN 512u
#define LUMORA_VERSION_TEXT_LEN 64u
#define LUMORA_MAX_SPEAKER_VOLUME 21u

/* ---- Notifications ----------------------------------------------------------------------- */

/* The notify callback: notify id, two parameters (param2 is 0 except for id 20) and the body,
 * null when the notification has none. The body is valid only during the call. The callback
 * runs on the notify thread; every later notification waits while it runs. */
typedef void (*LumoraNotifyCallback)(uint32_t uiNotifyId, uint32_t uiParam1, uint32_t uiParam2,
                                     const void *pBody);

/* Notify ids, with param1 and body. */
typedef enum LumoraNotifyId {
  LUMORA_NOTIFY_ERROR = 0,           /* param1 LumoraErrorStatus; body none, LumoraErrorInfo
                                        or LumoraDiscoverResult (see the status) */
  LUMORA_NOTIFY_CONNECTED = 1,       /* body LumoraDeviceInfo */
  LUMORA_NOTIFY_CODE_RESOLVED = 2,   /* body LumoraDiscoverResult */
  LUMORA_NOTIFY_DISCONNECTED = 3,    /* no body */
  LUMORA_NOTIFY_SHARE_STARTED = 4,   /* no body */
  LUMORA_NOTIFY_SHARE_STOPPED = 5,   /* no body */
  LUMORA_NOTIFY_CONF_STATUS = 6,     /* body LumoraRemoteServiceStatus */
  LUMORA_NOTIFY_MIC_MUTE_RESULT = 7, /* body uint32_t: the receiver's result, never 0 */
  LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT = 8,
  LUMORA_NOTIFY_SPEAKER_MUTE_RESULT = 9,
  LUMORA_NOTIFY_CAMERA_MUTE_RESULT = 10,
  LUMORA_NOTIFY_LEAVE_CONF_RESULT = 11,
  LUMORA_NOTIFY_END_CONF_RESULT = 12,
  LUMORA_NOTIFY_MIC_MUTE_CHANGED = 13, /* body uint32_t: 1 muted, 0 not muted */
  LUMORA_NOTIFY_CAMERA_MUTE_CHANGED = 14,
  LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED = 15, /* body uint32_t volume */
  LUMORA_NOTIFY_SPEAKER_MUTE_CHANGED = 16,
  LUMORA_NOTIFY_CHAIRMAN_CHANGED = 17, /* body uint32_t */
  LUMORA_NOTIFY_UNUSED_18 = 18,
  LUMORA_NOTIFY_LATEST_VERSION = 19,     /* param1 0 or the query's failure code; body the
                                            64-byte version text when param1 is 0 */
  LUMORA_NOTIFY_SHARE_STATUS = 20,       /* param1 LumoraServStatus, param2 reason */
  LUMORA_NOTIFY_CERT_VERIFY_FAILED = 21, /* body LumoraCertfileInfo */
  LUMORA_NOTIFY_CONF_STATE = 22          /* body LumoraConfStateInfo */
} LumoraNotifyId;

/* Error statuses: param1 of notify id 0 (and the status word of LumoraErrorInfo). */
typedef enum LumoraErrorStatus {
  LUMORA_ERR_SEARCH_CODE = 0,          /* projection-code search failed */
  LUMORA_ERR_CONNECT = 1,              /* connect failed */
  LUMORA_ERR_DISCONNECT = 2,           /* disconnect failed */
  LUMORA_ERR_START_SHARE = 3,          /* start sharing failed */
  LUMORA_ERR_STOP_SHARE = 4,           /* stop sharing failed */
  LUMORA_ERR_CONF_QUERY = 5,           /* conference status query failed */
  LUMORA_ERR_MIC_MUTE = 6,             /* microphone mute failed */
  LUMORA_ERR_SPEAKER_VOLUME = 7,       /* speaker volume failed */
  LUMORA_ERR_SPEAKER_MUTE = 8,         /* speaker mute failed */
  LUMORA_ERR_CAMERA_MUTE = 9,          /* camera mute failed */
  LUMORA_ERR_LEAVE_CONF = 10,          /* leave conference failed */
  LUMORA_ERR_END_CONF = 11,            /* end conference failed */
  LUMORA_ERR_LATEST_VERSION = 12,      /* latest-version query failed */
  LUMORA_ERR_CONNECT_BUSY = 13,        /* another connection is being opened */
  LUMORA_ERR_CONNECT_EXISTS = 14,      /* another connection has passed its password step */
  LUMORA_ERR_CODE_MALFORMED = 15,      /* projection code malformed */
  LUMORA_ERR_AUTHORISATION = 16,       /* receiver authorisation failed or timed out */
  LUMORA_ERR_SESSION_REFUSED_14 = 17,  /* the receiver refused the session (its reason 14) */
  LUMORA_ERR_SESSION_REFUSED_4 = 18,   /* ... reason 4 */
  LUMORA_ERR_SESSION_REFUSED_6 = 19,   /* ... reason 6 */
  LUMORA_ERR_SESSION_REFUSED_13 = 20,  /* ... reason 13 */
  LUMORA_ERR_SHARE_REFUSED = 21,       /* the receiver refused sharing (reason 11 or unknown) */
  LUMORA_ERR_SHARE_REFUSED_12 = 22,    /* ... reason 12 */
  LUMORA_ERR_SHARE_REFUSED_38 = 23,    /* ... reason 38 */
  LUMORA_ERR_SHARE_REFUSED_39 = 24,    /* ... reason 39 */
  LUMORA_ERR_SHARE_TOKEN = 25,         /* share token refused, or start sharing while sharing */
  LUMORA_ERR_LOOKUP_UNAUTHORISED = 26, /* the lookup service refused the code (unauthorised) */
  LUMORA_ERR_LOOKUP_LOCKED = 27,       /* the lookup service refused the code (locked) */
  LUMORA_ERR_MOUSE_SHAPE = 28,         /* mouse-shape update failed */
  LUMORA_ERR_NOT_NOTIFIED = 29,        /* internal marker: never sent */
  LUMORA_ERR_CONF_CTRL_UNKNOWN = 30    /* the receiver reported a conference control type this
                                          client does not know; body LumoraErrorInfo */
} LumoraErrorStatus;

/* Share statuses: param1 of notify id 20 and the value of LumoraGetShareStatus. */
typedef enum LumoraServStatus {
  LUMORA_SERV_CONNECTED = 0,     /* connected, not sharing */
  LUMORA_SERV_SHARING = 1,       /* sharing */
  LUMORA_SERV_SHARE_STOPPED = 2, /* sharing stopped by the receiver or the encoder */
  LUMORA_SERV_NO_CONNECTION = 3  /* no connection, or the connection was lost */
} LumoraServStatus;

/* ---- Records ----------------------------------------------------------------------------- */

/* Initialisation record of LumoraInitialize (256 bytes): two texts the client keeps. */
typedef struct LumoraAppInfo {
  char appInfo[LUMORA_APP_INFO_LEN];
  char exePath[LUMORA_EXE_PATH_LEN];
} LumoraAppInfo;

/* Log-info record of LumoraSetLog (236 bytes). */
typedef struct LumoraLogInfo {
  char path[LUMORA_LOG_PATH_LEN]; /* log directory; at most 225 characters */
  int32_t level;                  /* 0 error, 1 warning, 2 information, 3 debug */
  uint32_t enable;                /* 0: change nothing */
} LumoraLogInfo;

/* Share-policy record of LumoraSetPolicy (12 bytes). */
typedef struct LumoraSharePolicy {
  uint32_t eShareQuaity;    /* 0, 1 or 2 */
  uint32_t bIsShareAudio;   /* 0 no sound, otherwise share the sound */
  uint32_t isCompatibility; /* payload-encryption compatibility */
} LumoraSharePolicy;

/* TLS record of LumoraSetTls (1560 bytes). */
typedef struct LumoraTlsInfo {
  char caCertpath[LUMORA_TLS_PATH_LEN];     /* directory of trusted CA files (lookup service,
                                               control channel) */
  char clientCertpath[LUMORA_TLS_PATH_LEN]; /* directory of trusted CA files (receiver HTTPS) */
  char acReserved1[LUMORA_TLS_PATH_LEN];    /* kept, read by nothing */
  char acReserved2[16];                     /* kept, read by nothing */
  uint32_t verifyMode;                      /* 0..3; 1 turns certificate verification on */
  uint32_t uiReserved;                      /* kept, read by nothing */
} LumoraTlsInfo;

/* Audio-capability record (four words, stored as given). */
typedef struct LumoraAudioCapability {
  uint32_t auiValue[4];
} LumoraAudioCapability;

/* Video-capability record: first 0..3, second and third at least 0, fourth 0..1. */
typedef struct LumoraVideoCapability {
  int32_t aiValue[4];
} LumoraVideoCapability;

/* Error-info body of some error notifications (264 bytes). */
typedef struct LumoraErrorInfo {
  uint32_t uiReserved; /* 0 */
  char acText[256];    /* empty */
  uint32_t uiStatus;   /* the LumoraErrorStatus, equal to param1 */
} LumoraErrorInfo;

/* Connect result (notify id 1, 644 bytes). */
typedef struct LumoraDeviceInfo {
  char deviceAddress[LUMORA_ADDR_LEN];     /* the receiver address in use */
  char deviceName[LUMORA_DEVICE_NAME_LEN]; /* the receiver's site name */
  uint32_t isSupportRemote;                /* remote-control support flag */
} LumoraDeviceInfo;

/* Code-search result (notify id 2, and some error notifications; 1064 bytes). */
typedef struct LumoraDiscoverResult {
  char address[LUMORA_MAX_ADDR_NUM][LUMORA_ADDR_LEN]; /* the first addressNum are addresses */
  char password[LUMORA_DISCOVER_PASSWORD_LEN];        /* connection password text */
  uint32_t addressNum;
  uint32_t uiResultCode; /* the lookup service's result code, 0 after a local decode */
} LumoraDiscoverResult;

/* Conference status (notify id 6, 24 bytes). */
typedef struct LumoraRemoteServiceStatus {
  uint32_t isMute;
  uint32_t isCameraMute;
  uint32_t volume;
  uint32_t isSpeakerMute;
  uint32_t isChairman;
  uint32_t isBase;
} LumoraRemoteServiceStatus;

/* Conference state (notify id 22, 8 bytes); each 0 or 1. */
typedef struct LumoraConfStateInfo {
  uint32_t udwConfstate;
  uint32_t udwSendAuxState;
} LumoraConfStateInfo;

/* Certificate-verification body (notify id 21, 964 bytes). */
typedef struct LumoraCertfileInfo {
  uint32_t uiVerifyResult; /* 0 whenever this notification is sent */
  uint8_t aucReserved[960];
} LumoraCertfileInfo;

LUMORA_LAYOUT_CHECK(sizeof(LumoraAppInfo) == 256, app_info_size);
LUMORA_LAYOUT_CHECK(offsetof(LumoraAppInfo, exePath) == 128, app_info_exe_path);
LUMORA_LAYOUT_CHECK(sizeof(LumoraLogInfo) == 236, log_info_size);
LUMORA_LAYOUT_CHECK(offsetof(LumoraLogInfo, level) == 228, log_info_level);
LUMORA_LAYOUT_CHECK(offsetof(LumoraLogInfo, enable) == 232, log_info_enable);
LUMORA_LAYOUT_CHECK(sizeof(LumoraSharePolicy) == 12, share_policy_size);
LUMORA_LAYOUT_CHECK(sizeof(LumoraTlsInfo) == 1560, tls_info_size);
LUMORA_LAYOUT_CHECK(offsetof(LumoraTlsInfo, clientCertpath) == 512, tls_info_client_path);
LUMORA_LAYOUT_CHECK(offsetof(LumoraTlsInfo, acReserved2) == 1536, tls_info_reserved2);
LUMORA_LAYOUT_CHECK(offsetof(LumoraTlsInfo, verifyMode) == 1552, tls_info_verify_mode);
LUMORA_LAYOUT_CHECK(sizeof(LumoraAudioCapability) == 16, audio_capability_size);
LUMORA_LAYOUT_CHECK(sizeof(LumoraVideoCapability) == 16, video_capability_size);
LUMORA_LAYOUT_CHECK(sizeof(LumoraErrorInfo) == 264, error_info_size);
LUMORA_LAYOUT_CHECK(offsetof(LumoraErrorInfo, uiStatus) == 260, error_info_status);
LUMORA_LAYOUT_CHECK(sizeof(LumoraDeviceInfo) == 644, device_info_size);
LUMORA_LAYOUT_CHECK(offsetof(LumoraDeviceInfo, deviceName) == 128, device_info_name);
LUMORA_LAYOUT_CHECK(offsetof(LumoraDeviceInfo, isSupportRemote) == 640, device_info_remote);
LUMORA_LAYOUT_CHECK(sizeof(LumoraDiscoverResult) == 1064, discover_result_size);
LUMORA_LAYOUT_CHECK(offsetof(LumoraDiscoverResult, password) == 1024, discover_result_password);
LUMORA_LAYOUT_CHECK(offsetof(LumoraDiscoverResult, addressNum) == 1056, discover_result_count);
LUMORA_LAYOUT_CHECK(offsetof(LumoraDiscoverResult, uiResultCode) == 1060, discover_result_code);
LUMORA_LAYOUT_CHECK(sizeof(LumoraRemoteServiceStatus) == 24, remote_service_status_size);
LUMORA_LAYOUT_CHECK(sizeof(LumoraConfStateInfo) == 8, conf_state_info_size);
LUMORA_LAYOUT_CHECK(sizeof(LumoraCertfileInfo) == 964, certfile_info_size);

/* ---- Version ----------------------------------------------------------------------------- */

/* "@(#)PROGRAM:Lumora_SDK  PROJECT:Lumora_SDK-1" and a line feed. */
extern const unsigned char Lumora_SDKVersionString[];
/* 1.0 */
extern const double Lumora_SDKVersionNumber;

/* ---- Start and stop ---------------------------------------------------------------------- */

/* LumoraInitialize: starts the client (threads, queues, configuration, media service) and
 * stores pfnCallback (may be null: notifications are then dropped).
 * Returns 0; 1 for a null record or when start-up fails (also when the client runs already,
 * and when called from the notify callback). A text of the record that is not terminated within
 * its 128 bytes is logged and kept as an empty text; start-up goes on. After a failed start-up
 * LumoraUninitialize cleans up, and a later LumoraInitialize may succeed. */
uint32_t LumoraInitialize(const LumoraAppInfo *pstAppInfo, LumoraNotifyCallback pfnCallback);

/* LumoraUninitialize: ends a connection (posting a disconnect request behind the requests
 * already queued, then waiting at most 5 s for it to be handled, a connection being opened
 * included; notify 3 comes only when a connection was open or being opened, so an app that
 * disconnected before hears it once), stops the threads, delivers the notifications still
 * queued and frees the client. Every request queued before the call is answered before it
 * returns; when the 5 s have passed, a connect under way ends by its own time-outs and one not
 * yet begun is refused (notify 0 status 1). Returns 0; 1 in two cases, which the client log
 * tells apart: no client exists ("no client to shut down"), or a call of another thread or a
 * timer tick was still inside after the bounded wait (the client is shut down, but what that
 * call uses is kept and freed by the next clean shut-down; "uninit incomplete: ..."); the bus's
 * code when the disconnect request of a running client could not be queued (nothing is shut down
 * then). Must not be called from the notify callback. */
uint32_t LumoraUninitialize(void);

/* LumoraSetLog: opens the client log "projection_client.log" in the record's directory (and
 * passes the settings to the media service). May be called before LumoraInitialize.
 * The media service receives the same settings even when the client log cannot be opened; a
 * refusal by the media service is logged and does not change the result.
 * Returns 0 (also for enable 0, which changes nothing); 18 for a null record or a level outside
 * 0..3; 1 when the directory is empty or 226 characters or longer, or the log file cannot be
 * opened. */
uint32_t LumoraSetLog(const LumoraLogInfo *pstLogInfo);

/* ---- Asynchronous requests --------------------------------------------------------------- */
/* Each returns 0 when the request is queued, 18 when an argument is refused (nothing queued),
 * or the bus's code. The outcome is notified. */

/* LumoraDiscover: resolves a projection code, through the lookup service at pcLookupAddress
 * (may be null or empty: decode the code locally) and uiPort. 18: code null, empty or 64
 * characters or longer; address 128 characters or longer; port above 65535. Outcome: notify 2
 * with LumoraDiscoverResult, or notify 0 (status 15 for a malformed code, 0 otherwise). */
uint32_t LumoraDiscover(const char *pcCode, const char *pcLookupAddress, uint32_t uiPort);

/* LumoraConnect: connects to one of uiCount (1..8) candidate addresses on uiPort with the
 * password. 18: null list or empty first address, count 0 or above 8, an address or the
 * password 128 characters or longer, port above 65535. The password is wiped from the client's
 * memory once used. Outcome: notify 1 with LumoraDeviceInfo, or notify 0. */
uint32_t LumoraConnect(uint32_t uiPort, uint32_t uiCount,
                       const char (*pacAddresses)[LUMORA_ADDR_LEN], const char *pcPassword);

uint32_t LumoraDisconnect(void);             /* notify 3, or notify 0 status 2 */
uint32_t LumoraPlay(void);                   /* notify 4, or notify 0 status 3 / 25 */
uint32_t LumoraStop(void);                   /* notify 5, or notify 0 status 4 */
uint32_t LumoraGetRemoteServiceStatus(void); /* notify 6, or notify 0 status 5 */
/* LumoraGetSdkLastestVersion: notify 19; when the query cannot be sent (no connection), notify
 * 19 with the failure code in param1 and then notify 0 status 12. */
uint32_t LumoraGetSdkLastestVersion(void);

/* Conference controls: mute is 1 for "mute" when not 0. Outcome: notify 7..12 or notify 0.
 * Each control and each LumoraGetRemoteServiceStatus has one outcome: one still unanswered by
 * the receiver when its connection ends gets its notify 0 (status 6..11 with LumoraErrorInfo;
 * status 5 without a body) before "disconnected", or with the loss. */
uint32_t LumoraSetRemoteMicMute(uint32_t uiMute);
uint32_t LumoraSetRemoteCameraMute(uint32_t uiMute);
uint32_t LumoraSetRemoteSpeakerMute(uint32_t uiMute);
/* LumoraSetRemoteSpeakerVolume: 18 above 21. */
uint32_t LumoraSetRemoteSpeakerVolume(uint32_t uiVolume);
uint32_t LumoraLeaveConference(void);
uint32_t LumoraEndConference(void);

/* LumoraSetMouseShape: only 0, 252, 253 and 255 are accepted; any other shape returns 1. */
uint32_t LumoraSetMouseShape(uint32_t uiShape);

/* ---- Synchronous setters and getters ----------------------------------------------------- */

/* LumoraSetPolicy: stores the share policy. 18: null, or quality outside 0..2; 1: no client. */
uint32_t LumoraSetPolicy(const LumoraSharePolicy *pstPolicy);

/* LumoraGetpolicy: writes quality and sound flag into puiPolicy[0] and puiPolicy[1].
 * When the app has set a policy, its values are returned. Otherwise the saved policy file
 * "save_share_policy.xml" in the policy directory (the client's working directory when it was
 * initialised) is read and its values, when valid, become the policy. Returns 0; 18 for null;
 * 22 without a client; 1 when the file is missing, unreadable, too large, not a regular file (a
 * link, FIFO or directory under that name is refused without being read) or holds a value out of
 * range (the policy is then unchanged); an XML code for a malformed file. */
uint32_t LumoraGetpolicy(uint32_t *puiPolicy);

/* LumoraSetAudioCapability / LumoraSetVideoCapability: stored. 18 for null (or a video word out
 * of its range); 22 without a client. */
uint32_t LumoraSetAudioCapability(const LumoraAudioCapability *pstCaps);
uint32_t LumoraSetVideoCapability(const LumoraVideoCapability *pstCaps);

/* LumoraSetTransparentWindow: stored. 18 for window 0; 22 without a client. */
uint32_t LumoraSetTransparentWindow(int32_t iValue, uint64_t ulWindow);

/* LumoraSetTls: stores the TLS settings. 18: null, verifyMode above 3, a text not terminated
 * within its field, or no client. Nothing is stored when any check fails. */
uint32_t LumoraSetTls(const LumoraTlsInfo *pstTls);

/* LumoraSetDeviceType: 0 is accepted and changes nothing; any other value 18. */
uint32_t LumoraSetDeviceType(uint32_t uiType);

/* LumoraSetDisplayScreen: 0 or 1, else 18; 18 without a client. */
uint32_t LumoraSetDisplayScreen(int32_t iScreen);

/* LumoraSetScreenInfo: two pairs of words (screen width and height, a further pair); a null
 * pointer stores a zero pair. 1 without a client. */
uint32_t LumoraSetScreenInfo(const uint32_t *puiScreenSize, const uint32_t *puiSecondPair);

/* LumoraGetSdkVersion: copies "LumoraSDK 1.0.0". 18 for a null buffer or one shorter than 16
 * bytes (it is then left empty). */
uint32_t LumoraGetSdkVersion(char *pcBuffer, uint32_t uiSize);

/* LumoraGetIsSupportH264HW: 1 written when hardware H.264 encoding is available, else 0.
 * 18 for null; 1 when the client or the media service cannot answer. */
uint32_t LumoraGetIsSupportH264HW(int32_t *piSupport);

/* LumoraGetShareStatus: writes a LumoraServStatus. 1 for null, or without a client (3 is
 * written then). */
uint32_t LumoraGetShareStatus(int32_t *piStatus);

/* ---- Media entry points (no entry log line) ---------------------------------------------- */

/* LumoraSendVideoData: hands one retained pixel buffer (its 8-byte reference) to the client,
 * which takes ownership in every case: it is queued while sharing, otherwise released at once
 * (0). While sharing it returns 0 when queued; 1 (the queue's code) for a null reference, a
 * length of 0 or a share stopping meanwhile; LUMORA_E_PARAM (18) for a frame the encoder cannot
 * take: a size outside 90..3840 x 90..2160 once scaled for the display, or, with the software
 * encoder (the one used where the engine has no hardware H.264 codec), a pixel format other
 * than NV12 ('420v' or '420f'); the share goes on at the last good frame. */
uint32_t LumoraSendVideoData(void *pPixelBuffer, uint32_t uiSize, uint32_t uiWidth,
                             uint32_t uiHeight);

/* LumoraSendAudioData: copies one sound chunk for sending while sharing with sound. Returns 0
 * (also when not sharing or sound is off: nothing is queued); 1 without a client. */
uint32_t LumoraSendAudioData(const char *pcData, uint32_t uiLength);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_LUMORA_H */
