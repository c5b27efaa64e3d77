"""The whole media road against the test receiver, as an app drives it: LumoraConnect, LumoraPlay
over the control channel, then frames through LumoraSendVideoData and sound through
LumoraSendAudioData. The recording media stand-in pulls the frames at the frame rate and emits
RTP packets through the client's packet-send function; the client's RTP adapter encrypts them
and sends them to the receiver's media side (UDP 2222 on the receiver's address), which decrypts
them with the key, IV and serial it issued on its HTTPS side and joins the audio pieces. Then
LumoraStop and LumoraDisconnect.

The receiver's ports are fixed, so this file has loopback addresses of its own:
LUMORA_E2E_MEDIA_ROAD_ADDR (127.0.0.90 unless set)."""

import ctypes
import os
import struct
import threading
import time

import pytest

import lumora_ctypes as lc
from conftest import tr
from test_https_handshake import assert_connected, connect, connect_and_play, only_notification

ROAD_ADDR = os.environ.get("LUMORA_E2E_MEDIA_ROAD_ADDR", "127.0.0.90")
PASSWORD = "road-7"
FPS = 30
PACKETS_PER_FRAME = 3
PAYLOAD = 1200
FIRST_SEQ = 65530  # the stand-in's numbering wraps within the first frames
AUDIO_CHUNK = 1776
CAPS_BANDWIDTH = 3000  # the receiver's bandwidth: the channel opens at 95 % of it
SERV_SHARE_STOPPED = 2
media = tr.media
ctl = tr.control


@pytest.fixture(scope="module")
def road_cert(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("road_pki"))
    ca, ca_key = tr.make_ca(root, "ca")
    return tr.make_leaf(root, "receiver", ca, ca_key, ips=[ROAD_ADDR])


@pytest.fixture
def road_receiver(road_cert):
    cert, key = road_cert
    with tr.Receiver(ROAD_ADDR, PASSWORD, cert, key) as started:
        started.script.common_caps = ctl.common_caps(bandwidth=CAPS_BANDWIDTH)
        yield started


@pytest.fixture
def kept(client):
    """Frames handed in with a reference of the suite's own; every test ends with none of them
    held by the client or the stand-in."""
    yield client
    assert client.LumoraE2eDropKeptFrames() == 0, "frames still held at the end"


def set_policy(lib, compatibility, audio=1):
    policy = lc.SharePolicy(1, audio, compatibility)
    assert lib.LumoraSetPolicy(ctypes.byref(policy)) == lc.OK


def start_road(lib, notes, receiver, compatibility):
    """Policy, the stand-in's packet plan, connect and play; the receiver's media side."""
    set_policy(lib, compatibility)
    lib.LumoraMediaRecorderSetPullRate(FPS)
    lib.LumoraMediaRecorderSetPacketPlan(PACKETS_PER_FRAME, PAYLOAD, FIRST_SEQ)
    return connect_and_play(lib, notes, receiver, PASSWORD, ROAD_ADDR)


def stream(side, name):
    with side._lock:
        return [p for p in side.packets if p["stream"] == name]


def send_frames(lib, count):
    """Hands in count frames, each once the packets of the one before were handed to the client
    (bounded waits)."""
    for i in range(count):
        before = lib.LumoraMediaRecorderEmittedCount()
        assert lib.LumoraE2eSendKeptFrame(96 + 2 * i, 96) == lc.OK
        assert tr.wait_for(
            lambda: lib.LumoraMediaRecorderEmittedCount() >= before + PACKETS_PER_FRAME, 3)


def realtime_reports(receiver):
    return sum(1 for m in list(receiver.control_messages)
               if m["type"] == 20007 and m["body"][16:20] == b"\0\0\0\0")


def audio_chunk(seed):
    return bytes((i * 7 + seed) & 0xFF for i in range(AUDIO_CHUNK))


# receiver's AES mode (0 CBC, 1 OFB), the app's compatibility switch, the receiver's send-time
# feature and its key form (1 base64, 0 hex text). The client sends CBC only when the receiver
# asks for it and the app allows it; otherwise OFB.
MODES = [
    ("cbc", media.AES_MODE_CBC, 1, 1, 1),
    ("ofb", media.AES_MODE_OFB, 0, 1, 1),
    ("ofb-compatible", media.AES_MODE_OFB, 1, 1, 1),
    ("cbc-no-extension", media.AES_MODE_CBC, 1, 0, 1),
    ("cbc-hex-keys", media.AES_MODE_CBC, 1, 1, 0),
]


@pytest.mark.parametrize("aes_mode,compatibility,feature,stand_encrypt", [m[1:] for m in MODES],
                         ids=[m[0] for m in MODES])
