"""Sharing over the control channel against the test receiver: the whole road from the race to
the shut-down, every server message the receiver can send while a share stands, and bodies that
do not fit their message. The client's media session is the recording double."""

import ctypes
import struct
import threading
import time

import pytest

import lumora_ctypes as lc
from conftest import RECEIVER_ADDR, tr
from test_control_channel import RACE_REFUSED
from test_https_handshake import assert_connected, connect, only_notification

ctl = tr.control
SERV_CONNECTED = 0
SERV_SHARING = 1
SERV_SHARE_STOPPED = 2
ERR_SHARE_REFUSED = 21
ERR_SHARE_TOKEN = 25
RACE_SILENT = "127.0.0.4"  # nothing answers there at all


def wait_for(predicate, timeout):
    return tr.wait_for(predicate, timeout)


def messages(receiver, msg_type):
    return [m for m in list(receiver.control_messages) if m["type"] == msg_type]


def count(lib, name):
    """How often the media session made the MEDIA_ entry behind one of its steps."""
    return lib.LumoraMediaRecorderCount(name.encode())


def start_sharing(client, notes, receiver, addresses=(RECEIVER_ADDR,)):
    connect(client, addresses=addresses)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert client.LumoraPlay() == lc.OK
    note = only_notification(notes, timeout=10)
    assert note["id"] == lc.NOTIFY_SHARE_STARTED, note


@pytest.mark.parametrize("nested", [False, True], ids=["flat replies", "nested replies"])
def test_whole_road(client, notes, receiver, nested):
    receiver.script.nested = nested
    start_sharing(client, notes, receiver, addresses=(RACE_REFUSED, RACE_SILENT, RECEIVER_ADDR))
    types = receiver.control_types()
    road = [t for t in types if t in (20000, 30002, 20004, 20005)]
    assert road == [20000, 30002, 20004, 20005]
    assert types.index(20007) < types.index(20005)  # the policy report comes before the start
    (caps,) = messages(receiver, 20004)
    assert len(caps["body"]) == 640
    assert struct.unpack_from("<2I", caps["body"]) == (30000, 15)  # the local record's head
    policy = messages(receiver, 20007)[0]["body"]
    # The policy of the media side's default screen: 612x1088 at 30 frames per second, report
    # type 1, big-endian
    assert policy[:20] == bytes.fromhex("00000000 0000001e 00000264 00000440 00000001"), \
        policy.hex()
    assert len(policy) == 40
    # Real-time reports (type 0) every 500 ms while the encoder is open.
    assert wait_for(lambda: sum(1 for m in messages(receiver, 20007)
                                if m["body"][16:20] == b"\0\0\0\0") >= 2, 3)
    # The conference while sharing.
    assert client.LumoraSetRemoteMicMute(1) == lc.OK
    result, change = notes.take(2, timeout=5)
    assert (result["id"], change["id"]) == (lc.NOTIFY_MIC_MUTE_RESULT, lc.NOTIFY_MIC_MUTE_CHANGED)
    assert client.LumoraSetRemoteSpeakerVolume(9) == lc.OK
    assert [n["id"] for n in notes.take(2, timeout=5)] == [lc.NOTIFY_SPEAKER_VOLUME_RESULT,
                                                          lc.NOTIFY_SPEAKER_VOLUME_CHANGED]
    assert client.LumoraLeaveConference() == lc.OK
    assert notes.get(timeout=5)["id"] == lc.NOTIFY_LEAVE_CONF_RESULT
    assert client.LumoraEndConference() == lc.OK
    assert [n["id"] for n in notes.take(2, timeout=5)] == [lc.NOTIFY_END_CONF_RESULT,
                                                          lc.NOTIFY_CHAIRMAN_CHANGED]
    assert client.LumoraGetRemoteServiceStatus() == lc.OK
    assert notes.get(timeout=5)["id"] == lc.NOTIFY_CONF_STATUS
    # Stop, disconnect, shut down.
    assert client.LumoraStop() == lc.OK
    assert only_notification(notes, timeout=5)["id"] == lc.NOTIFY_SHARE_STOPPED
    assert 20006 in receiver.control_types()
    assert client.LumoraDisconnect() == lc.OK
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_DISCONNECTED
    assert 20001 in receiver.control_types()
    assert count(client, "MEDIA_DeleteSession") == 1


