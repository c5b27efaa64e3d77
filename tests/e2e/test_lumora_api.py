"""The exported Lumora C interface driven as an app drives it, through ctypes."""

import ctypes
import os
import threading

import pytest

import lumora_ctypes as lc
from conftest import app_info


def set_log(lib, directory, level=3, enable=1):
    info = lc.LogInfo()
    info.path = os.fsencode(directory)
    info.level = level
    info.enable = enable
    return lib.LumoraSetLog(info)


def discover(lib, notes, code, lookup=None, port=0):
    assert lib.LumoraDiscover(code, lookup, port) == lc.OK
    return notes.get()


def test_start_configure_discover_stop_and_start_again(lib, notes, tmp_path):
    assert set_log(lib, tmp_path) == lc.OK
    lib.LumoraMediaRecorderReset()
    assert lib.LumoraInitialize(app_info(), notes.callback) == lc.OK

    # Share policy, TLS settings, device type, screen, versions.
    assert lib.LumoraSetPolicy(lc.SharePolicy(2, 1, 0)) == lc.OK
    policy = (ctypes.c_uint32 * 2)()
    assert lib.LumoraGetpolicy(policy) == lc.OK
    assert list(policy) == [2, 1]
    tls = lc.TlsInfo()
    tls.caCertpath = b"/etc/ssl/certs"
    tls.clientCertpath = b"/etc/ssl/certs"
    tls.verifyMode = 1
    assert lib.LumoraSetTls(tls) == lc.OK
    assert lib.LumoraSetDeviceType(0) == lc.OK
    assert lib.LumoraSetDisplayScreen(1) == lc.OK
    screen = (ctypes.c_uint32 * 2)(1170, 2532)
    assert lib.LumoraSetScreenInfo(screen, None) == lc.OK
    assert lib.LumoraSetAudioCapability(lc.AudioCapability()) == lc.OK
    assert lib.LumoraSetVideoCapability(lc.VideoCapability((ctypes.c_int32 * 4)(3, 1, 1, 1))) == lc.OK
    assert lib.LumoraSetTransparentWindow(1, 0x1234) == lc.OK
    version = ctypes.create_string_buffer(32)
    assert lib.LumoraGetSdkVersion(version, 32) == lc.OK
    assert version.value == b"LumoraSDK 1.0.0"
    text = ctypes.string_at(ctypes.addressof(ctypes.c_char.in_dll(lib, "Lumora_SDKVersionString")))
    assert text == b"@(#)PROGRAM:Lumora_SDK  PROJECT:Lumora_SDK-1\n"
    assert ctypes.c_double.in_dll(lib, "Lumora_SDKVersionNumber").value == 1.0
    status = ctypes.c_int32(-1)
    assert lib.LumoraGetShareStatus(ctypes.byref(status)) == lc.OK
    assert status.value == lc.SERV_NO_CONNECTION

    # 8-letter code: one address and a 6-digit binary password.
    note = discover(lib, notes, b"BAAAAAAA")
    assert (note["id"], note["param1"]) == (lc.NOTIFY_CODE_RESOLVED, 0)
    assert note["result"].addresses() == ["128.178.187.222"]
    assert note["result"].password == b"000001"
    assert note["thread"] != threading.get_ident()

    # 8-digit code: one candidate per local IPv4 address (this host's, which may be none), each
    # with the code's last three octets.
    note = discover(lib, notes, b"97018922")
    assert note["id"] == lc.NOTIFY_CODE_RESOLVED
    assert note["result"].password == b"101"
    assert all(address.split(".", 1)[1] == "42.100.200" for address in note["result"].addresses())
    # The same decoding with a list of local addresses given: the first octet of each.
    given = lc.DiscoverResult()
    assert lib.LumoraE2eDecodeWithLocalAddresses(
        b"97018922", lc.address_list(b"10.1.2.3", b"192.168.7.9"), 2,
        ctypes.byref(given)) == lc.OK
    assert given.addresses() == ["10.42.100.200", "192.42.100.200"]
    assert given.password == b"101"
    assert lib.LumoraE2eDecodeWithLocalAddresses(
        b"97018922", lc.address_list(b""), 0, ctypes.byref(given)) == lc.OK
    assert given.addresses() == []

    # Bad codes: notify 0 with status 15 and no body.
    for code in (b"1234567", b"1234ABCD", b"abcdefgh", b"ABCDEF"):
        note = discover(lib, notes, code)
        assert (note["id"], note["param1"], note["has_body"]) == (lc.NOTIFY_ERROR, lc.ERR_CODE_MALFORMED, False)

    assert lib.LumoraUninitialize() == lc.OK
    assert lib.LumoraUninitialize() == lc.E_FAILED

    # A second cycle in the same process. (Shut-down posts a disconnect request, whose
    # notification may have arrived before the notify thread stopped.)
    assert all(note["id"] == lc.NOTIFY_DISCONNECTED for note in notes.drain(settle=0.01))
    assert lib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    # A fresh configuration exists: the app's policy of the first cycle is gone (the getter reads
    # the saved policy file of the working directory again, and with none there fails with 1),
    # and a new policy is taken.
    policy = (ctypes.c_uint32 * 2)()
    if not os.path.exists("save_share_policy.xml"):
        assert lib.LumoraGetpolicy(policy) == lc.E_FAILED
    assert lib.LumoraSetPolicy(lc.SharePolicy(0, 0, 0)) == lc.OK
    assert lib.LumoraGetpolicy(policy) == lc.OK
    assert list(policy) == [0, 0]
    note = discover(lib, notes, b"AAAAAAAA")
    assert note["result"].addresses() == ["0.0.0.0"]
    assert lib.LumoraUninitialize() == lc.OK
    assert lib.LumoraMediaRecorderCount(b"MEDIA_Init") == 2

    # Every exported function called logged its entry with the tag "API".
    log_text = (tmp_path / "projection_client.log").read_text(errors="replace")
    api_lines = [line for line in log_text.splitlines() if "[API]" in line]
    for function in ("LumoraInitialize", "LumoraSetPolicy", "LumoraSetTls", "LumoraDiscover",
                     "LumoraGetSdkVersion", "LumoraUninitialize"):
        assert any(function in line and "interface called" in line for line in api_lines), function
    assert any("LumoraGetpolicy" in line and "intreface called" in line for line in api_lines)
    assert not any("LumoraSendAudioData" in line for line in api_lines)


