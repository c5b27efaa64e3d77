"""The client's media road against the test receiver's media side (UDP 2222): frames and sound
handed in through LumoraSendVideoData and LumoraSendAudioData are pulled by the recording media stand-in at the frame rate, its
RTP packets encrypted and sent by the client's RTP adapter; the receiver strips the multiplex
key, parses the header and the send-time extension, decrypts each payload with the key and IV it
issued, joins the audio pieces and asks for packets again by NACK and ARQ.

The control channel is not part of this road: the media side is set up directly through
liblumora_media_e2e.so (LUMORA_MEDIA_E2E_LIB)."""

import ctypes
import importlib.util
import os
import secrets
import socket
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
MEDIA_PY = os.path.join(HERE, "..", "..", "tools", "test_receiver", "test_receiver", "media.py")
# This suite's own loopback addresses: the receiver's port is fixed.
RECEIVER = os.environ.get("LUMORA_E2E_MEDIA_PATH_ADDR", "127.0.0.64")
CLIENT = os.environ.get("LUMORA_E2E_MEDIA_PATH_CLIENT_ADDR", "127.0.0.65")
FPS = 30
PACKETS_PER_FRAME = 3
PAYLOAD = 1200


def load_media():
    spec = importlib.util.spec_from_file_location("test_receiver_media", MEDIA_PY)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


media = load_media()


@pytest.fixture(scope="module")
def mlib():
    path = os.environ.get("LUMORA_MEDIA_E2E_LIB")
    if not path or not os.path.exists(path):
        pytest.fail("liblumora_media_e2e.so not built (LUMORA_MEDIA_E2E_LIB)")
    lib = ctypes.CDLL(path)
    u32, p = ctypes.c_uint32, ctypes.c_char_p
    lib.LumoraMediaE2eStart.argtypes = [p, p, u32, u32, u32, p, p, u32, u32]
    lib.LumoraMediaE2eStart.restype = u32
    lib.LumoraMediaE2eSendFrame.argtypes = [u32, u32]
    lib.LumoraMediaE2eSendFrame.restype = u32
    lib.LumoraMediaE2eSendAudio.argtypes = [p, u32]
    lib.LumoraMediaE2eSendAudio.restype = u32
    lib.LumoraMediaE2eStop.restype = u32
    lib.LumoraMediaE2ePlayStop.restype = u32
    lib.LumoraMediaE2eFramesHeld.restype = u32
    lib.LumoraMediaE2eSetStatus.argtypes = [u32]
    lib.LumoraMediaRecorderFramesPulled.restype = u32
    lib.LumoraMediaRecorderEmittedCount.restype = u32
    lib.LumoraMediaRecorderEmitted.argtypes = [u32, ctypes.c_void_p, u32]
    lib.LumoraMediaRecorderEmitted.restype = u32
    lib.LumoraMediaRecorderSetPacketPlan.argtypes = [u32, u32, ctypes.c_uint16]
    return lib


def emitted(lib, index):
    size = lib.LumoraMediaRecorderEmitted(index, None, 0)
    buf = ctypes.create_string_buffer(size)
    lib.LumoraMediaRecorderEmitted(index, buf, size)
    return buf.raw


@pytest.fixture(params=[(0, 1), (1, 1), (0, 0), (1, 0)], ids=["cbc-ext", "ofb-ext", "cbc", "ofb"])
def road(request, mlib):
    aes_mode, feature = request.param
    key, iv = secrets.token_bytes(32), secrets.token_bytes(16)
    serial = secrets.randbelow(0xFFFF) + 1
    side = media.MediaSide(RECEIVER, key, iv, aes_mode, serial).start()
    ret = mlib.LumoraMediaE2eStart(CLIENT.encode(), RECEIVER.encode(), side.port, aes_mode,
                                   serial, key, iv, feature, FPS)
    try:
        assert ret == 0
        mlib.LumoraMediaRecorderSetPacketPlan(PACKETS_PER_FRAME, PAYLOAD, 65530)
        yield mlib, side, feature
    finally:
        held = mlib.LumoraMediaE2eStop()
        side.stop()
    assert held == 0, "frames still held after the media side's stop"


def send_frames(lib, count):
    for i in range(count):
        assert lib.LumoraMediaE2eSendFrame(96 + 2 * i, 96) == 0
        end = time.monotonic() + 3
        while lib.LumoraMediaRecorderFramesPulled() < i + 1 and time.monotonic() < end:
            time.sleep(0.002)
        assert lib.LumoraMediaRecorderFramesPulled() == i + 1


def video(side):
    return [p for p in side.packets if p["stream"] == "video"]


def test_frames_and_audio_reach_the_receiver_decrypted(road):
    lib, side, feature = road
    send_frames(lib, 6)
    total = 6 * PACKETS_PER_FRAME
    assert side.wait_for(lambda s: len(video(s)) >= total, 5)
    got = video(side)
    assert len(got) == total
    assert lib.LumoraMediaRecorderEmittedCount() == total
    for i, packet in enumerate(got):
        sent = emitted(lib, i)
        assert packet["seq"] == (65530 + i) & 0xFFFF  # the encoder's numbering, across the wrap
        assert packet["marker"] == (i % PACKETS_PER_FRAME == PACKETS_PER_FRAME - 1)
        assert packet["key"] == media.multiplex_key(side.serial, media.STREAM_VIDEO)
        assert packet["pt"] == 0
        assert packet["x"] == bool(feature)
        assert (packet["send_time"] is not None) == bool(feature)
        assert packet["plain"] == sent[12:]
    chunks = [bytes((i * 7 + c) & 0xFF for i in range(1776)) for c in range(3)]
    for chunk in chunks:
        assert lib.LumoraMediaE2eSendAudio(chunk, len(chunk)) == 0
    assert side.wait_for(lambda s: len(s.audio_chunks) >= 3, 5)
    assert side.audio_chunks == chunks
    pieces = [len(p["plain"]) for p in side.packets if p["stream"] == "audio"]
    assert pieces == [1400, 376] * 3
    audio = [p for p in side.packets if p["stream"] == "audio"]
    assert [p["marker"] for p in audio] == [False, True] * 3
    for a, b in zip(audio, audio[1:]):
        assert b["seq"] == (a["seq"] + 1) & 0xFFFF
    assert side.bad == []


