"""The whole screen path in liblumora.so itself, as an app drives it: generated frames handed to
LumoraSendVideoData are pulled by the video channel module, pre-processed and encoded by the
library's own H.264 encoder, packetised, handed back to the client, encrypted and sent over UDP to
the test receiver. The receiver decrypts, depacketises (its own RFC 6184 reader), answers gaps
with NACKs and writes an Annex B file; ffmpeg decodes it strictly, and each decoded picture is
matched to its source frame by the frame number stamped into its top rows and compared by PSNR.

Sound goes beside it through LumoraSendAudioData.

The library is $LUMORA_PRODUCT_LIB; the receiver's ports are fixed, so this file has a loopback
address of its own: LUMORA_E2E_SCREEN_ADDR (127.0.0.72 unless set)."""

import contextlib
import ctypes
import os
import time

import pytest

import lumora_ctypes as lc
from conftest import app_info, tr
from test_receiver import clip
from test_https_handshake import connect_and_play, only_notification, set_log

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN_ADDR = os.environ.get("LUMORA_E2E_SCREEN_ADDR", "127.0.0.72")
PASSWORD = "screen-9"
FPS = 30
SECONDS = 3
AUDIO_CHUNK = 1776
FOURCC_420F = int.from_bytes(b"420f", "big")
# The floor every decoded picture's luma PSNR against its source must reach.
PSNR_FLOOR = {"screen": 30.0, "natural": 26.0}

h264 = tr.h264


def source_frames(kind, width, height, count):
    try:
        return clip.source_frames(kind, width, height, count, FPS)
    except clip.ToolMissing as missing:
        pytest.fail(str(missing))


def decode(path, width, height):
    """ffmpeg's strict decode of the Annex B file: the luma planes."""
    try:
        code, error, pictures = clip.decode(path, width, height)
    except clip.ToolMissing as missing:
        pytest.fail(str(missing))
    assert code == 0, error
    return pictures


@pytest.fixture(scope="module")
def plib():
    path = os.environ.get("LUMORA_PRODUCT_LIB")
    if not path or not os.path.exists(path):
        pytest.fail("liblumora.so not given (LUMORA_PRODUCT_LIB)")
    lib = ctypes.CDLL(path)
    for name, argtypes in lc._SIGNATURES.items():
        if hasattr(lib, name):
            getattr(lib, name).argtypes = argtypes
            getattr(lib, name).restype = ctypes.c_uint32
    vp, sz = ctypes.c_void_p, ctypes.c_size_t
    lib.CVPixelBufferCreate.argtypes = [sz, sz, ctypes.c_uint32, ctypes.POINTER(vp)]
    lib.CVPixelBufferCreate.restype = ctypes.c_int32
    lib.CVPixelBufferGetBaseAddressOfPlane.argtypes = [vp, sz]
    lib.CVPixelBufferGetBaseAddressOfPlane.restype = vp
    lib.CVPixelBufferGetBytesPerRowOfPlane.argtypes = [vp, sz]
    lib.CVPixelBufferGetBytesPerRowOfPlane.restype = sz
    return lib


def receiver_cert(tmp_path_factory, addr, name):
    """A CA and a receiver certificate for addr, in a folder of the test module's own."""
    root = str(tmp_path_factory.mktemp(name))
    ca, ca_key = tr.make_ca(root, "ca")
    return tr.make_leaf(root, "receiver", ca, ca_key, ips=[addr])


@contextlib.contextmanager
def started_receiver(addr, password, cert):
    """A receiver on addr that offers 8000 kbit/s with the screen protocol."""
    with tr.Receiver(addr, password, *cert) as started:
        started.script.common_caps = tr.control.common_caps(bandwidth=8000, protocol=2)
        yield started


@pytest.fixture(scope="module")
def screen_cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, SCREEN_ADDR, "screen_pki")


@pytest.fixture
def screen_receiver(screen_cert):
    with started_receiver(SCREEN_ADDR, PASSWORD, screen_cert) as started:
        yield started