ADDR = lc.address_list(b"127.0.0.2")
NINE = lc.address_list(*([b"127.0.0.2"] * 9))
LONG_ADDR = lc.address_list(b"1" * 127)

ARGUMENT_CASES = [
    ("Initialize null", lambda lib: lib.LumoraInitialize(None, lc.NotifyCallback()), lc.E_FAILED),
    ("SetLog null", lambda lib: lib.LumoraSetLog(None), lc.E_PARAM),
    ("SetLog level 4", lambda lib: set_log(lib, "/tmp", level=4), lc.E_PARAM),
    ("SetLog disabled", lambda lib: set_log(lib, "/nonexistent", enable=0), lc.OK),
    ("SetLog path 226", lambda lib: set_log(lib, "/" + "d" * 225), lc.E_FAILED),
    ("Discover null", lambda lib: lib.LumoraDiscover(None, None, 0), lc.E_PARAM),
    ("Discover empty", lambda lib: lib.LumoraDiscover(b"", None, 0), lc.E_PARAM),
    ("Discover code 64", lambda lib: lib.LumoraDiscover(b"A" * 64, None, 0), lc.E_PARAM),
    ("Discover address 128", lambda lib: lib.LumoraDiscover(b"ABCDEFGH", b"a" * 128, 443), lc.E_PARAM),
    ("Discover port 65536", lambda lib: lib.LumoraDiscover(b"ABCDEFGH", None, 65536), lc.E_PARAM),
    ("Connect null list", lambda lib: lib.LumoraConnect(4999, 1, None, b"pw"), lc.E_PARAM),
    ("Connect empty first", lambda lib: lib.LumoraConnect(4999, 1, lc.address_list(b""), b"pw"),
     lc.E_PARAM),
    ("Connect null password", lambda lib: lib.LumoraConnect(4999, 1, ADDR, None), lc.E_PARAM),
    ("Connect count 0", lambda lib: lib.LumoraConnect(4999, 0, ADDR, b"pw"), lc.E_PARAM),
    ("Connect count 9", lambda lib: lib.LumoraConnect(4999, 9, NINE, b"pw"), lc.E_PARAM),
    ("Connect port 65536", lambda lib: lib.LumoraConnect(65536, 1, ADDR, b"pw"), lc.E_PARAM),
    ("Connect password 128", lambda lib: lib.LumoraConnect(4999, 1, ADDR, b"p" * 128), lc.E_PARAM),
    ("Connect address 127", lambda lib: lib.LumoraConnect(4999, 1, LONG_ADDR, b"pw"), lc.OK),
    ("Volume 21", lambda lib: lib.LumoraSetRemoteSpeakerVolume(21), lc.OK),
    ("Volume 22", lambda lib: lib.LumoraSetRemoteSpeakerVolume(22), lc.E_PARAM),
    ("Mouse shape 1", lambda lib: lib.LumoraSetMouseShape(1), lc.E_FAILED),
    ("Mouse shape 252", lambda lib: lib.LumoraSetMouseShape(252), lc.OK),
    ("SetPolicy null", lambda lib: lib.LumoraSetPolicy(None), lc.E_PARAM),
    ("SetPolicy quality 3", lambda lib: lib.LumoraSetPolicy(lc.SharePolicy(3, 0, 0)), lc.E_PARAM),
    ("Getpolicy null", lambda lib: lib.LumoraGetpolicy(None), lc.E_PARAM),
    ("AudioCaps null", lambda lib: lib.LumoraSetAudioCapability(None), lc.E_PARAM),
    ("VideoCaps null", lambda lib: lib.LumoraSetVideoCapability(None), lc.E_PARAM),
    ("VideoCaps out of range",
     lambda lib: lib.LumoraSetVideoCapability(lc.VideoCapability((ctypes.c_int32 * 4)(0, 0, 0, 2))),
     lc.E_PARAM),
    ("TransparentWindow 0", lambda lib: lib.LumoraSetTransparentWindow(1, 0), lc.E_PARAM),
    ("Tls null", lambda lib: lib.LumoraSetTls(None), lc.E_PARAM),
    ("Tls verifyMode 4", lambda lib: lib.LumoraSetTls(lc.TlsInfo(verifyMode=4)), lc.E_PARAM),
    ("Tls path 512", lambda lib: lib.LumoraSetTls(lc.TlsInfo(caCertpath=b"c" * 512)), lc.E_PARAM),
    ("DeviceType 1", lambda lib: lib.LumoraSetDeviceType(1), lc.E_PARAM),
    ("DisplayScreen 2", lambda lib: lib.LumoraSetDisplayScreen(2), lc.E_PARAM),
    ("SdkVersion null", lambda lib: lib.LumoraGetSdkVersion(None, 16), lc.E_PARAM),
    ("SdkVersion 15 bytes", lambda lib: lib.LumoraGetSdkVersion(ctypes.create_string_buffer(15), 15),
     lc.E_PARAM),
    ("HwH264 null", lambda lib: lib.LumoraGetIsSupportH264HW(None), lc.E_PARAM),
    ("ShareStatus null", lambda lib: lib.LumoraGetShareStatus(None), lc.E_FAILED),
]


