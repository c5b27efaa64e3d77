"""The screen path in liblumora.so under a receiver's congestion and losses: a receiver that asks
for the last 160 video packets every frame (with its rate fixed, or flipped between 4000 and
4001 kbit/s every frame), and a network that loses 30 % of the video on the way in while the
receiver asks again for what is missing. Resends arrive within the client's 2 s cache window or
not at all, the stream stays near the rate the receiver set, fresh video keeps that rate, and a
Stop ends the resends at once. A receiver that asks for the last 160 sound packets every frame
while sound is shared gets the sound's resends within the rate it set for the share.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_CONGESTION_ADDR (127.0.0.142 unless set)."""

import ctypes
import os
import time

import pytest

import lumora_ctypes as lc
from conftest import app_info, tr
from test_https_handshake import connect_and_play, only_notification
from test_screen_path import (AUDIO_CHUNK, FPS, PASSWORD, LiveReceiver, plib,  # noqa: F401
                              receiver_cert, send_frame, source_frames, started_receiver,
                              video_of)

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


AUDIO_CHUNKS_PER_S = 50  # 20 ms chunks, as the app's audio pump hands them in
SOUND_KBPS = 8 * AUDIO_CHUNK * AUDIO_CHUNKS_PER_S / 1000  # the sound's own rate, about 710


# name, receiver's drop rate, NACK flood, rate flipped every frame, asks again for what is missing
SCENARIOS = [
    ("nack flood", 0.0, True, False, False),
    ("nack flood with the rate flipped every frame", 0.0, True, True, False),
    ("30 % loss", 0.3, False, False, True),
]
IDS = [s[0] for s in SCENARIOS]
# Sound shared beside the screen, and the flood on the sound stream instead (judged on its own:
# the video then has nothing to resend).
SOUND_FLOOD = ("sound nack flood", 0.0, True, False, False)


@pytest.fixture(scope="module")
def cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, ADDR, "screen_congestion_pki")


def flood(side, stream="video"):
    """Asks for each of the last 160 packets of the stream (the way a hostile receiver would)."""
    with side._lock:
        newest = next((p for p in reversed(side.packets) if p["stream"] == stream), None)
    if newest is None:
        return
    first = (newest["seq"] - 160) & 0xFFFF
    side.request_nack(newest["ssrc"], [((first + 17 * k) & 0xFFFF, 0xFFFF) for k in range(10)])


def run(plib, cert, scenario):  # noqa: F811
    """One share under the scenario: warm-up, impairment, Stop (then the receiver asks again for
    the last packets), Disconnect. The figures the tests judge."""
    _, drop_rate, nack_flood, flip, renack = scenario
    sound = scenario is SOUND_FLOOD
    flooded = "audio" if sound else "video"
    notes = lc.Notifications()
    assert plib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    try:
        if sound:
            assert plib.LumoraSetPolicy(ctypes.byref(lc.SharePolicy(1, 1, 0))) == lc.OK
        with started_receiver(ADDR, PASSWORD, cert) as receiver:
            receiver.script.common_caps = tr.control.common_caps(bandwidth=BANDWIDTH, protocol=2)
            receiver.script.media_drop_rate = drop_rate
            side = connect_and_play(plib, notes, receiver, PASSWORD, ADDR)
            frames = clip_frames()
            chunk = bytes(i * 7 & 0xFF for i in range(AUDIO_CHUNK))
            live = LiveReceiver(receiver) if renack else None
            if live is not None:
                live.__enter__()
            marks = {}
            start = time.monotonic()
            pushed = 0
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
                            flood(side, flooded)
                    assert send_frame(plib, frames[index % len(frames)], WIDTH, HEIGHT) == lc.OK
                    if sound:  # the chunks due by now, whatever pace the frames keep
                        due = int((time.monotonic() - start) * AUDIO_CHUNKS_PER_S) - pushed
                        for _ in range(min(due, AUDIO_CHUNKS_PER_S)):
                            assert plib.LumoraSendAudioData(chunk, AUDIO_CHUNK) == lc.OK
                            pushed += 1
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
            flood(side, flooded)
            time.sleep(0.5)
            video = video_of(side)
            audio = stream_of(side, "audio")
            assert plib.LumoraDisconnect() == lc.OK
            notes.get(timeout=10)
    finally:
        assert plib.LumoraUninitialize() == lc.OK
    got = figures(video, marks, drop_rate)
    if sound:
        got.update(sound_figures(video, audio, marks))
    return got


def stream_of(side, name):
    with side._lock:
        return [dict(p) for p in side.packets if p["stream"] == name]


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


def sound_figures(video, audio, marks):
    """Over the flood (its first 0.3 s left out, as in figures): the rate of the sound's resends
    (a packet whose sequence number came before), of its fresh packets, and of the share's fresh
    packets (the video, which has nothing to resend here, and the fresh sound)."""
    start, end = marks["impaired"] + 3 * 10**8, marks["end"]
    seconds = (end - start) / 1e9
    seen = set()
    resent_bytes = fresh_bytes = 0
    for p in audio:
        if p["arrival_ns"] >= marks["stopped"]:
            continue
        inside = start <= p["arrival_ns"] < end
        if p["seq"] in seen:
            resent_bytes += p["cipher_len"] if inside else 0
        else:
            fresh_bytes += p["cipher_len"] if inside else 0
        seen.add(p["seq"])
    video_bytes = sum(p["cipher_len"] for p in video if start <= p["arrival_ns"] < end)
    return {
        "sound_resent": sum(1 for p in audio if p["arrival_ns"] < marks["stopped"]) - len(seen),
        "sound_resend_kbps": 8 * resent_bytes / seconds / 1000,
        "sound_fresh_kbps": 8 * fresh_bytes / seconds / 1000,
        "share_fresh_kbps": 8 * (video_bytes + fresh_bytes) / seconds / 1000,
        "sound_after_stop": sum(1 for p in audio if p["arrival_ns"] >= marks["stopped"]),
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


# The receiver set one rate for the share: the sound's resends come out of it, not out of the
# sound stream's far higher pacing rate. Fresh packets never wait (the encoder may overshoot its
# rate, and the sound comes on top), so the resends get what the fresh packets of both streams
# leave of the rate, or at least the quarter of it kept for resends, with a margin for the credit
# a window may carry. (The figures are payload bytes; the client counts headers too.)
def test_sound_resends_stay_within_the_receivers_rate(plib, cert):  # noqa: F811
    got = outcome(plib, cert, SOUND_FLOOD)
    assert got["sound_resent"] > 0, got
    assert got["sound_fresh_kbps"] > 0.5 * SOUND_KBPS, "the sound did not flow: %s" % got
    room = max(BANDWIDTH - got["share_fresh_kbps"], 0) + 0.4 * BANDWIDTH
    assert got["sound_resend_kbps"] < room, got
    assert got["sound_after_stop"] == 0, "resends went on after the Stop: %s" % got
