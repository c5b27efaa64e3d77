"""What the app is told, and what the public status says, when the receiver's share answers meet
the app's own calls in liblumora.so: a refused share with a Disconnect right behind it, a
"sharing started" the receiver sends after the app's stop or after its own refusal, and frames of
a pixel format the encoder cannot take.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_ANSWERS_ADDR (127.0.0.154 unless set)."""

import ctypes
import os
import time

import pytest

import lumora_ctypes as lc
from conftest import tr
from test_https_handshake import assert_connected, connect, only_notification
from test_screen_path import plib, receiver_cert, started_receiver  # noqa: F401
from test_screen_path_receiver import share_status, started  # noqa: F401

ADDR = os.environ.get("LUMORA_E2E_SCREEN_ANSWERS_ADDR", "127.0.0.154")
PASSWORD = "answers-3"
SERV_CONNECTED = 0
SERV_SHARING = 1
SERV_SHARE_STOPPED = 2
ERR_SHARE_REFUSED = 21  # reason 11
MSG_START_SHARE = 20005
SHARE_STARTED = 21006
REFUSAL = (1, 11)  # the receiver's start-share result and reason
SETTLE_S = 0.5  # how long a finished step is watched for a notification too many
FPS = 30
WIDTH, HEIGHT = 320, 240
FOURCC = {name: int.from_bytes(name.encode(), "big") for name in ("420v", "420f", "BGRA", "y420")}
BYTES_PER_PIXEL_X2 = {"420v": 3, "420f": 3, "BGRA": 8, "y420": 3}  # twice the bytes per pixel


@pytest.fixture(scope="module")
def cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, ADDR, "screen_answers_pki")


@pytest.fixture
def receiver(cert):
    with started_receiver(ADDR, PASSWORD, cert) as running:
        yield running


def connected(lib, notes, receiver):
    connect(lib, password=PASSWORD, addresses=(ADDR,))
    assert_connected(only_notification(notes, timeout=15, settle=SETTLE_S), receiver)
    assert share_status(lib) == SERV_CONNECTED


def words(got):
    return [(n["id"], n["param1"], n["param2"]) for n in got]


def send_frames(lib, fourcc, count):
    """count fresh pixel buffers of the format at the frame rate; the interface's results."""
    results = []
    start = time.monotonic()
    for index in range(count):
        ref = ctypes.c_void_p()
        assert lib.CVPixelBufferCreate(WIDTH, HEIGHT, FOURCC[fourcc], ctypes.byref(ref)) == 0
        length = WIDTH * HEIGHT * BYTES_PER_PIXEL_X2[fourcc] // 2
        results.append(lib.LumoraSendVideoData(ref, length, WIDTH, HEIGHT))
        delay = start + (index + 1) / FPS - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    return results


def video_frames(receiver):
    """The RTP time stamps of the video the receiver has had: one per coded picture, whatever
    was resent."""
    side = receiver.media
    with side._lock:
        return {p["ts"] for p in side.packets if p["stream"] == "video"}


def play_shares(lib, notes, receiver):
    """A play starts sharing, the status says so and NV12 frames reach the receiver."""
    assert lib.LumoraPlay() == lc.OK
    note = only_notification(notes, timeout=10, settle=SETTLE_S)
    assert (note["id"], note["param1"]) == (lc.NOTIFY_SHARE_STARTED, 0), note
    assert share_status(lib) == SERV_SHARING
    before = video_frames(receiver)
    assert send_frames(lib, "420f", FPS) == [lc.OK] * FPS
    assert tr.wait_for(lambda: video_frames(receiver) - before, 5)


# The Disconnect comes this long after the Play (the receiver's refusal of the share is on its
# way or being handled); each gap is tried twice.
GAPS_MS = [0, 20, 40, 50, 60, 70, 80, 100, 150, 250]


