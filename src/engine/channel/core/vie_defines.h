// Engine-wide conventions of the channel layer: the trace id word and the table of error codes
// the sub-interfaces store in the shared last-error word.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_DEFINES_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_DEFINES_H

namespace vxe_engine {

// Trace id words: (engine instance id << 16) + the channel or capture id, 0xFFFF in the low half
// when there is none (or the id is -1).
inline int ViEId(int iInstanceId, int iChannelId = -1) {
  return static_cast<int>(
      (static_cast<unsigned>(iInstanceId) << 16) +
      (iChannelId == -1 ? 0xFFFFu : static_cast<unsigned>(iChannelId) & 0xFFFFu));
}

// Codes a failing sub-interface operation stores as the engine's last error.
enum ViEErrors {
  kViENotInitialized = 12000,  // engine instance not initialised
  kViEBaseChannelCreationFailed = 12001,
  kViEBaseInvalidChannelId = 12002,  // channel (or its encoder) does not exist
  kViEAPIDoesNotExist = 12003,       // Release called more often than GetInterface
  kViEBaseAlreadySending = 12004,
  kViEBaseNotSending = 12005,
  kViEBaseUnknownError = 12007,
  kViECodecInvalidArgument = 12100,  // no codec at the given list number
  kViECodecObserverAlreadyRegistered = 12101,
  kViECodecObserverNotRegistered = 12102,
  kViECodecInvalidCodec = 12103,
  kViECodecInvalidChannelId = 12104,
  kViECodecInUse = 12105,
  kViECodecUnknownError = 12106,
  kViECaptureDeviceAlreadyConnected = 12300,
  kViECaptureDeviceDoesNotExist = 12301,
  kViECaptureDeviceInvalidChannelId = 12302,
  kViECaptureDeviceNotConnected = 12303,
  kViECaptureDeviceAlreadyAllocated = 12306,
  kViECaptureObserverAlreadyRegistered = 12308,
  kViECaptureObserverNotRegistered = 12309,
  kViECaptureDeviceAlreadyStarted = 12310,  // returned, not stored
  kViECaptureDeviceUnableToCreate = 12311,
  kViECaptureDeviceNotStarted = 12312,  // returned, not stored
  kViECaptureDeviceUnknownError = 12313,
  kViENetworkInvalidChannelId = 12500,
  kViENetworkAlreadySending = 12503,
  kViENetworkObserverAlreadyRegistered = 12509,
  kViENetworkObserverNotRegistered = 12510,
  kViENetworkUnknownError = 12511,
  kViERtpRtcpInvalidChannelId = 12600,
  kViERtpRtcpAlreadySending = 12601,
  kViERtpRtcpNotSending = 12602,
  kViERtpRtcpRtcpDisabled = 12603,
  kViERtpRtcpObserverAlreadyRegistered = 12604,
  kViERtpRtcpObserverNotRegistered = 12605,
  kViERtpRtcpUnknownError = 12606,
  kViEEncryptionInvalidChannelId = 12700,
  kViEEncryptionUnknownError = 12701,
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_DEFINES_H
