"""The screen path in liblumora.so as a receiver really drives it: a receiver that goes away while
the share is starting or in its middle, one MTU message the engine cannot take followed by a rate
change, and rate requests below the encoder's floor.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_RECEIVER_ADDR (127.0.0.73 unless set)."""

import ctypes
import os
import time

import pytest

import lumora_ctypes as lc
from conftest import app_info, tr
from test_https_handshake import assert_connected, connect, connect_and_play, only_notification
from test_screen_path import (FPS, PASSWORD, plib, receiver_cert, send_frame,  # noqa: F401
                              source_frames, started_receiver, video_of)

ADDR = os.environ.get("LUMORA_E2E_SCREEN_RECEIVER_ADDR", "127.0.0.73")
MSG_START_SHARE = 20005
MSG_SUBMIT_DATA = 20004
RECEIVER_QUIT = 21005
MSG_MTU = 21013
MSG_FRAME_CODE = 21012


@pytest.fixture(scope="module")
def cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, ADDR, "screen_receiver_pki")


@pytest.fixture
def receiver(cert):
    with started_receiver(ADDR, PASSWORD, cert) as started:
        yield started


@pytest.fixture
def started(plib):  # noqa: F811
    notes = lc.Notifications()
    assert plib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    try:
        yield plib, notes
    finally:
        assert plib.LumoraUninitialize() == lc.OK


def share_status(lib):
    status = ctypes.c_int32(-1)
    assert lib.LumoraGetShareStatus(ctypes.byref(status)) == lc.OK
    return status.value


# How the receiver goes away once the client has sent its capability record (which it leaves
# unanswered), the share-status reason the app must hear and the seconds that may take.
LOSSES = [
    ("control connection closed", lambda r: r.control_close(), 2, 8),
    ("receiver quits", lambda r: r.control_send(tr.control.command(RECEIVER_QUIT)), 3, 8),
    # More than 3 heartbeats unanswered, 2 s apart.
    ("heartbeats unanswered", lambda r: setattr(r.script, "control_fault", "silent_heartbeat"),
     2, 16),
]


@pytest.mark.parametrize("leave,reason,seconds", [l[1:] for l in LOSSES],
                         ids=[l[0] for l in LOSSES])
def test_a_receiver_lost_during_the_share_start_up_is_reported(started, receiver, leave, reason,
                                                               seconds):
    lib, notes = started
    receiver.script.caps_silent = True
    connect(lib, password=PASSWORD, addresses=(ADDR,))
    assert_connected(only_notification(notes, timeout=15), receiver)
    assert lib.LumoraPlay() == lc.OK
    assert tr.wait_for(lambda: MSG_SUBMIT_DATA in receiver.control_types(), 10)
    assert leave(receiver) is not False
    note = notes.get(timeout=seconds)
    assert (note["id"], note["param1"], note["param2"]) == (lc.NOTIFY_SHARE_STATUS,
                                                            lc.SERV_NO_CONNECTION, reason), note
    assert tr.wait_for(lambda: share_status(lib) == lc.SERV_NO_CONNECTION, 5)
    if reason == 3:
        # What a receiver that has quit still sends starts nothing against it.
        receiver.control_send(tr.control.data(21004, receiver.script.common_caps))
        receiver.control_send(tr.control.command(21006))
        assert notes.drain(settle=1.0) == []
        assert MSG_START_SHARE not in receiver.control_types()
    assert share_status(lib) == lc.SERV_NO_CONNECTION
    # The connection is free again: a new one comes up.
    receiver.script = tr.Script()
    connect(lib, password=PASSWORD, addresses=(ADDR,))
    assert_connected(only_notification(notes, timeout=15), receiver)


@pytest.fixture(scope="module")
def hd_frames():
    return source_frames("natural", 1280, 720, FPS)


@pytest.mark.parametrize("leave,reason,seconds", [l[1:] for l in LOSSES],
                         ids=[l[0] for l in LOSSES])
def test_a_receiver_lost_in_the_middle_of_the_share_is_reported(started, receiver, hd_frames,
                                                                leave, reason, seconds):
    """The receiver goes away while 720p frames flow (the encoder's worker pool busy): the app
    hears of it, and the library shuts down cleanly behind it (in the TSan build, with every
    thread of the stream ending at once)."""
    lib, notes = started
    connect_and_play(lib, notes, receiver, PASSWORD, ADDR)
    start = time.monotonic()
    heard = []
    for index in range((seconds + 1) * FPS):
        if index == FPS:
            assert leave(receiver) is not False
        # Refused once the share has ended; the frame is the app's again either way.
        send_frame(lib, hd_frames[index % len(hd_frames)], 1280, 720)
        heard += notes.drain(settle=0)
        if any(n["id"] == lc.NOTIFY_SHARE_STATUS for n in heard):
            break
        delay = start + (index + 1) / FPS - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    status = [(n["param1"], n["param2"]) for n in heard if n["id"] == lc.NOTIFY_SHARE_STATUS]
    assert status == [(lc.SERV_NO_CONNECTION, reason)], heard
    assert tr.wait_for(lambda: share_status(lib) == lc.SERV_NO_CONNECTION, 5)


