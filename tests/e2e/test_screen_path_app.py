"""The screen path in liblumora.so driven as a careless app drives it: frames of a size the
encoder cannot take, lengths that do not fit an int, size changes and stalls in the middle of a
share, several shares on one connection, a stop right behind a play, and a shut-down behind a
slow callback. After every scenario each pixel buffer handed in is held by the test alone again.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_APP_ADDR (127.0.0.76 unless set)."""

import ctypes
import os
import threading
import time

import pytest

import lumora_ctypes as lc
from conftest import app_info, tr
from test_receiver import clip
from test_https_handshake import assert_connected, connect, only_notification
from test_screen_path import plib, receiver_cert, started_receiver  # noqa: F401

SCREEN_ADDR = os.environ.get("LUMORA_E2E_SCREEN_APP_ADDR", "127.0.0.76")
PASSWORD = "screen-app-7"
FPS = 30
FOURCC_420F = int.from_bytes(b"420f", "big")
RTP_HZ = 90000

h264 = tr.h264


@pytest.fixture(scope="module")
def product(plib):
    """The product library with the pixel-buffer reference counting it exports."""
    # A sanitizer runtime preloaded into python3 is for the library, not for the tools the tests
    # run (ffmpeg), which are not built for it.
    os.environ.pop("LD_PRELOAD", None)
    vp = ctypes.c_void_p
    plib.CVPixelBufferRetain.argtypes = [vp]
    plib.CVPixelBufferRetain.restype = vp
    plib.CVPixelBufferGetRetainCount.argtypes = [vp]
    plib.CVPixelBufferGetRetainCount.restype = ctypes.c_uint32
    plib.CVBufferRelease.argtypes = [vp]
    plib.CVBufferRelease.restype = None
    return plib


@pytest.fixture(scope="module")
def screen_cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, SCREEN_ADDR, "screen_app_pki")


@pytest.fixture
def receiver(screen_cert):
    with started_receiver(SCREEN_ADDR, PASSWORD, screen_cert) as started:
        yield started


