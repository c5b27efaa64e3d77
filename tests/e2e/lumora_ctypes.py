"""ctypes view of the exported Lumora C interface (include/lumora/lumora.h) and of the recording
media stand-in that the e2e library carries in place of the media control service."""

import ctypes
import glob
import os
import queue
import threading

ADDR_LEN = 128
MAX_ADDR_NUM = 8

OK = 0
E_FAILED = 1
E_PARAM = 18
E_NO_CONFIG = 22

NOTIFY_ERROR = 0
NOTIFY_CONNECTED = 1
NOTIFY_CODE_RESOLVED = 2
NOTIFY_DISCONNECTED = 3
NOTIFY_SHARE_STARTED = 4
NOTIFY_SHARE_STOPPED = 5
NOTIFY_CONF_STATUS = 6
NOTIFY_MIC_MUTE_RESULT = 7
NOTIFY_SPEAKER_VOLUME_RESULT = 8
NOTIFY_LEAVE_CONF_RESULT = 11
NOTIFY_END_CONF_RESULT = 12
NOTIFY_MIC_MUTE_CHANGED = 13
NOTIFY_SPEAKER_VOLUME_CHANGED = 15
NOTIFY_CHAIRMAN_CHANGED = 17
NOTIFY_LATEST_VERSION = 19
NOTIFY_SHARE_STATUS = 20
NOTIFY_CERT_VERIFY_FAILED = 21
NOTIFY_CONF_STATE = 22
CERTFILE_INFO_LEN = 964

ERR_SEARCH_CODE = 0
ERR_CONNECT = 1
ERR_START_SHARE = 3
ERR_LATEST_VERSION = 12
ERR_CODE_MALFORMED = 15
ERR_CONNECT_BUSY = 13
ERR_CONNECT_EXISTS = 14
ERR_AUTHORISATION = 16
ERR_SESSION_REFUSED_14 = 17
ERR_SESSION_REFUSED_4 = 18
ERR_SESSION_REFUSED_6 = 19
ERR_SESSION_REFUSED_13 = 20
ERR_LOOKUP_UNAUTHORISED = 26
ERR_LOOKUP_LOCKED = 27

SERV_NO_CONNECTION = 3


class AppInfo(ctypes.Structure):
    _fields_ = [("appInfo", ctypes.c_char * 128), ("exePath", ctypes.c_char * 128)]


class LogInfo(ctypes.Structure):
    _fields_ = [("path", ctypes.c_char * 228), ("level", ctypes.c_int32),
                ("enable", ctypes.c_uint32)]


class SharePolicy(ctypes.Structure):
    _fields_ = [("eShareQuaity", ctypes.c_uint32), ("bIsShareAudio", ctypes.c_uint32),
                ("isCompatibility", ctypes.c_uint32)]


class TlsInfo(ctypes.Structure):
    _fields_ = [("caCertpath", ctypes.c_char * 512), ("clientCertpath", ctypes.c_char * 512),
                ("reserved1", ctypes.c_char * 512), ("reserved2", ctypes.c_char * 16),
                ("verifyMode", ctypes.c_uint32), ("reserved3", ctypes.c_uint32)]


class AudioCapability(ctypes.Structure):
    _fields_ = [("value", ctypes.c_uint32 * 4)]


class VideoCapability(ctypes.Structure):
    _fields_ = [("value", ctypes.c_int32 * 4)]


class DiscoverResult(ctypes.Structure):
    _fields_ = [("address", (ctypes.c_char * ADDR_LEN) * MAX_ADDR_NUM),
                ("password", ctypes.c_char * 32), ("addressNum", ctypes.c_uint32),
                ("uiResultCode", ctypes.c_uint32)]

    def addresses(self):
        return [self.address[i].value.decode() for i in range(self.addressNum)]


class DeviceInfo(ctypes.Structure):
    _fields_ = [("deviceAddress", ctypes.c_char * 128), ("deviceName", ctypes.c_char * 512),
                ("isSupportRemote", ctypes.c_uint32)]


assert ctypes.sizeof(DeviceInfo) == 644
assert ctypes.sizeof(AppInfo) == 256
assert ctypes.sizeof(LogInfo) == 236
assert ctypes.sizeof(SharePolicy) == 12
assert ctypes.sizeof(TlsInfo) == 1560
assert ctypes.sizeof(DiscoverResult) == 1064