@pytest.mark.parametrize("call,expected", [(c, e) for _, c, e in ARGUMENT_CASES],
                         ids=[name for name, _, _ in ARGUMENT_CASES])
def test_argument_checks(client, call, expected):
    assert call(client) == expected


def test_requests_that_need_a_connection_fail_with_their_status(client, notes):
    assert client.LumoraPlay() == lc.OK
    note = notes.get()
    assert (note["id"], note["param1"]) == (lc.NOTIFY_ERROR, lc.ERR_START_SHARE)
    assert client.LumoraConnect(4999, 1, ADDR, b"010") == lc.OK
    note = notes.get()
    assert (note["id"], note["param1"]) == (lc.NOTIFY_ERROR, lc.ERR_CONNECT)
    # The version query that cannot be sent: notification 19 with the failure, then error 12.
    assert client.LumoraGetSdkLastestVersion() == lc.OK
    first, second = notes.take(2)
    assert first["id"] == lc.NOTIFY_LATEST_VERSION and first["param1"] != 0
    assert (second["id"], second["param1"]) == (lc.NOTIFY_ERROR, lc.ERR_LATEST_VERSION)
    # A lookup address is asked, never decoded locally: no lookup service here.
    note = discover(client, notes, b"ABCDEFGH", b"127.0.0.2", 8443)
    assert (note["id"], note["param1"]) == (lc.NOTIFY_ERROR, lc.ERR_SEARCH_CODE)
    assert client.LumoraDisconnect() == lc.OK
    assert notes.get()["id"] == lc.NOTIFY_DISCONNECTED


def test_burst_of_notifications_arrives_in_posting_order_on_the_notify_thread(client, notes):
    codes = []
    for i in range(60):
        letters = "".join(chr(ord("A") + (i // 26 ** k) % 26) for k in range(8))[::-1]
        codes.append(letters.encode())
    for code in codes:
        assert client.LumoraDiscover(code, None, 0) == lc.OK
    received = notes.take(len(codes), timeout=20.0)
    threads = {note["thread"] for note in received}
    assert len(threads) == 1 and threading.get_ident() not in threads
    for code, note in zip(codes, received):
        value = 0
        for letter in code:
            value = value * 26 + (letter - ord("A"))
        low = value & 0xFFFFFFFF
        expected = ".".join(str((low >> shift) & 0xFF) for shift in (0, 8, 16, 24))
        assert note["result"].addresses() == [expected], code


def test_failed_start_up_is_cleaned_up_and_a_later_start_succeeds(lib, notes):
    lib.LumoraMediaRecorderReset()
    lib.LumoraMediaRecorderSetInitResult(1)
    assert lib.LumoraInitialize(app_info(), notes.callback) == lc.E_FAILED
    assert lib.LumoraUninitialize() == lc.OK
    lib.LumoraMediaRecorderSetInitResult(0)
    assert lib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    journal = ctypes.create_string_buffer(4096)
    lib.LumoraMediaRecorderJournal(journal, 4096)
    assert b"MEDIA_Init video=1 data=1 -> 1" in journal.value
    assert b"MEDIA_Init video=1 data=1 -> 0" in journal.value
    assert lib.LumoraUninitialize() == lc.OK
