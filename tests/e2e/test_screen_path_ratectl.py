"""The screen path in liblumora.so as a receiver's rate and packet-size requests drive it: rate
steps that change the rate without a key frame, and an MTU that holds while the channel is
re-created on the same connection, also past an MTU the channel refuses.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_RATECTL_ADDR (127.0.0.146 unless set)."""

import os
import time

import pytest

import lumora_ctypes as lc
from conftest import tr
from test_https_handshake import connect_and_play, only_notification
from test_screen_path import (FPS, PASSWORD, plib, receiver_cert, send_frame,  # noqa: F401
                              source_frames, started_receiver, video_of)
from test_screen_path_receiver import started  # noqa: F401

ADDR = os.environ.get("LUMORA_E2E_RATECTL_ADDR", "127.0.0.146")
MSG_FRAME_CODE = 21012
MSG_MTU = 21013
WIDTH, HEIGHT = 640, 360
SMALL_MTU = 576

h264 = tr.h264


@pytest.fixture(scope="module")
def cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, ADDR, "ratectl_pki")


@pytest.fixture(scope="module")
def frames():
    return source_frames("natural", WIDTH, HEIGHT, FPS * 2)


@pytest.fixture
def receiver(cert):
    with started_receiver(ADDR, PASSWORD, cert) as started:
        yield started


def pump(lib, frames, seconds, during=None):
    """Hands frames in at the frame rate for the given seconds (the clip over again when it is
    shorter); during(index) runs before frame index."""
    start = time.monotonic()
    for index in range(int(seconds * FPS)):
        if during is not None:
            during(index)
        assert send_frame(lib, frames[index % len(frames)], WIDTH, HEIGHT) == lc.OK
        delay = start + (index + 1) / FPS - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def pump_until_video(lib, frames, side, limit_s=10.0):
    """Hands frames in at the frame rate until the receiver has video (a sanitizer build on a
    loaded machine can take a while over its first pictures), so what a test times from here on
    starts from a running stream."""
    start = time.monotonic()
    index = 0
    while not video_of(side):
        assert time.monotonic() - start < limit_s, "no video within %.0f s of the Play" % limit_s
        assert send_frame(lib, frames[index % len(frames)], WIDTH, HEIGHT) == lc.OK
        index += 1
        delay = start + index / FPS - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def stop(lib, notes):
    time.sleep(0.3)  # the last frames' packets
    assert lib.LumoraStop() == lc.OK
    note = only_notification(notes, timeout=5)
    assert note["id"] == lc.NOTIFY_SHARE_STOPPED, note


def disconnect(lib, notes):
    assert lib.LumoraDisconnect() == lc.OK
    notes.get(timeout=10)


def units_of(video):
    d = h264.Depacketiser()
    for p in sorted(video, key=lambda p: p["seq"]):
        d.feed(p["seq"], p["ts"], p["marker"], p["plain"], p["arrival_ns"])
    d.flush()
    return d.units


# The rates a receiver steps down to on congestion, one every third of a second from the first
# second on.
RATE_STEPS = [2000, 1000, 400, 200]
STEP_FRAMES = FPS // 3


def test_a_rate_change_changes_the_rate_without_a_key_frame(started, receiver, frames):
    lib, notes = started
    marks = []

    def during(index):
        step = (index - FPS) // STEP_FRAMES
        if index >= FPS and (index - FPS) % STEP_FRAMES == 0 and step < len(RATE_STEPS):
            marks.append(time.time_ns())
            assert receiver.control_send(tr.control.command(MSG_FRAME_CODE, FPS, RATE_STEPS[step]))

    side = connect_and_play(lib, notes, receiver, PASSWORD, ADDR)
    pump_until_video(lib, frames, side)
    pump(lib, frames, 3.5, during)
    stop(lib, notes)
    disconnect(lib, notes)
    units = units_of(video_of(side))
    idrs = [u for u in units if u["idr"]]
    late = [(u["arrival_ns"] - marks[0]) / 1e6 for u in idrs if u["arrival_ns"] > marks[0]]
    per_frame = lambda us: sum(len(n) for u in us for n in u["nals"]) / max(len(us), 1)
    before = per_frame([u for u in units if not u["idr"] and u["arrival_ns"] < marks[0]])
    after = per_frame([u for u in units if u["arrival_ns"] > marks[-1] + 3 * 10**8])
    print("rate steps: %d IDRs after the first step (ms after it: %s); %.0f bytes a frame "
          "before, %.0f after the last" % (len(late), late, before, after))
    assert len(idrs) >= 1 and idrs[0]["arrival_ns"] < marks[0], "the share starts with an IDR"
    assert late == [], "a key frame followed a rate change"
    # A sanitizer build codes fewer frames, each with more of the rate: a margin for it.
    assert after < 0.6 * before, "the rate steps were not applied"