class Buffers:
    """A few pixel buffers per size, each filled once with generated content; every hand-over
    gives the library a reference of its own, so that the test's reference is the only one left
    once the library has let go of all of them."""

    def __init__(self, lib):
        self.lib = lib
        self.pools = {}
        self.all = []

    def _make(self, width, height, frame):
        ref = ctypes.c_void_p()
        assert self.lib.CVPixelBufferCreate(width, height, FOURCC_420F, ctypes.byref(ref)) == 0
        if frame is not None:
            for plane, rows, offset in ((0, height, 0), (1, height // 2, width * height)):
                base = self.lib.CVPixelBufferGetBaseAddressOfPlane(ref, plane)
                stride = self.lib.CVPixelBufferGetBytesPerRowOfPlane(ref, plane)
                for r in range(rows):
                    start = offset + r * width
                    ctypes.memmove(base + r * stride, frame[start:start + width].ctypes.data,
                                   width)
        self.all.append(ref)
        return ref

    def get(self, width, height, index, count=6):
        """The index-th frame of width x height (a pool of count buffers)."""
        key = (width, height)
        if key not in self.pools:
            try:
                frames = clip.source_frames("screen", width, height, count, FPS)
            except clip.ToolMissing as missing:
                pytest.fail(str(missing))
            self.pools[key] = [self._make(width, height, f) for f in frames]
        return self.pools[key][index % len(self.pools[key])]

    def blank(self, width, height):
        return self._make(width, height, None)

    def send(self, ref, width, height, size=None):
        self.lib.CVPixelBufferRetain(ref)  # the library's reference, passed over by the call
        if size is None:
            size = width * height * 3 // 2
        return self.lib.LumoraSendVideoData(ref, size, width, height)

    def held_elsewhere(self):
        """How many buffers someone besides the test still holds."""
        return sum(1 for ref in self.all if self.lib.CVPixelBufferGetRetainCount(ref) != 1)

    def free(self):
        for ref in self.all:
            self.lib.CVBufferRelease(ref)
        self.all, self.pools = [], {}


@pytest.fixture
def buffers(product):
    held = Buffers(product)
    yield held
    held.free()


class Client:
    """One initialised client of the product library with its notifications."""

    def __init__(self, lib, receiver, callback=None, address=SCREEN_ADDR, password=PASSWORD):
        self.lib = lib
        self.receiver = receiver
        self.address = address
        self.password = password
        self.notes = lc.Notifications()
        self.callback = callback or self.notes.callback

    def __enter__(self):
        assert self.lib.LumoraInitialize(app_info(), self.callback) == lc.OK
        assert self.lib.LumoraSetPolicy(ctypes.byref(lc.SharePolicy(1, 0, 0))) == lc.OK
        return self

    def __exit__(self, *exc):
        assert self.lib.LumoraUninitialize() == lc.OK

    def connect(self):
        connect(self.lib, password=self.password, addresses=(self.address,))
        assert_connected(only_notification(self.notes, timeout=15), self.receiver)
        assert self.receiver.media is not None, self.receiver.events
        return self.receiver.media

    def play(self):
        assert self.lib.LumoraPlay() == lc.OK
        note = self.notes.get(timeout=10)
        assert note["id"] == lc.NOTIFY_SHARE_STARTED, note

    def stop(self):
        assert self.lib.LumoraStop() == lc.OK
        note = only_notification(self.notes, timeout=5, settle=0.3)
        assert note["id"] == lc.NOTIFY_SHARE_STOPPED, note

    def disconnect(self):
        assert self.lib.LumoraDisconnect() == lc.OK
        note = self.notes.get(timeout=10)
        assert note["id"] == lc.NOTIFY_DISCONNECTED, note


def pump(buffers, sizes, seconds, size=None, marks=None):
    """Frames at the frame rate for seconds; sizes(i) gives frame i's (width, height). Returns
    the monotonic times at which each frame was handed in."""
    times = []
    start = time.monotonic()
    for i in range(int(seconds * FPS)):
        width, height = sizes(i)
        times.append(time.monotonic())
        assert buffers.send(buffers.get(width, height, i), width, height, size) == lc.OK
        delay = start + (i + 1) / FPS - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    return times


def video_of(side, since_ns=0):
    with side._lock:
        return [dict(p) for p in side.packets if p["stream"] == "video" and p["arrival_ns"] >= since_ns]


def units_of(packets):
    d = h264.Depacketiser()
    for p in packets:
        d.feed(p["seq"], p["ts"], p["marker"], p["plain"], p["arrival_ns"])
    d.flush()
    return d


def assert_share_decodes(packets, tmp_path, name):
    """The packets of one share hold a whole IDR with its parameter sets, and ffmpeg decodes
    them strictly."""
    assert packets, "nothing was sent"
    d = units_of(packets)
    kinds = [{n[0] & 0x1F for n in u["nals"]} for u in d.units]
    assert any({5, 7, 8} <= k for k in kinds), kinds[:5]
    path = tmp_path / name
    path.write_bytes(d.annexb())
    code, error, _ = clip.decode(str(path), 1280, 720)
    assert code == 0, error
    return d


def wait_sent(side, since_ns, timeout=5.0):
    """Waits (bounded) until a video packet has arrived since since_ns."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and not video_of(side, since_ns):
        time.sleep(0.05)


GOOD = (1280, 720)


@pytest.mark.parametrize("bad", [(4096, 2304, False), (64, 64, False), (65536, 65536, True)],
                         ids=["4096x2304", "64x64", "claimed65536"])
def test_a_frame_size_the_encoder_cannot_take_is_refused_and_later_shares_go_on(
        product, receiver, buffers, tmp_path, bad):
    width, height, claimed = bad
    with Client(product, receiver) as client:
        side = client.connect()
        client.play()
        pump(buffers, lambda i: GOOD, 0.5)
        odd = buffers.get(*GOOD, 0) if claimed else buffers.blank(width, height)
        codes = [buffers.send(odd, width, height)]
        time.sleep(0.7)  # the screen-size check runs every 300 ms
        pump(buffers, lambda i: GOOD, 0.5)
        codes.append(buffers.send(odd, width, height))  # the last frame of the share
        time.sleep(0.7)
        client.stop()

        # The next share on the same connection, and one on a fresh connection, send pictures.
        for round_ in ("again", "reconnected"):
            if round_ == "reconnected":
                client.disconnect()
                side = client.connect()
            mark = time.time_ns()
            client.play()
            pump(buffers, lambda i: GOOD, 1.0)
            wait_sent(side, mark)
            time.sleep(0.5)
            client.stop()
            assert_share_decodes(video_of(side, mark), tmp_path, "%s.h264" % round_)
        client.disconnect()
    assert buffers.held_elsewhere() == 0
    # Refused with the argument code; the share went on at the last good size.
    assert codes == [lc.E_PARAM, lc.E_PARAM]


def test_a_length_past_the_int_range_still_releases_every_frame(
        product, receiver, buffers):
    with Client(product, receiver) as client:
        side = client.connect()
        mark = time.time_ns()
        client.play()
        pump(buffers, lambda i: GOOD, 0.5, size=0x80000000)
        pump(buffers, lambda i: GOOD, 0.5, size=0xFFFFFFFF)
        wait_sent(side, mark)
        time.sleep(0.5)
        client.stop()
        client.disconnect()
    assert buffers.held_elsewhere() == 0
    assert video_of(side, mark), "frames of a large claimed length were not encoded"


def test_time_stamps_follow_the_capture_time_over_size_changes_and_stalls(
        product, receiver,
                                                                          buffers):
    portrait = (720, 1280)
    with Client(product, receiver) as client:
        side = client.connect()
        mark = time.time_ns()
        client.play()
        first = pump(buffers, lambda i: GOOD, 1.0)
        # Rotated every half second: each size change restarts the encoder's sending.
        turns = pump(buffers, lambda i: portrait if (i // (FPS // 2)) % 2 == 0 else GOOD, 3.0)
        time.sleep(2.5)  # the app hands in nothing for a while
        last = pump(buffers, lambda i: GOOD, 1.0)
        time.sleep(0.5)
        client.stop()
        client.disconnect()
    video = video_of(side, mark)
    stamps = []
    for p in sorted(video, key=lambda p: p["arrival_ns"]):
        if not stamps or stamps[-1][0] != p["ts"]:
            stamps.append((p["ts"], p["arrival_ns"]))
    assert len(stamps) > 10
    wire_s = ((stamps[-1][0] - stamps[0][0]) & 0xFFFFFFFF) / RTP_HZ
    handed_s = last[-1] - first[0]
    steps = [((b[0] - a[0]) & 0xFFFFFFFF) / RTP_HZ for a, b in zip(stamps, stamps[1:])]
    print("time stamps: %.2f s on the wire for %.2f s of frames; largest step %.2f s; %d turns" %
          (wire_s, handed_s, max(steps), len(turns) // (FPS // 2)))
    # The encoder may leave frames out (a slow build misses many), never add time: the clock
    # spans no more than what was handed in.
    assert handed_s / 2 < wire_s < handed_s + 0.3, (wire_s, handed_s)
    assert all(s < 0x80000000 / RTP_HZ for s in steps), "a time stamp went backwards"
    assert max(steps) >= 1.5, "the stall of 2.5 s was folded"
    assert buffers.held_elsewhere() == 0


def test_video_numbering_is_continuous_over_plays_and_new_capabilities(
        product, receiver, buffers,
                                                                       tmp_path):
    with Client(product, receiver) as client:
        side = client.connect()
        client.play()
        pump(buffers, lambda i: GOOD, 1.0)
        time.sleep(0.3)
        client.stop()
        client.play()
        pump(buffers, lambda i: GOOD, 1.0)
        # The receiver sends its capability record again in the middle of the share.
        assert receiver.control_send(tr.control.data(
            tr.control.REPLY_SUBMIT_DATA, tr.control.common_caps(bandwidth=6000, protocol=2)))
        pump(buffers, lambda i: GOOD, 1.5)
        time.sleep(0.5)
        client.stop()
        client.disconnect()
    video = video_of(side)
    assert len({p["ssrc"] for p in video}) == 1
    seqs = []  # in arrival order, resends (behind the newest) left out
    for p in sorted(video, key=lambda p: p["arrival_ns"]):
        if not seqs or ((p["seq"] - seqs[-1]) & 0xFFFF) < 0x8000:
            seqs.append(p["seq"])
    jumps = [(a, b) for a, b in zip(seqs, seqs[1:]) if ((b - a) & 0xFFFF) > 100]
    assert jumps == [], "the numbering jumps on one SSRC: %s" % jumps[:4]
    d = units_of(video)
    assert d.resyncs == 0
    starts = [u for u in d.units if {5, 7, 8} <= {n[0] & 0x1F for n in u["nals"]}]
    assert len(starts) >= 2, "each share starts with its parameter sets and an IDR"
    path = tmp_path / "plays.h264"
    path.write_bytes(d.annexb())
    code, error, _ = clip.decode(str(path), 1280, 720)
    assert code == 0, error
    assert buffers.held_elsewhere() == 0


def test_a_stop_right_behind_a_play_reports_the_plays_outcome(
        product, receiver, buffers):
    with Client(product, receiver) as client:
        client.connect()
        for delay in (0.0, 0.05, 0.2):
            assert product.LumoraPlay() == lc.OK
            time.sleep(delay)
            assert product.LumoraStop() == lc.OK
            notes = [client.notes.get(timeout=5)] + client.notes.drain(settle=1.0)
            outcome = [(n["id"], n["param1"]) for n in notes]
            assert outcome in ([(lc.NOTIFY_SHARE_STARTED, 0), (lc.NOTIFY_SHARE_STOPPED, 0)],
                               [(lc.NOTIFY_ERROR, lc.ERR_START_SHARE),
                                (lc.NOTIFY_SHARE_STOPPED, 0)]), (delay, outcome)
        client.play()  # the connection still shares
        pump(buffers, lambda i: GOOD, 0.3)
        client.stop()
        client.disconnect()
    assert buffers.held_elsewhere() == 0


def test_notifications_queued_at_uninitialize_are_delivered(
        product, receiver):
    seen = []
    slow = threading.Event()
    notes = lc.Notifications()

    def on_notify(notify_id, param1, param2, body):
        seen.append((notify_id, param1))
        notes._on_notify(notify_id, param1, param2, body)
        if notify_id == lc.NOTIFY_CONNECTED:
            slow.set()
            time.sleep(3.0)  # an app that takes its time with a callback

    callback = lc.NotifyCallback(on_notify)
    client = Client(product, receiver, callback)
    client.notes = notes
    client.__enter__()
    try:
        connect(product, password=PASSWORD, addresses=(SCREEN_ADDR,))
        assert slow.wait(timeout=15)
        assert product.LumoraDisconnect() == lc.OK
    finally:
        client.__exit__(None, None, None)
    assert seen[0][0] == lc.NOTIFY_CONNECTED, seen
    assert (lc.NOTIFY_DISCONNECTED, 0) in seen[1:], seen