def test_nack_and_arq_are_answered_with_the_original_packets(road):
    lib, side, _ = road
    send_frames(lib, 40)  # 120 packets: one request stays under the resend-rate limit
    assert side.wait_for(lambda s: len(video(s)) >= 120, 5)
    first = video(side)
    ssrc = first[0]["ssrc"]
    by_seq = {p["seq"]: p for p in first}
    side.request_nack(ssrc, [(by_seq[first[10]["seq"]]["seq"], 0)])
    assert side.wait_for(lambda s: len(video(s)) >= 121, 3)
    again = video(side)[120]
    assert again["seq"] == first[10]["seq"]
    assert again["plain"] == first[10]["plain"]
    assert again["cipher_len"] == first[10]["cipher_len"]
    side.request_arq(first[50]["seq"], 1)
    assert side.wait_for(lambda s: len(video(s)) >= 122, 3)
    assert video(side)[121]["seq"] == first[50]["seq"]
    assert video(side)[121]["plain"] == first[50]["plain"]
    side.probe()
    assert side.wait_for(lambda s: len(s.arq_echoes) == 1, 3)


def test_frames_refused_after_the_share_stops(road):
    lib, side, _ = road
    send_frames(lib, 1)
    assert lib.LumoraMediaE2ePlayStop() == 0
    # Still counted as sharing, but the play flag is clear: refused by the queue.
    assert lib.LumoraMediaE2eSendFrame(96, 96) == 1
    assert lib.LumoraMediaE2eSendAudio(b"x" * 100, 100) == 1
    # No longer sharing: the interface releases the frame itself and reports no error.
    lib.LumoraMediaE2eSetStatus(4)
    assert lib.LumoraMediaE2eSendFrame(96, 96) == 0
    assert lib.LumoraMediaE2eFramesHeld() == 0
    time.sleep(0.2)
    assert len(video(side)) == PACKETS_PER_FRAME  # nothing after the stop


def test_junk_datagrams_are_counted_not_fatal(mlib):
    key, iv = secrets.token_bytes(32), secrets.token_bytes(16)
    with media.MediaSide(RECEIVER, key, iv, 0, 5) as side:
        junk = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            junk.bind((CLIENT, 0))
            for i in range(1500):
                junk.sendto(bytes([i & 0xFF]) * (i % 40), (RECEIVER, side.port))
            # A well-formed packet behind the flood is still read and decrypted.
            enc = media.Cipher(media.algorithms.AES(key), media.modes.CBC(iv)).encryptor()
            pad = media.padding.PKCS7(128).padder()
            body = enc.update(pad.update(b"hello") + pad.finalize()) + enc.finalize()
            header = bytes([0x80, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9])
            good = bytes([0, media.multiplex_key(5, media.STREAM_VIDEO)]) + header + body
            # A busy machine may drop datagrams once the flood fills the socket buffer, the good
            # one among them: it is sent again (a bounded number of times) until it is read.
            for _ in range(50):
                junk.sendto(good, (RECEIVER, side.port))
                if side.wait_for(lambda s: len(s.packets) >= 1, 0.1):
                    break
            assert side.wait_for(lambda s: len(s.packets) >= 1, 5)
        finally:
            junk.close()
    assert side.packets[0]["plain"] == b"hello"
    assert 0 < len(side.bad) <= media.BAD_KEPT  # loopback may drop part of the flood
    kept = media._Bounded(media.BAD_KEPT)
    for i in range(1500):
        kept.append(i)
    assert (len(kept), kept.dropped, kept[-1]) == (media.BAD_KEPT, 500, media.BAD_KEPT - 1)


def test_audio_pieces_without_a_last_piece_are_not_joined_for_ever():
    key, iv = secrets.token_bytes(32), secrets.token_bytes(16)
    count = media.AUDIO_PARTS_MAX + 10
    with media.MediaSide(RECEIVER, key, iv, media.AES_MODE_OFB, 5) as side:
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sender.bind((CLIENT, 0))
            for seq in range(count):  # no marker on any of them
                enc = media.Cipher(media.algorithms.AES(key), media.modes.OFB(iv)).encryptor()
                body = enc.update(bytes([seq]) * 100) + enc.finalize()
                header = bytes([0x80, 0, 0, seq, 0, 0, 0, 0, 0, 0, 0, 9])
                datagram = bytes([0, media.multiplex_key(5, media.STREAM_AUDIO)]) + header + body
                sender.sendto(datagram, (RECEIVER, side.port))
                time.sleep(0.001)
            assert side.wait_for(lambda s: len(s.packets) >= count, 5)
        finally:
            sender.close()
    assert side.audio_chunks == []
    assert side.bad == ["audio chunk of more than %d pieces" % media.AUDIO_PARTS_MAX]
    assert len(side._audio_parts) == count - media.AUDIO_PARTS_MAX