NotifyCallback = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
                                  ctypes.c_void_p)
AddressList = ctypes.c_char * ADDR_LEN


def address_list(*addresses):
    """A char[count][128] array of addresses: LumoraConnect's candidates, or the local addresses
    given to the 8-digit decoder."""
    array = (AddressList * len(addresses))()
    for i, address in enumerate(addresses):
        array[i].value = address
    return array

_U32 = ctypes.c_uint32
_SIGNATURES = {
    "LumoraInitialize": [ctypes.POINTER(AppInfo), NotifyCallback],
    "LumoraUninitialize": [],
    "LumoraSetLog": [ctypes.POINTER(LogInfo)],
    "LumoraDiscover": [ctypes.c_char_p, ctypes.c_char_p, _U32],
    "LumoraConnect": [_U32, _U32, ctypes.POINTER(AddressList), ctypes.c_char_p],
    "LumoraDisconnect": [],
    "LumoraPlay": [],
    "LumoraStop": [],
    "LumoraGetRemoteServiceStatus": [],
    "LumoraGetSdkLastestVersion": [],
    "LumoraSetRemoteMicMute": [_U32],
    "LumoraSetRemoteCameraMute": [_U32],
    "LumoraSetRemoteSpeakerMute": [_U32],
    "LumoraSetRemoteSpeakerVolume": [_U32],
    "LumoraLeaveConference": [],
    "LumoraEndConference": [],
    "LumoraSetMouseShape": [_U32],
    "LumoraSetPolicy": [ctypes.POINTER(SharePolicy)],
    "LumoraGetpolicy": [ctypes.POINTER(_U32)],
    "LumoraSetAudioCapability": [ctypes.POINTER(AudioCapability)],
    "LumoraSetVideoCapability": [ctypes.POINTER(VideoCapability)],
    "LumoraSetTransparentWindow": [ctypes.c_int32, ctypes.c_uint64],
    "LumoraSetTls": [ctypes.POINTER(TlsInfo)],
    "LumoraSetDeviceType": [_U32],
    "LumoraSetDisplayScreen": [ctypes.c_int32],
    "LumoraSetScreenInfo": [ctypes.POINTER(_U32), ctypes.POINTER(_U32)],
    "LumoraGetSdkVersion": [ctypes.c_char_p, _U32],
    "LumoraGetIsSupportH264HW": [ctypes.POINTER(ctypes.c_int32)],
    "LumoraGetShareStatus": [ctypes.POINTER(ctypes.c_int32)],
    "LumoraSendVideoData": [ctypes.c_void_p, _U32, _U32, _U32],
    "LumoraSendAudioData": [ctypes.c_char_p, _U32],
    "LumoraMediaRecorderReset": [],
    "LumoraMediaRecorderSetInitResult": [_U32],
    "LumoraMediaRecorderCount": [ctypes.c_char_p],
    "LumoraMediaRecorderJournal": [ctypes.c_char_p, _U32],
    "LumoraE2eDecodeWithLocalAddresses": [ctypes.c_char_p, ctypes.c_void_p, _U32,
                                          ctypes.POINTER(DiscoverResult)],
    "LumoraE2eSendFrame": [_U32, _U32],
    "LumoraE2eSendKeptFrame": [_U32, _U32],
    "LumoraE2eKeptFramesHeld": [],
    "LumoraE2eDropKeptFrames": [],
    "LumoraE2eQueueAudio": [ctypes.c_char_p, _U32],
    "LumoraMediaRecorderSetPullRate": [_U32],
    "LumoraMediaRecorderSetPacketPlan": [_U32, _U32, ctypes.c_uint16],
    "LumoraMediaRecorderFramesPulled": [],
    "LumoraMediaRecorderPullTime": [_U32],
    "LumoraMediaRecorderEmittedCount": [],
    "LumoraMediaRecorderEmitted": [_U32, ctypes.c_void_p, _U32],
    "LumoraE2eLastSession": [ctypes.c_char_p, ctypes.POINTER(_U32), ctypes.c_char_p,
                             ctypes.c_char_p],
}

_RESTYPES = {"LumoraMediaRecorderPullTime": ctypes.c_uint64}