def test_refused_token_and_refused_share(client, notes, receiver):
    receiver.script.token_result = 5
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert client.LumoraPlay() == lc.OK
    note = only_notification(notes, timeout=5)
    assert (note["id"], note["param1"]) == (lc.NOTIFY_ERROR, ERR_SHARE_TOKEN)
    assert 20004 not in receiver.control_types()
    receiver.script.token_result = 0
    receiver.script.share_result = (1, 11)
    assert client.LumoraPlay() == lc.OK
    refused, stopped = notes.take(2, timeout=5)
    assert (refused["id"], refused["param1"]) == (lc.NOTIFY_ERROR, ERR_SHARE_REFUSED)
    assert (stopped["id"], stopped["param1"], stopped["param2"]) == (lc.NOTIFY_SHARE_STATUS,
                                                                     SERV_SHARE_STOPPED, 1)
    assert count(client, "MEDIA_CloseChannel") >= 1
    assert notes.drain(settle=0.5) == []


def test_short_capability_reply_starts_the_share(client, notes, receiver):
    receiver.script.common_caps = ctl.common_caps()[:60]
    start_sharing(client, notes, receiver)
    assert 20005 in receiver.control_types()
    assert count(client, "MEDIA_OpenChannel") == 1


def share_status(lib):
    status = ctypes.c_int32(-1)
    assert lib.LumoraGetShareStatus(ctypes.byref(status)) == lc.OK
    return status.value


def assert_stopped_and_play_works(client, notes, receiver, got):
    """After a stop during the share start-up: "stopped" is the last word, no share stands, and
    the next play starts one."""
    ids = [n["id"] for n in got]
    assert lc.NOTIFY_SHARE_STOPPED in ids, got
    assert ids[-1] == lc.NOTIFY_SHARE_STOPPED, got
    assert share_status(client) == SERV_CONNECTED
    assert client.LumoraPlay() == lc.OK
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_SHARE_STARTED
    assert share_status(client) == SERV_SHARING


def test_stop_while_the_capability_reply_is_held_ends_the_start_up(client, notes, receiver):
    hold = threading.Event()
    receiver.script.caps_hold = hold
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert client.LumoraPlay() == lc.OK
    try:
        assert wait_for(lambda: any(e[0] == "caps_held" for e in list(receiver.events)), 5)
        assert client.LumoraStop() == lc.OK
        # The play's outcome (it could not start), then the stop's.
        got = [notes.get(timeout=5)] + notes.drain(settle=0.3)
        assert [(n["id"], n["param1"]) for n in got] == [
            (lc.NOTIFY_ERROR, lc.ERR_START_SHARE), (lc.NOTIFY_SHARE_STOPPED, 0)], got
    finally:
        hold.set()
    # The receiver's late answers to the abandoned start-up start nothing.
    got = notes.drain(settle=1.0)
    assert got == [], got
    assert 20005 not in receiver.control_types()
    receiver.script.caps_hold = None
    assert_stopped_and_play_works(client, notes, receiver, [{"id": lc.NOTIFY_SHARE_STOPPED}])


@pytest.mark.parametrize("delay", [0, 0.002, 0.01], ids=["at once", "2 ms", "10 ms"])
def test_stop_right_after_play(client, notes, receiver, delay):
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert client.LumoraPlay() == lc.OK
    if delay:
        time.sleep(delay)
    assert client.LumoraStop() == lc.OK
    got = notes.drain(settle=1.5)
    # Every request's outcome: the play started and was stopped, or could not start.
    outcome = [(n["id"], n["param1"]) for n in got]
    assert outcome in ([(lc.NOTIFY_SHARE_STARTED, 0), (lc.NOTIFY_SHARE_STOPPED, 0)],
                       [(lc.NOTIFY_ERROR, lc.ERR_START_SHARE), (lc.NOTIFY_SHARE_STOPPED, 0)]), got
    assert_stopped_and_play_works(client, notes, receiver, got)


def test_capability_refusal_is_notified(client, notes, receiver):
    receiver.script.common_caps = b"7"  # a one-byte reply refuses the client
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert client.LumoraPlay() == lc.OK
    note = only_notification(notes, timeout=5)
    assert (note["id"], note["param1"], note["param2"]) == (lc.NOTIFY_SHARE_STATUS,
                                                            SERV_SHARE_STOPPED, 1)
    assert 20005 not in receiver.control_types()


VERSION_BODY = struct.pack("<I", 2) + b"10.1".ljust(64, b"\0") + b"https://x.invalid".ljust(256, b"\0")
FLOW_CAPS = ctl.common_caps(profile=0, fps=0, bandwidth=3000)