def share_through_a_re_creation(lib, notes, receiver, frames, mtus):
    """Shares while the receiver sets the MTUs, a third of a second apart from half a second in,
    then re-creates the channel with a full capability record; stops and plays again on the same
    connection. Returns the video and the largest payloads before the first MTU, after the MTUs,
    after the record and after the new Play."""
    marks = {}

    def during(index):
        step = index - FPS // 2
        if step >= 0 and step % STEP_FRAMES == 0 and step // STEP_FRAMES < len(mtus):
            marks.setdefault("mtu", time.time_ns())
            assert receiver.control_send(tr.control.command(MSG_MTU, mtus[step // STEP_FRAMES]))
        elif index == FPS + FPS // 2:
            marks["caps"] = time.time_ns()
            assert receiver.control_send(tr.control.data(
                tr.control.REPLY_SUBMIT_DATA, tr.control.common_caps(bandwidth=6000, protocol=2)))

    assert FPS // 2 + len(mtus) * STEP_FRAMES <= FPS + FPS // 2, "the MTUs come before the record"
    side = connect_and_play(lib, notes, receiver, PASSWORD, ADDR)
    pump_until_video(lib, frames, side)
    pump(lib, frames, 2.5, during)
    stop(lib, notes)
    marks["play"] = time.time_ns()
    assert lib.LumoraPlay() == lc.OK
    note = only_notification(notes, timeout=10)
    assert note["id"] == lc.NOTIFY_SHARE_STARTED, note
    pump(lib, frames, 1.0)
    stop(lib, notes)
    disconnect(lib, notes)
    video = video_of(side)

    def largest(start_ns, end_ns):
        return max((p["cipher_len"] for p in video if start_ns < p["arrival_ns"] < end_ns),
                   default=0)

    settle = 3 * 10**8  # what was already on its way when the receiver spoke
    return {"before the MTU": largest(0, marks["mtu"]),
            "after the MTU": largest(marks["mtu"] + settle, marks["caps"]),
            "after the capability record": largest(marks["caps"] + settle, marks["play"]),
            "after the new Play": largest(marks["play"], time.time_ns())}


def test_the_mtu_holds_while_the_channel_is_re_created_on_the_connection(started, receiver,
                                                                         frames):
    """The MTU the receiver set holds when its full capability record re-creates the channel
    and for the next Play on the connection; a new connection starts at the default again."""
    lib, notes = started
    sizes = share_through_a_re_creation(lib, notes, receiver, frames, [SMALL_MTU])

    # A new connection starts with the default packet size.
    receiver.script = tr.Script()
    receiver.script.common_caps = tr.control.common_caps(bandwidth=8000, protocol=2)
    fresh = connect_and_play(lib, notes, receiver, PASSWORD, ADDR)
    pump_until_video(lib, frames, fresh)
    pump(lib, frames, 1.0)
    stop(lib, notes)
    disconnect(lib, notes)
    sizes["on a new connection"] = max(p["cipher_len"] for p in video_of(fresh))
    print("largest payloads: %s" % sizes)
    assert sizes["before the MTU"] > SMALL_MTU
    assert 0 < sizes["after the MTU"] <= SMALL_MTU
    assert 0 < sizes["after the capability record"] <= SMALL_MTU
    assert 0 < sizes["after the new Play"] <= SMALL_MTU
    assert sizes["on a new connection"] > SMALL_MTU


REFUSED_MTU = 99  # below the smallest packet length the engine takes (400)


def test_a_refused_mtu_leaves_the_one_the_channel_took(started, receiver, frames):
    """An MTU the channel refuses after one it took changes nothing: neither the running channel
    nor the one the capability record re-creates, nor the next Play, leaves the MTU it took."""
    lib, notes = started
    sizes = share_through_a_re_creation(lib, notes, receiver, frames, [SMALL_MTU, REFUSED_MTU])
    print("largest payloads: %s" % sizes)
    assert sizes["before the MTU"] > SMALL_MTU
    assert 0 < sizes["after the MTU"] <= SMALL_MTU
    assert 0 < sizes["after the capability record"] <= SMALL_MTU
    assert 0 < sizes["after the new Play"] <= SMALL_MTU