def find_library():
    """The e2e library: $LUMORA_E2E_LIB, else the build folders' tests/e2e/liblumora_e2e.so."""
    explicit = os.environ.get("LUMORA_E2E_LIB")
    if explicit:
        return explicit
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    candidates = []
    build_dir = os.environ.get("LUMORA_BUILD_DIR")
    if build_dir:
        candidates.append(os.path.join(build_dir, "tests", "e2e", "liblumora_e2e.so"))
    candidates += [os.path.join(root, "build", "normal", "tests", "e2e", "liblumora_e2e.so"),
                   os.path.join(root, "build", "tests", "e2e", "liblumora_e2e.so")]
    for path in candidates:
        if os.path.exists(path):
            return path
    found = sorted(glob.glob(os.path.join(root, "build*", "**", "tests", "e2e", "liblumora_e2e.so"),
                             recursive=True), key=os.path.getmtime)
    return found[-1] if found else None


def load(path):
    lib = ctypes.CDLL(path)
    for name, argtypes in _SIGNATURES.items():
        func = getattr(lib, name)
        func.argtypes = argtypes
        func.restype = _RESTYPES.get(name, ctypes.c_uint32)
    return lib


class Notifications:
    """Records every notification with the thread it arrived on; bodies of the code-search
    result are decoded, other bodies are only marked present."""

    def __init__(self):
        self._queue = queue.Queue()
        self.callback = NotifyCallback(self._on_notify)

    def _on_notify(self, notify_id, param1, param2, body):
        result = None
        if body and 7 <= notify_id <= 17:
            result = ctypes.c_uint32.from_buffer_copy(ctypes.string_at(body, 4)).value
        if body and notify_id == NOTIFY_CONF_STATUS:
            result = list((ctypes.c_uint32 * 6).from_buffer_copy(ctypes.string_at(body, 24)))
        if body and notify_id == NOTIFY_CONF_STATE:
            result = list((ctypes.c_uint32 * 2).from_buffer_copy(ctypes.string_at(body, 8)))
        if body and notify_id == NOTIFY_LATEST_VERSION:
            result = ctypes.string_at(body, 64).split(b"\0", 1)[0]
        if body and notify_id == NOTIFY_CONNECTED:
            result = DeviceInfo.from_buffer_copy(ctypes.string_at(body, ctypes.sizeof(DeviceInfo)))
        if body and notify_id == NOTIFY_CERT_VERIFY_FAILED:
            result = ctypes.string_at(body, CERTFILE_INFO_LEN)
        if body and notify_id == NOTIFY_CODE_RESOLVED:
            result = DiscoverResult.from_buffer_copy(ctypes.string_at(body, ctypes.sizeof(DiscoverResult)))
        self._queue.put({"id": notify_id, "param1": param1, "param2": param2,
                         "has_body": bool(body), "result": result,
                         "thread": threading.get_ident()})

    def get(self, timeout=5.0):
        return self._queue.get(timeout=timeout)

    def take(self, count, timeout=10.0):
        return [self.get(timeout) for _ in range(count)]

    def drain(self, settle=0.2):
        items = []
        while True:
            try:
                items.append(self._queue.get(timeout=settle))
            except queue.Empty:
                return items


def last_session(lib):
    """(count, transmit id, serial, key bytes, IV bytes) of the last session the client stored."""
    transmit = ctypes.create_string_buffer(65)
    serial = ctypes.c_uint32(0)
    key = ctypes.create_string_buffer(32)
    iv = ctypes.create_string_buffer(16)
    count = lib.LumoraE2eLastSession(transmit, ctypes.byref(serial), key, iv)
    return count, transmit.value.decode(), serial.value, key.raw, iv.raw


def emitted(lib, index):
    """The RTP packet the media stand-in emitted as its index-th (header and plain payload)."""
    size = lib.LumoraMediaRecorderEmitted(index, None, 0)
    buf = ctypes.create_string_buffer(size)
    lib.LumoraMediaRecorderEmitted(index, buf, size)
    return buf.raw


def journal(lib):
    """The media stand-in's journal, one line per MEDIA_ call."""
    size = lib.LumoraMediaRecorderJournal(None, 0) + 1
    buf = ctypes.create_string_buffer(size)
    lib.LumoraMediaRecorderJournal(buf, size)
    return buf.value.decode().splitlines()