@pytest.fixture
def pnotes():
    notes = lc.Notifications()
    return notes


def send_frame(lib, frame, width, height):
    ref = ctypes.c_void_p()
    assert lib.CVPixelBufferCreate(width, height, FOURCC_420F, ctypes.byref(ref)) == 0
    for plane, rows, offset in ((0, height, 0), (1, height // 2, width * height)):
        base = lib.CVPixelBufferGetBaseAddressOfPlane(ref, plane)
        stride = lib.CVPixelBufferGetBytesPerRowOfPlane(ref, plane)
        for r in range(rows):
            start = offset + r * width
            ctypes.memmove(base + r * stride, frame[start:start + width].ctypes.data, width)
    return lib.LumoraSendVideoData(ref, width * height * 3 // 2, width, height)


def share(lib, notes, receiver, frames, width, height, chunks, during=None):
    """One share: connect, play, the frames at the frame rate (sound beside the first ones),
    stop, disconnect. during(index) runs before frame index is handed in."""
    assert lib.LumoraInitialize(app_info(), notes.callback) == lc.OK
    try:
        if os.environ.get("LUMORA_E2E_LOG_DIR"):  # the library's own log files, for a look
            set_log(lib, os.environ["LUMORA_E2E_LOG_DIR"])
        assert lib.LumoraSetPolicy(ctypes.byref(lc.SharePolicy(1, 1, 0))) == lc.OK
        side = connect_and_play(lib, notes, receiver, PASSWORD, SCREEN_ADDR)
        start = time.monotonic()
        for index, frame in enumerate(frames):
            if during is not None:
                during(index)
            assert send_frame(lib, frame, width, height) == lc.OK
            if index < len(chunks):
                assert lib.LumoraSendAudioData(chunks[index], len(chunks[index])) == lc.OK
            delay = start + (index + 1) / FPS - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        time.sleep(1.0)  # the last frames' packets and their resends
        assert lib.LumoraStop() == lc.OK
        only_notification(notes, timeout=5)
        assert lib.LumoraDisconnect() == lc.OK
        notes.get(timeout=10)
        return side, start
    finally:
        assert lib.LumoraUninitialize() == lc.OK


@pytest.mark.parametrize("width,height", [(1280, 720), (1920, 1080)], ids=["720p", "1080p"])
@pytest.mark.parametrize("kind", ["screen", "natural"])
def test_frames_leave_as_a_stream_the_receiver_decodes(plib, pnotes, screen_receiver, tmp_path,
                                                       kind, width, height):
    count = FPS * SECONDS
    frames = source_frames(kind, width, height, count)
    chunks = [bytes((i * 7 + c) & 0xFF for i in range(AUDIO_CHUNK)) for c in range(10)]
    side, _ = share(plib, pnotes, screen_receiver, frames, width, height, chunks)

    with side._lock:
        video = [p for p in side.packets if p["stream"] == "video"]
        audio_chunks = list(side.audio_chunks)
        bad = list(side.bad)
    assert bad == []
    assert audio_chunks == chunks
    depacketiser = h264.Depacketiser()
    for p in video:
        depacketiser.feed(p["seq"], p["ts"], p["marker"], p["plain"], p["arrival_ns"])
    depacketiser.flush()
    produced = len({p["ts"] for p in video})
    print("%d video packets, %d units, %d lost, %d malformed; first payload heads %s" % (
        len(video), len(depacketiser.units), len(depacketiser.lost), depacketiser.malformed,
        [(len(p["plain"]), p["plain"][:24].hex(), p["seq"], p["ts"], p["marker"]) for p in video[:8]]))
    stream = tmp_path / ("%s_%dp.h264" % (kind, height))
    stream.write_bytes(depacketiser.annexb())
    decoded = decode(str(stream), width, height)

    indices = [clip.read_stamp(y, width) for y in decoded]
    values = [clip.psnr(y, frames[i][:width * height].reshape(height, width))
              for y, i in zip(decoded, indices)]
    print("%s %dx%d: %d frames in, %d encoded, %d decoded, %d packets (%d resent), "
          "PSNR min %.1f mean %.1f dB" % (kind, width, height, count, produced, len(decoded),
                                          len(video), depacketiser.repeats, min(values),
                                          sum(values) / len(values)))
    assert depacketiser.lost == []
    assert len(decoded) == produced
    assert produced >= count // 2, "the encoder dropped most frames"
    assert indices == sorted(indices) and len(set(indices)) == len(indices)
    assert all(i < count for i in indices)
    assert min(values) >= PSNR_FLOOR[kind], values


def video_of(side):
    with side._lock:
        return [dict(p) for p in side.packets if p["stream"] == "video"]


class LiveReceiver:
    """Reads the media side's video packets as they arrive (every poll_ms) into a depacketiser,
    asks again for packets still missing (every renack_ms) and asks for a key frame over the
    control channel when a unit is lost for good. With withhold_ms, the first packet of the first
    picture to arrive withhold_ms after the stream's first one (the key frames of the start are
    over by then) is never taken, however often it comes: that picture is lost for good, and only
    a key frame mends the stream."""

    def __init__(self, receiver, hold_ms=300, renack_ms=60, poll_ms=20, withhold_ms=None):
        import threading
        self.receiver = receiver
        self.withhold_ns = None if withhold_ms is None else withhold_ms * 1000000
        self.withheld = None  # the sequence number never taken
        self._pictures = set()  # time stamps seen until one is withheld
        self._first_ns = None  # arrival of the stream's first packet
        self.renack_ns = renack_ms * 1000000
        self.poll_s = poll_ms / 1000.0
        self.depacketiser = h264.Depacketiser(hold_ns=hold_ms * 1000000)
        self.requests = []  # monotonic ns of each key-frame request
        # Each spell of a broken picture: wall-clock ns (the packets' clock) when it was found and
        # of its first key-frame request (None until one was made).
        self.spells = []
        self._seen = 0
        self._broken = False  # a unit was lost and no IDR has arrived since
        self._in_spell = False  # the last entry of spells is still broken
        self._missing = {}  # sequence number -> [monotonic ns of the last ask, asks so far]
        self._highest = None
        self._ssrc = 0
        self.renacks = 0
        self._idr_seen = 0  # units looked at for IDRs
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=5)
        self._step(final=True)

    def _track(self, packet):
        """Notes the gap a packet leaves behind the newest one seen so far."""
        seq = packet["seq"]
        self._ssrc = packet["ssrc"]
        self._missing.pop(seq, None)
        if self._highest is None:
            self._highest = seq
            return
        ahead = (seq - self._highest) & 0xFFFF
        if 0 < ahead < 0x8000:
            now = time.monotonic_ns()
            for k in range(1, min(ahead, 64)):
                self._missing[(self._highest + k) & 0xFFFF] = [now, 0]
            self._highest = seq

    def _renack(self, side):
        """Asks again, up to three times renack_ms apart, for packets still missing (the media
        side asks once, at the gap; a resend can be lost too)."""
        now = time.monotonic_ns()
        wanted = []
        for seq, state in list(self._missing.items()):
            if now - state[0] < self.renack_ns:
                continue
            if state[1] >= 3:
                del self._missing[seq]
                continue
            state[0], state[1] = now, state[1] + 1
            wanted.append(seq)
        for seq in wanted[:16]:
            side.request_nack(self._ssrc, [(seq, 0)])
        self.renacks += len(wanted[:16])

    def _run(self):
        while not self._stop.wait(self.poll_s):
            self._step()

    def _step(self, final=False):
        side = self.receiver.media
        if side is None:
            return
        with side._lock:
            fresh = [dict(p) for p in side.packets[self._seen:] if p["stream"] == "video"]
            self._seen = len(side.packets)
        lost_before = len(self.depacketiser.lost)
        for p in fresh:
            if self.withhold_ns is not None and self.withheld is None and \
                    p["ts"] not in self._pictures:
                self._pictures.add(p["ts"])
                if self._first_ns is None:
                    self._first_ns = p["arrival_ns"]
                elif p["arrival_ns"] - self._first_ns >= self.withhold_ns:
                    self.withheld = p["seq"]
            if p["seq"] == self.withheld:
                continue
            self.depacketiser.feed(p["seq"], p["ts"], p["marker"], p["plain"], p["arrival_ns"])
            self._track(p)
        if not final:
            self._renack(side)
        if final:
            self.depacketiser.flush()
            return
        self.depacketiser.poll(time.time_ns())
        if len(self.depacketiser.lost) > lost_before:
            self._broken = True
        units = self.depacketiser.units
        # A picture is broken from a lost unit until an IDR arrives behind it; while it is, the
        # request is repeated every 300 ms, as a receiver does.
        for unit in units[self._idr_seen:]:
            if unit["after_loss"]:
                self._broken = True
            if unit["idr"]:
                self._broken = False
        self._idr_seen = len(units)
        if self._broken != self._in_spell:
            self._in_spell = self._broken
            if self._broken:
                self.spells.append({"began": time.time_ns(), "asked": None})
        now = time.monotonic_ns()
        if self._broken and (not self.requests or now - self.requests[-1] > 300_000_000):
            self.requests.append(now)
            if self.spells[-1]["asked"] is None:
                self.spells[-1]["asked"] = time.time_ns()
            self.receiver.control_send(tr.control.command(21009))


def first_arrivals(video):
    """Each picture's time stamp -> the arrival (ns) of its first packet; in that order, as the
    encoder sent them."""
    first = {}
    for p in video:
        first.setdefault(p["ts"], p["arrival_ns"])
    return first


def pictures_to_mend(first, units, spell):
    """For a spell of a broken picture: how many pictures the encoder sent after its first
    key-frame request, up to and including the one of the first IDR to arrive complete after the
    spell was found, and whether there is such an IDR (else: all the pictures after the
    request)."""
    mend = next((u for u in units if u["idr"] and u["arrival_ns"] >= spell["began"]), None)
    last = first[mend["ts"]] if mend is not None else None
    sent = [t for t in first.values() if t > spell["asked"] and (last is None or t <= last)]
    return len(sent), mend is not None


def test_lost_packets_are_recovered_or_a_key_frame_restores_the_picture(
        plib, pnotes, screen_cert, tmp_path):
    width, height, count = 1280, 720, FPS * 5
    frames = source_frames("natural", width, height, count)
    cert, key = screen_cert
    with tr.Receiver(SCREEN_ADDR, PASSWORD, cert, key) as receiver:
        receiver.script.common_caps = tr.control.common_caps(bandwidth=8000, protocol=2)
        receiver.script.media_drop_rate = 0.05
        with LiveReceiver(receiver, withhold_ms=1000) as live:
            side, _ = share(plib, pnotes, receiver, frames, width, height, [])
    d = live.depacketiser
    video = video_of(side)
    resent = tr.media.resent_count(video)
    produced = len({p["ts"] for p in video} | set(d.lost))
    usable = d.decodable_units()
    stream = tmp_path / "lossy_720p.h264"
    stream.write_bytes(d.annexb(decodable=True))
    decoded = decode(str(stream), width, height)
    arrivals = [u["arrival_ns"] for u in usable]
    stall_ms = max((b - a) for a, b in zip(arrivals, arrivals[1:])) / 1e6
    first = first_arrivals(video)
    spells = [pictures_to_mend(first, d.units, s) for s in live.spells if s["asked"]]
    print("5 %% loss at 720p: %d packets dropped at the input, %d frames encoded, %d complete "
          "(%d packets recovered by resends), %d lost for good, %d decodable, %d key-frame requests, "
          "worst stall %.0f ms; %d NACKs repeated; pictures sent from a request to the IDR that "
          "mended the picture: %s" % (
              side.dropped_in, produced, len(d.units), resent, len(d.lost), len(usable),
              len(live.requests), stall_ms, live.renacks,
              ["%d%s" % (n, "" if mended else " (not mended)") for n, mended in spells]))
    assert side.dropped_in > 0
    assert len(decoded) == len(usable)
    # Lost packets come again on the NACKs (a resend can be dropped too, and is asked for again).
    assert resent >= side.dropped_in // 2
    # The withheld picture is lost for good: a key frame that arrives whole restores the picture.
    assert live.withheld is not None and live.requests, "no picture was lost for good"
    withheld_ts = next(p["ts"] for p in video if p["seq"] == live.withheld)
    assert any(u["idr"] and first[u["ts"]] > first[withheld_ts] for u in d.units), \
        "no key frame behind the picture lost for good"
    # Every broken spell ends in a key frame the encoder sends soon after the request. The client
    # skips the requests of the second after one it passed on, and the encoder forces one key
    # frame in half a second; the request is repeated every 300 ms, so an answer may take some
    # 1.6 s. The bound is three seconds' worth of pictures at the stream's rate, counted in the
    # pictures sent meanwhile, so it holds as well in a build that codes fewer pictures a second.
    # A spell may go unmended only when the stream ended within the bound.
    for sent, mended in spells:
        assert sent <= 3 * FPS, "%d pictures sent after a key-frame request, %s" % (
            sent, "then an IDR" if mended else "and no IDR")
    values = [clip.psnr(y, frames[clip.read_stamp(y, width)][:width * height].reshape(height, width))
              for y in decoded]
    assert min(values) >= PSNR_FLOOR["natural"]


def test_the_receivers_controls_reach_the_stream(plib, pnotes, screen_receiver):
    width, height, count = 1280, 720, FPS * 4
    frames = source_frames("natural", width, height, count)
    marks = {}
    NEW_RATE_KBPS = 400

    def during(index):
        if index == FPS:  # a key frame
            marks["idr"] = time.time_ns()
            assert screen_receiver.control_send(tr.control.command(21009))
        elif index == 2 * FPS:  # a lower bit rate and a smaller MTU
            marks["rate"] = time.time_ns()
            assert screen_receiver.control_send(tr.control.command(21012, FPS, NEW_RATE_KBPS))
            assert screen_receiver.control_send(tr.control.command(21013, 800))

    side, _ = share(plib, pnotes, screen_receiver, frames, width, height, [], during)
    d = h264.Depacketiser()
    video = video_of(side)
    for p in video:
        d.feed(p["seq"], p["ts"], p["marker"], p["plain"], p["arrival_ns"])
    d.flush()
    idrs = [u for u in d.units if u["idr"]]
    after_request = [u for u in idrs if marks["idr"] < u["arrival_ns"] < marks["idr"] + 10**9]
    assert after_request, "no IDR within a second of the key-frame request"

    def rate(start_ns, end_ns):
        size = sum(p["cipher_len"] for p in video if start_ns <= p["arrival_ns"] < end_ns)
        return 8 * size / ((end_ns - start_ns) / 1e9) / 1000

    before = rate(marks["rate"] - 10**9, marks["rate"])
    after = rate(marks["rate"] + 5 * 10**8, marks["rate"] + 15 * 10**8)
    largest_before = max(len(p["plain"]) for p in video if p["arrival_ns"] < marks["rate"])
    largest_after = max(len(p["plain"]) for p in video
                        if p["arrival_ns"] > marks["rate"] + 5 * 10**8)
    print("controls: IDR %d ms after the request; %.0f kbit/s before the rate change, %.0f after; "
          "largest payload %d before the MTU change, %d after" % (
              (after_request[0]["arrival_ns"] - marks["idr"]) / 1e6, before, after,
              largest_before, largest_after))
    # Judged against the new rate, not the second before it: a sanitizer build that stalls for a
    # moment can code less than the new rate there (344 kbit/s seen under TSan). The stream kept
    # at its old rate sends 1300 kbit/s or more (TSan) and about 8800 (plain build) here.
    assert after <= 1.5 * NEW_RATE_KBPS, (before, after)
    assert largest_after <= 800 < largest_before