# name, payload sent while sharing, notifications (id, param1, param2 or None), media calls
CATALOGUE = [
    ("21003 heartbeat reply", ctl.data(21003), [], {}),
    ("21006 started again", ctl.command(21006), [(lc.NOTIFY_SHARE_STARTED, 0, 0)], {}),
    ("21007 stopped by the receiver", ctl.command(21007),
     [(lc.NOTIFY_SHARE_STATUS, SERV_SHARE_STOPPED, 0)], {"MEDIA_CloseChannel": 0}),
    ("21008 bit rate only", ctl.data(21008, FLOW_CAPS), [], {"MEDIA_UpdateChannel": 1, "MEDIA_CloseChannel": 0}),
    ("21008 new capabilities", ctl.data(21008, ctl.common_caps(fps=25)), [],
     {"MEDIA_CloseChannel": 1, "MEDIA_OpenChannel": 1}),
    # Records shorter than the full 92 bytes read as zeros past their end.
    ("21008 bit rate only in 24 bytes", ctl.data(21008, FLOW_CAPS[:24]), [],
     {"MEDIA_UpdateChannel": 1, "MEDIA_CloseChannel": 0}),
    ("21008 new capabilities in 60 bytes", ctl.data(21008, ctl.common_caps(fps=25)[:60]), [],
     {"MEDIA_CloseChannel": 1, "MEDIA_OpenChannel": 1}),
    ("21004 again is new capabilities", ctl.data(21004, ctl.common_caps(fps=25)), [],
     {"MEDIA_CloseChannel": 1}),
    ("21009 key frame", ctl.command(21009), [], {"MEDIA_SendIdr": 1}),
    ("21010 refused", ctl.command(21010, 1, 12),
     [(lc.NOTIFY_ERROR, 22, None), (lc.NOTIFY_SHARE_STATUS, SERV_SHARE_STOPPED, 1)],
     {"MEDIA_CloseChannel": 1}),
    ("21012 frame and bit rate", ctl.command(21012, 15, 2000), [],
     {"MEDIA_UpdateChannel": 2}),
    ("21013 mtu", ctl.command(21013, 1200), [], {"MEDIA_SetVelAuxMTU": 2}),
    ("21014 conference state", ctl.command(21014, 2, 1), [(lc.NOTIFY_CONF_STATE, None, None)],
     {"MEDIA_UpdateChannel": 1}),
    ("21015 pointer shown", ctl.command(21015, 1), [], {"MEDIA_SendMouseHiddenState": 1}),
    ("31000 version", ctl.data(31000, VERSION_BODY), [(lc.NOTIFY_LATEST_VERSION, 0, None)], {}),
    ("31002 token refused", ctl.command(31002, 9), [(lc.NOTIFY_ERROR, ERR_SHARE_TOKEN, None)], {}),
    ("31003 encoder closed", ctl.command(31003),
     [(lc.NOTIFY_SHARE_STATUS, SERV_SHARE_STOPPED, 1)], {"MEDIA_CloseChannel": 1}),
    ("36102 reverse control", ctl.data(36102, b"abc"), [], {}),
    ("40001 conference update", ctl.data(40001, struct.pack("<5I", 2, 0, 30, 0, 0)),
     [(lc.NOTIFY_SPEAKER_VOLUME_CHANGED, None, None)], {}),
    ("40002 conference result", ctl.data(40002, struct.pack("<5I", 0, 1, 1, 0, 0)),
     [(lc.NOTIFY_MIC_MUTE_RESULT, None, None)], {}),
    ("40003 conference status", ctl.data(40003, struct.pack("<HHIII", 1, 0, 5, 1, 0)),
     [(lc.NOTIFY_CONF_STATUS, None, None)], {}),
    ("21005 receiver quits", ctl.command(21005), [(lc.NOTIFY_SHARE_STATUS, 3, 3)], {}),
]


def matches(note, expected):
    return all(want is None or got == want
               for got, want in zip((note["id"], note["param1"], note["param2"]), expected))


@pytest.mark.parametrize("payload,expected,calls", [c[1:] for c in CATALOGUE],
                         ids=[c[0] for c in CATALOGUE])
def test_server_message_while_sharing(client, notes, receiver, payload, expected, calls):
    start_sharing(client, notes, receiver)
    before = {name: count(client, name) for name in calls}
    assert receiver.control_send(payload)
    got = notes.drain(settle=1.0)
    assert len(got) == len(expected), got
    for note, want in zip(got, expected):
        assert matches(note, want), (got, expected)
    for name, more in calls.items():
        assert count(client, name) - before[name] == more, name