def run_share(lib, notes, receiver, frames, width, height, during):
    """Connect, play, the frames at the frame rate (during(index) before each), stop, disconnect;
    the receiver's media side."""
    side = connect_and_play(lib, notes, receiver, PASSWORD, ADDR)
    start = time.monotonic()
    for index, frame in enumerate(frames):
        during(index)
        assert send_frame(lib, frame, width, height) == lc.OK
        delay = start + (index + 1) / FPS - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    assert lib.LumoraStop() == lc.OK
    only_notification(notes, timeout=5)
    assert lib.LumoraDisconnect() == lc.OK
    notes.get(timeout=10)
    return side


# The receiver's messages a second into the share, before the rate it asks for.
RATE_CHANGES = [
    ("MTU 100 then 400 kbit/s", [tr.control.command(MSG_MTU, 100),
                                 tr.control.command(MSG_FRAME_CODE, FPS, 400)]),
    ("MTU 399 then 400 kbit/s", [tr.control.command(MSG_MTU, 399),
                                 tr.control.command(MSG_FRAME_CODE, FPS, 400)]),
    ("5 kbit/s, below the encoder's floor", [tr.control.command(MSG_FRAME_CODE, FPS, 5)]),
    ("0 kbit/s", [tr.control.command(MSG_FRAME_CODE, FPS, 0)]),
]


@pytest.mark.parametrize("messages", [c[1] for c in RATE_CHANGES], ids=[c[0] for c in RATE_CHANGES])
def test_a_rate_change_applies_whatever_came_before_it(started, receiver, messages):
    lib, notes = started
    width, height = 1280, 720
    frames = source_frames("natural", width, height, FPS * 3)
    marks = {}

    def during(index):
        if index == FPS:
            marks["rate"] = time.time_ns()
            for payload in messages:
                assert receiver.control_send(payload)

    side = run_share(lib, notes, receiver, frames, width, height, during)
    video = video_of(side)

    def rate(start_ns, end_ns):
        window = [p for p in video if start_ns <= p["arrival_ns"] < end_ns]
        kbps = 8 * sum(p["cipher_len"] for p in window) / ((end_ns - start_ns) / 1e9) / 1000
        return kbps, len({p["ts"] for p in window})

    # The first key frame and the rate control's start are left out of the figure before. A
    # sanitizer build encodes only part of the frames: the figures are compared with each other.
    before, frames_before = rate(marks["rate"] - 6 * 10**8, marks["rate"])
    after, _ = rate(marks["rate"] + 6 * 10**8, marks["rate"] + 16 * 10**8)
    print("%.0f kbit/s before the change, %.0f after" % (before, after))
    assert frames_before >= 3
    assert after < before / 2, "the rate change was refused"


def test_a_nack_flood_is_answered_within_the_receivers_rate(started, receiver):
    """From a second into the share the receiver asks, every frame, for each of the last 160 video
    packets: the stream with its resends stays near the rate the receiver set (8000 kbit/s)
    instead of resending at the far higher pacing rate."""
    lib, notes = started
    width, height = 1280, 720
    frames = source_frames("natural", width, height, FPS * 3)
    bandwidth = 8000
    marks = {}

    def during(index):
        side = receiver.media
        if index < FPS or side is None:
            return
        marks.setdefault("flood", time.time_ns())
        with side._lock:
            video = [p for p in side.packets if p["stream"] == "video"]
        if not video:
            return
        newest = video[-1]
        first = (newest["seq"] - 160) & 0xFFFF
        side.request_nack(newest["ssrc"], [((first + 17 * k) & 0xFFFF, 0xFFFF)
                                           for k in range(10)])

    side = run_share(lib, notes, receiver, frames, width, height, during)
    video = video_of(side)
    start, end = marks["flood"] + 3 * 10**8, marks["flood"] + 18 * 10**8
    size = sum(p["cipher_len"] for p in video if start <= p["arrival_ns"] < end)
    sent = 8 * size / ((end - start) / 1e9) / 1000
    resent = tr.media.resent_count(video)
    print("NACK flood: %.0f kbit/s on the wire against %d kbit/s set, %d packets resent" % (
        sent, bandwidth, resent))
    assert resent > 0
    assert sent < 1.6 * bandwidth