def test_frames_and_sound_reach_the_receiver(kept, notes, road_receiver, aes_mode,
                                             compatibility, feature, stand_encrypt):
    lib, receiver = kept, road_receiver
    receiver.script.aes_mode = aes_mode
    receiver.script.server_feature = feature
    receiver.script.use_stand_encrypt = stand_encrypt
    side = start_road(lib, notes, receiver, compatibility)
    assert (side.aes_mode, side.serial) == (aes_mode, receiver.issued.serial)
    assert (side.key, side.iv) == receiver.issued_key_bytes()

    # Video: every packet the stand-in emitted, in order, decrypted to the bytes it emitted.
    send_frames(lib, 6)
    total = 6 * PACKETS_PER_FRAME
    assert side.wait_for(lambda s: len([p for p in s.packets if p["stream"] == "video"]) >= total,
                         5)
    video = stream(side, "video")
    assert len(video) == total == lib.LumoraMediaRecorderEmittedCount()
    key = media.multiplex_key(receiver.issued.serial, media.STREAM_VIDEO)
    cipher_len = (PAYLOAD // 16 + 1) * 16 if aes_mode == media.AES_MODE_CBC else PAYLOAD
    for i, packet in enumerate(video):
        sent = lc.emitted(lib, i)
        assert packet["seq"] == (FIRST_SEQ + i) & 0xFFFF == struct.unpack("!H", sent[2:4])[0]
        assert packet["marker"] == (i % PACKETS_PER_FRAME == PACKETS_PER_FRAME - 1)
        assert packet["key"] == key
        assert packet["pt"] == 0  # the key slot
        assert packet["x"] == bool(feature)
        assert (packet["send_time"] is not None) == bool(feature)
        assert packet["plain"] == sent[12:]
        assert packet["cipher_len"] == cipher_len
    if feature:
        times = [p["send_time"] for p in video]
        assert all(((b - a) & 0xFFFFFFFF) < 0x80000000 for a, b in zip(times, times[1:]))

    # Sound: 1776-byte chunks as a 1400-byte piece and the rest, the marker on the last.
    chunks = [audio_chunk(c) for c in range(3)]
    for chunk in chunks:
        assert lib.LumoraSendAudioData(chunk, len(chunk)) == lc.OK
    assert side.wait_for(lambda s: len(s.audio_chunks) >= 3, 5)
    assert side.audio_chunks == chunks
    audio = stream(side, "audio")
    assert [len(p["plain"]) for p in audio] == [1400, AUDIO_CHUNK - 1400] * 3
    assert [p["marker"] for p in audio] == [False, True] * 3
    assert all(p["key"] == media.multiplex_key(receiver.issued.serial, media.STREAM_AUDIO)
               for p in audio)
    assert all(b["seq"] == (a["seq"] + 1) & 0xFFFF for a, b in zip(audio, audio[1:]))

    # A NACK from the receiver is answered with the original packet, encrypted as before.
    wanted = video[4]
    side.request_nack(wanted["ssrc"], [(wanted["seq"], 0)])
    assert side.wait_for(lambda s: len([p for p in s.packets if p["stream"] == "video"]) > total,
                         3)
    again = stream(side, "video")[total]
    assert (again["seq"], again["marker"], again["plain"], again["cipher_len"]) == \
        (wanted["seq"], wanted["marker"], wanted["plain"], wanted["cipher_len"])
    if feature:
        assert ((again["send_time"] - wanted["send_time"]) & 0xFFFFFFFF) < 0x80000000
    with side._lock:
        assert list(side.bad) == []

    # A frame handed in just before the stop is either pulled or still queued: the stop releases
    # it either way, and frames and sound after the stop are refused without reaching anyone.
    assert lib.LumoraE2eSendKeptFrame(320, 240) == lc.OK
    assert lib.LumoraStop() == lc.OK
    assert only_notification(notes, timeout=5)["id"] == lc.NOTIFY_SHARE_STOPPED
    assert lib.LumoraE2eKeptFramesHeld() == 0
    with side._lock:
        arrived = len(side.packets)
    emitted = lib.LumoraMediaRecorderEmittedCount()
    for _ in range(3):
        assert lib.LumoraE2eSendKeptFrame(96, 96) == lc.OK  # released at once, nothing sent
        assert lib.LumoraSendAudioData(chunks[0], AUDIO_CHUNK) == lc.OK  # nothing queued
    assert lib.LumoraE2eKeptFramesHeld() == 0
    time.sleep(0.5)
    assert lib.LumoraMediaRecorderEmittedCount() == emitted
    with side._lock:
        assert len([p for p in side.packets[arrived:] if p["stream"] == "audio"]) == 0
    assert lib.LumoraDisconnect() == lc.OK
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_DISCONNECTED
    assert lib.LumoraE2eKeptFramesHeld() == 0


def test_without_compatibility_the_client_sends_ofb_to_a_cbc_receiver(kept, notes, road_receiver):
    """The receiver asks for CBC, the app's policy leaves compatibility off: the client keeps to
    OFB, so the receiver cannot read a payload, and a policy turning it on mid-share moves the
    client to CBC from the next packet on."""
    lib, receiver = kept, road_receiver
    receiver.script.aes_mode = media.AES_MODE_CBC
    side = start_road(lib, notes, receiver, 0)
    send_frames(lib, 2)
    # An OFB payload read as CBC mostly fails the padding check; now and then (about one in 256)
    # its last byte happens to look like padding, and the receiver keeps a payload that is not
    # what was emitted. Either way nothing it gets reads as the stand-in's bytes.
    assert side.wait_for(lambda s: len(s.bad) + len([p for p in s.packets if p["stream"] ==
                                                     "video"]) >= 2 * PACKETS_PER_FRAME, 5)
    unread = stream(side, "video")
    with side._lock:
        assert all("does not decrypt" in text for text in side.bad)
    sent = [lc.emitted(lib, j)[12:] for j in range(2 * PACKETS_PER_FRAME)]
    assert all(packet["plain"] not in sent for packet in unread)
    set_policy(lib, 1)
    send_frames(lib, 2)
    assert side.wait_for(lambda s: len([p for p in s.packets if p["stream"] == "video"]) >=
                         len(unread) + 2 * PACKETS_PER_FRAME, 5)
    first = 2 * PACKETS_PER_FRAME
    for i, packet in enumerate(stream(side, "video")[len(unread):]):
        assert packet["plain"] == lc.emitted(lib, first + i)[12:]
    assert lib.LumoraDisconnect() == lc.OK
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_DISCONNECTED


def open_lines(lib):
    return [line for line in lc.journal(lib) if line.startswith("MEDIA_OpenChannel ")]


def test_share_set_up_order_and_the_receivers_stop(kept, notes, road_receiver):
    """While the receiver withholds its capability reply the channel stays closed and queued
    sound goes nowhere; the reply shapes the channel that then opens, and sound flows once it is
    open; the receiver's stop (21007) switches the sound off again; after the app's stop no
    real-time report comes."""
    lib, receiver = kept, road_receiver
    hold = threading.Event()
    receiver.script.caps_hold = hold
    set_policy(lib, 1)
    lib.LumoraMediaRecorderSetPullRate(FPS)
    connect(lib, password=PASSWORD, addresses=(ROAD_ADDR,))
    assert_connected(only_notification(notes, timeout=15), receiver)
    side = receiver.media
    assert lib.LumoraPlay() == lc.OK
    try:
        assert tr.wait_for(lambda: any(e[0] == "caps_held" for e in list(receiver.events)), 5)
        # The play request has set the queue's play flag: these chunks reach the RTP adapter,
        # whose audio switch is still off.
        for c in range(5):
            assert lib.LumoraE2eQueueAudio(audio_chunk(c), AUDIO_CHUNK) == lc.OK
            time.sleep(0.02)
        time.sleep(0.3)
        assert stream(side, "audio") == []
        assert open_lines(lib) == []
        assert 20005 not in receiver.control_types()
    finally:
        hold.set()
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_SHARE_STARTED
    # The channel opened on the receiver's record: 95 % of its bandwidth.
    (line,) = open_lines(lib)
    assert " bandwidth=%d " % int(CAPS_BANDWIDTH * 0.95) in line, line
    types = receiver.control_types()
    assert types.index(20004) < types.index(20005)
    chunk = audio_chunk(9)
    assert lib.LumoraSendAudioData(chunk, AUDIO_CHUNK) == lc.OK
    assert side.wait_for(lambda s: len(s.audio_chunks) >= 1, 5)
    assert side.audio_chunks == [chunk]
    # Real-time reports while the encoder is open.
    assert tr.wait_for(lambda: realtime_reports(receiver) >= 2, 3)

    # The receiver stops the share: the sound is switched off (queued chunks go nowhere) while
    # the channel and its reports stay.
    assert receiver.control_send(ctl.command(21007))
    note = only_notification(notes, timeout=5)
    assert (note["id"], note["param1"], note["param2"]) == (lc.NOTIFY_SHARE_STATUS,
                                                            SERV_SHARE_STOPPED, 0)
    assert lib.LumoraSendAudioData(chunk, AUDIO_CHUNK) == lc.OK  # not sharing: nothing queued
    for c in range(5):
        assert lib.LumoraE2eQueueAudio(audio_chunk(c), AUDIO_CHUNK) == lc.OK
    time.sleep(0.5)
    assert len(stream(side, "audio")) == 2

    # The receiver starts it again and the app stops it: no real-time report after the stop.
    assert receiver.control_send(ctl.command(21006))
    assert only_notification(notes, timeout=5)["id"] == lc.NOTIFY_SHARE_STARTED
    assert lib.LumoraStop() == lc.OK
    assert only_notification(notes, timeout=5)["id"] == lc.NOTIFY_SHARE_STOPPED
    time.sleep(0.2)  # a report written just before the timer went is still on its way
    reports = realtime_reports(receiver)
    time.sleep(1.2)
    assert realtime_reports(receiver) == reports
    assert lib.LumoraDisconnect() == lc.OK
    assert only_notification(notes, timeout=10)["id"] == lc.NOTIFY_DISCONNECTED
