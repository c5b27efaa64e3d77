"""The screen path in liblumora.so under a receiver's congestion and losses: a receiver that asks
for the last 160 video packets every frame (with its rate fixed, or flipped between 4000 and
4001 kbit/s every frame), and a network that loses 30 % of the video on the way in while the
receiver asks again for what is missing. Resends arrive within the client's 2 s cache window or
not at all, the stream stays near the rate the receiver set, fresh video keeps that rate, and a
Stop ends the resends at once.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_CONGESTION_ADDR (127.0.0.142 unless set)."""

import os
import time

import pytest

import lumora_ctypes as lc
from conftest import app_info, tr
from test_https_handshake import connect_and_play, only_notification
from test_screen_path import (FPS, PASSWORD, LiveReceiver, plib, receiver_cert,  # noqa: F401
                              send_frame, source_frames, started_receiver, video_of)

ADDR = os.environ.get("LUMORA_E2E_SCREEN_CONGESTION_ADDR", "127.0.0.142")
MSG_FRAME_CODE = 21012
BANDWIDTH = 4000  # kbit/s, the rate the receiver sets
CACHE_WINDOW_NS = 2 * 10**9  # how long the client keeps sent packets for resending
# A resend leaves the client before its packet is 2 s old; what comes on top is the way through
# the client's send thread and the loopback (generous: sanitizer builds on a loaded machine).
LATE_MARGIN_NS = 5 * 10**8
WARM_S, IMPAIRED_S = 1.0, 5.0
WIDTH, HEIGHT = 1280, 720
CLIP_FRAMES = FPS * 2  # the clip is shown in a loop


# name, receiver's drop rate, NACK flood, rate flipped every frame, asks again for what is missing
SCENARIOS = [
    ("nack flood", 0.0, True, False, False),
    ("nack flood with the rate flipped every frame", 0.0, True, True, False),
    ("30 % loss", 0.3, False, False, True),
]
IDS = [s[0] for s in SCENARIOS]


@pytest.fixture(scope="module")
def cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, ADDR, "screen_congestion_pki")


def flood(side):
    """Asks for each of the last 160 video packets (the way a hostile receiver would)."""
    with side._lock:
        newest = next((p for p in reversed(side.packets) if p["stream"] == "video"), None)
    if newest is None:
        return
    first = (newest["seq"] - 160) & 0xFFFF
    side.request_nack(newest["ssrc"], [((first + 17 * k) & 0xFFFF, 0xFFFF) for k in range(10)])


def run(plib, cert, scenario):  # noqa: F811
    """One share under the scenario: warm-up, impairment, Stop (then the receiver asks again for
    the last packets), Disconnect. The figures the tests judge."""
    _, drop_rate, nack_flood, flip, renack = scenario
    notes = lc.Notifications()
    assert plib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    try:
        with started_receiver(ADDR, PASSWORD, cert) as receiver:
            receiver.script.common_caps = tr.control.common_caps(bandwidth=BANDWIDTH, protocol=2)
            receiver.script.media_drop_rate = drop_rate
            side = connect_and_play(plib, notes, receiver, PASSWORD, ADDR)
            frames = clip_frames()
            live = LiveReceiver(receiver) if renack else None
            if live is not None:
                live.__enter__()
            marks = {}
            start = time.monotonic()
            total = int((WARM_S + IMPAIRED_S) * FPS)
            try:
                for index in range(total):
                    if index >= WARM_S * FPS:
                        marks.setdefault("impaired", time.time_ns())
                        if flip:
                            rate = BANDWIDTH + index % 2
                            assert receiver.control_send(
                                tr.control.command(MSG_FRAME_CODE, FPS, rate))
                        if nack_flood:
                            flood(side)
                    assert send_frame(plib, frames[index % len(frames)], WIDTH, HEIGHT) == lc.OK
                    delay = start + (index + 1) / FPS - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            finally:
                if live is not None:
                    live.__exit__(None, None, None)
            marks["end"] = time.time_ns()
            assert plib.LumoraStop() == lc.OK
            only_notification(notes, timeout=5)
            # Whatever was still queued for resending must not follow the Stop, nor may what the
            # receiver asks for after it.
            time.sleep(0.2)
            marks["stopped"] = time.time_ns()
            flood(side)
            time.sleep(0.5)
            video = video_of(side)
            assert plib.LumoraDisconnect() == lc.OK
            notes.get(timeout=10)
    finally:
        assert plib.LumoraUninitialize() == lc.OK
    return figures(video, marks, drop_rate)


_CLIP = []


def clip_frames():
    if not _CLIP:
        _CLIP.extend(source_frames("natural", WIDTH, HEIGHT, CLIP_FRAMES))
    return _CLIP


def figures(video, marks, drop_rate):
    first_of_frame = {}
    seen = set()
    worst_late = 0
    fresh_bytes = wire_bytes = 0
    start, end = marks["impaired"] + 3 * 10**8, marks["end"]
    tail_start = end - 2 * 10**9
    for p in video:
        if p["arrival_ns"] >= marks["stopped"]:
            continue
        late = p["arrival_ns"] - first_of_frame.setdefault(p["ts"], p["arrival_ns"])
        worst_late = max(worst_late, late)
        if start <= p["arrival_ns"] < end:
            wire_bytes += p["cipher_len"]
        if p["seq"] not in seen and tail_start <= p["arrival_ns"] < end:
            fresh_bytes += p["cipher_len"]
        seen.add(p["seq"])
    return {
        "worst_late_s": worst_late / 1e9,
        "wire_kbps": 8 * wire_bytes / ((end - start) / 1e9) / 1000,
        # What the receiver would have had without the loss on its way in.
        "fresh_kbps": 8 * fresh_bytes / 2.0 / 1000 / (1.0 - drop_rate),
        "resent": tr.media.resent_count([p for p in video if p["arrival_ns"] < marks["stopped"]]),
        "after_stop": sum(1 for p in video if p["arrival_ns"] >= marks["stopped"]),
    }


_RUNS = {}


def outcome(plib, cert, scenario):  # noqa: F811
    """The scenario's figures; one share per scenario serves every test that judges it."""
    if scenario[0] not in _RUNS:
        _RUNS[scenario[0]] = run(plib, cert, scenario)
        print("%s: %s" % (scenario[0], _RUNS[scenario[0]]))
    return _RUNS[scenario[0]]


@pytest.mark.parametrize("scenario", SCENARIOS, ids=IDS)
def test_resends_stay_within_the_cache_window_and_the_rate(plib, cert, scenario):  # noqa: F811
    got = outcome(plib, cert, scenario)
    assert got["resent"] > 0
    assert got["worst_late_s"] * 1e9 < CACHE_WINDOW_NS + LATE_MARGIN_NS, got
    assert got["wire_kbps"] < 1.6 * BANDWIDTH, got
    assert got["after_stop"] == 0, "resends went on after the Stop: %s" % got


# The encoder of a TSan build codes only a part of the frames: this one runs in the plain and ASan
# builds only. (With the rate changed every frame the encoder's own rate control sets the figure.)
@pytest.mark.parametrize("scenario", [s for s in SCENARIOS if not s[3]],
                         ids=[s[0] for s in SCENARIOS if not s[3]])
def test_fresh_video_keeps_its_rate(plib, cert, scenario):  # noqa: F811
    got = outcome(plib, cert, scenario)
    assert got["fresh_kbps"] > 0.6 * BANDWIDTH, got