def test_a_refused_share_with_a_disconnect_behind_it_ends_with_no_connection(started, receiver):
    """The receiver refuses the share while the app disconnects: whatever of the refusal the app
    hears comes before "disconnected", which comes once, and the status then reads "no
    connection" (the refusal's encoder close leaves no "connected" over the tear-down)."""
    lib, notes = started
    receiver.script.share_result = REFUSAL
    refusal = [(lc.NOTIFY_ERROR, ERR_SHARE_REFUSED), (lc.NOTIFY_SHARE_STATUS, SERV_SHARE_STOPPED)]
    not_started = [(lc.NOTIFY_ERROR, lc.ERR_START_SHARE)]
    for row, gap in enumerate(GAPS_MS * 2):
        connected(lib, notes, receiver)
        assert lib.LumoraPlay() == lc.OK
        time.sleep(gap / 1000.0)
        assert lib.LumoraDisconnect() == lc.OK
        got = []
        end = time.monotonic() + 10
        while (not got or got[-1]["id"] != lc.NOTIFY_DISCONNECTED) and time.monotonic() < end:
            got.append(notes.get(timeout=max(0.05, end - time.monotonic())))
        got += notes.drain(settle=SETTLE_S)
        heard = [(n["id"], n["param1"]) for n in got]
        assert heard[:-1] in (refusal, not_started), (gap, row, words(got))
        assert heard[-1] == (lc.NOTIFY_DISCONNECTED, 0), (gap, row, words(got))
        assert share_status(lib) == lc.SERV_NO_CONNECTION, (gap, row, words(got))
    # The library is not left in a state that refuses the next connection's share.
    receiver.script.share_result = (0, 0)
    connected(lib, notes, receiver)
    play_shares(lib, notes, receiver)


def stop_the_share(lib, notes, receiver):
    """The app stops a running share."""
    play_shares(lib, notes, receiver)
    assert lib.LumoraStop() == lc.OK
    note = only_notification(notes, timeout=5, settle=SETTLE_S)
    assert note["id"] == lc.NOTIFY_SHARE_STOPPED, note


def refuse_the_share(lib, notes, receiver):
    """The receiver refuses the share the app asks for."""
    receiver.script.share_result = REFUSAL
    assert lib.LumoraPlay() == lc.OK
    got = notes.take(2, timeout=10) + notes.drain(settle=SETTLE_S)
    assert [(n["id"], n["param1"]) for n in got] == [
        (lc.NOTIFY_ERROR, ERR_SHARE_REFUSED), (lc.NOTIFY_SHARE_STATUS, SERV_SHARE_STOPPED)], \
        words(got)
    receiver.script.share_result = (0, 0)


# How the share ended before the receiver says "sharing started" (late, or again).
ENDINGS = [("after the app's stop", stop_the_share), ("after a refusal", refuse_the_share)]


@pytest.mark.parametrize("end", [e[1] for e in ENDINGS], ids=[e[0] for e in ENDINGS])
def test_sharing_started_after_the_share_ended_starts_nothing(started, receiver, end):
    """A "sharing started" after the share ended on the client's side is not told to the app,
    leaves the status "connected" and sends no frame; the next play shares."""
    lib, notes = started
    connected(lib, notes, receiver)
    end(lib, notes, receiver)
    assert share_status(lib) == SERV_CONNECTED
    starts = receiver.control_types().count(MSG_START_SHARE)
    before = video_frames(receiver)
    for _ in range(2):  # the late answer, and a replay of it
        assert receiver.control_send(tr.control.command(SHARE_STARTED))
    assert words(notes.drain(settle=SETTLE_S * 2)) == []
    assert share_status(lib) == SERV_CONNECTED
    # Frames outside a share are the app's to hand in and are released: nothing goes out.
    assert send_frames(lib, "420f", FPS // 2) == [lc.OK] * (FPS // 2)
    time.sleep(0.5)
    assert video_frames(receiver) - before == set()
    assert share_status(lib) == SERV_CONNECTED
    assert words(notes.drain(settle=0.1)) == []
    assert receiver.control_types().count(MSG_START_SHARE) == starts
    play_shares(lib, notes, receiver)


# Pixel formats while sharing: the software encoder converts two-plane 4:2:0 (NV12, video and
# full range) only; anything else is refused at the push.
FORMATS = [("BGRA", lc.E_PARAM), ("y420", lc.E_PARAM), ("420v", lc.OK), ("420f", lc.OK)]


def test_pixel_formats_the_encoder_cannot_take_are_refused(started, receiver):
    lib, notes = started
    connected(lib, notes, receiver)
    # Outside a share every frame is released and answered 0, whatever its format.
    assert send_frames(lib, "BGRA", 3) == [lc.OK] * 3
    play_shares(lib, notes, receiver)
    for fourcc, expected in FORMATS:
        # What an earlier format left on its way has arrived.
        time.sleep(0.5)
        before = video_frames(receiver)
        assert send_frames(lib, fourcc, FPS // 2) == [expected] * (FPS // 2), fourcc
        if expected == lc.OK:
            assert tr.wait_for(lambda: video_frames(receiver) - before, 5), fourcc
        else:
            time.sleep(0.5)
            assert video_frames(receiver) - before == set(), fourcc
        assert share_status(lib) == SERV_SHARING, fourcc
    assert words(notes.drain(settle=0.1)) == []