# name, payload: none of them may crash, hang, notify or end the connection
MALFORMED = [
    ("31000 short", ctl.data(31000, b"\1\0\0\0v1")),
    ("21008 empty", ctl.data(21008)),
    ("40001 short", ctl.data(40001, b"\0" * 12)),
    ("40002 long", ctl.data(40002, b"\0" * 24)),
    ("40003 odd length", ctl.data(40003, b"\0" * 18)),
    ("21012 as data", ctl.data(21012, b"\0" * 8)),
    ("31002 as data", ctl.data(31002, b"\0" * 8)),
    ("unknown id", ctl.data(29999, b"\0" * 40)),
    ("oversized capabilities", ctl.data(21008, b"\1" * 4000)),
]


@pytest.mark.parametrize("payload", [m[1] for m in MALFORMED], ids=[m[0] for m in MALFORMED])
def test_malformed_body_is_dropped_and_the_channel_stands(client, notes, receiver, payload):
    start_sharing(client, notes, receiver)
    assert receiver.control_send(payload)
    assert notes.drain(settle=1.0) == []
    # The channel still answers.
    assert client.LumoraGetRemoteServiceStatus() == lc.OK
    assert notes.get(timeout=5)["id"] == lc.NOTIFY_CONF_STATUS
    assert client.LumoraStop() == lc.OK
    assert notes.get(timeout=5)["id"] == lc.NOTIFY_SHARE_STOPPED


def test_messages_out_of_order_are_ignored(client, notes, receiver):
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    # Before any capability reply: sharing started and stopped are not acted on.
    for payload in (ctl.command(21006), ctl.command(21007), ctl.command(21009)):
        assert receiver.control_send(payload)
    assert notes.drain(settle=1.0) == []
    assert count(client, "MEDIA_SendIdr") == 1  # status 4 takes key-frame requests
    started = time.monotonic()
    assert client.LumoraPlay() == lc.OK
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_SHARE_STARTED
    assert time.monotonic() - started < 10


def test_screen_change_updates_only_while_sharing(client, notes, receiver):
    connect(client)
    assert_connected(only_notification(notes, timeout=15), receiver)
    # Frames of a changing size while not sharing are not taken, and nothing is updated.
    for width in (640, 800, 1024):
        client.LumoraE2eSendFrame(width, 480)
        time.sleep(0.35)
    assert count(client, "MEDIA_UpdateChannel") == 0 and 20007 not in receiver.control_types()
    assert client.LumoraPlay() == lc.OK
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_SHARE_STARTED
    policies = len([m for m in messages(receiver, 20007) if m["body"][16:20] == b"\0\0\0\1"])
    # A frame of a new size while sharing changes the screen the channel was opened for.
    assert client.LumoraE2eSendFrame(1280, 960) == lc.OK
    assert wait_for(lambda: count(client, "MEDIA_UpdateChannel") >= 1, 3)
    assert wait_for(lambda: len([m for m in messages(receiver, 20007)
                                 if m["body"][16:20] == b"\0\0\0\1"]) > policies, 3)


def test_a_flood_of_conference_updates_delays_no_later_message(client, notes, receiver):
    """About 800 KB of valid 40001 updates, then the receiver's stop: the notify thread works
    off its backlog at each wake, so the stop reaches the app within the usual wait, and the
    connection stands throughout (no heartbeat is missed behind the backlog)."""
    start_sharing(client, notes, receiver)
    update = ctl.data(40001, struct.pack("<5I", 2, 0, 30, 0, 0))
    per_frame = 3900 // len(update)
    for _ in range(800 * 1024 // (per_frame * len(update))):
        assert receiver.control_send(update * per_frame)
    assert receiver.control_send(ctl.command(21007))
    deadline = time.monotonic() + 10
    seen = []
    while time.monotonic() < deadline:
        seen += notes.drain(settle=0.2)
        if any(n["id"] == lc.NOTIFY_SHARE_STATUS for n in seen):
            break
    status = [(n["param1"], n["param2"]) for n in seen if n["id"] == lc.NOTIFY_SHARE_STATUS]
    assert status == [(SERV_SHARE_STOPPED, 0)], status
    assert all(n["id"] == lc.NOTIFY_SPEAKER_VOLUME_CHANGED for n in seen
               if n["id"] != lc.NOTIFY_SHARE_STATUS)
    # The channel still answers.
    assert client.LumoraGetRemoteServiceStatus() == lc.OK
    assert any(n["id"] == lc.NOTIFY_CONF_STATUS for n in notes.drain(settle=1.0))
