"""The screens of current iPhones and iPads handed to LumoraSendVideoData in liblumora.so as a
broadcast extension hands them: native pixel size, portrait and landscape, on a phone and on a
tablet, in and out of a conference, with odd sides and sizes past the software encoder's limit.
Each row of the table either decodes at the receiver, whole and at its display size, or every
frame of it is refused with 18: a frame is never taken (0) and then not sent.

The display size: on a tablet in a conference a screen of more than 1920 x 1080 pixels is scaled
so that its short side becomes 1080; each side is then made even. The encoder is given the
display size, turned to landscape in a conference; it takes 90..3840 x 90..2160 there and, being
the software encoder, at most 22000 macroblocks.

The rows of one device type and conference state share one connection and one play, the display
size changing from row to row. The library is $LUMORA_PRODUCT_LIB; the receiver's
ports are fixed, so this file has a loopback address of its own: LUMORA_E2E_SCREEN_SIZES_ADDR
(127.0.0.130 unless set)."""

import ctypes
import os
import subprocess
import time

import numpy as np
import pytest

import lumora_ctypes as lc
from conftest import tr
from test_receiver import clip
from test_screen_path import plib, receiver_cert, started_receiver  # noqa: F401
from test_screen_path_app import Buffers, Client, product, units_of, video_of  # noqa: F401

SIZES_ADDR = os.environ.get("LUMORA_E2E_SCREEN_SIZES_ADDR", "127.0.0.130")
PASSWORD = "screen-sizes-5"
FPS = 30
MIN_FRAMES = 4  # frames handed in per row at the least
AFTER_SPS = 3  # and after the row's first parameter sets arrived
ROW_LIMIT_S = 12.0  # a row that shows nothing by then is left to the verdict
STALLED_LIMIT_S = 3.0  # the limit while the rows before showed nothing (a stream that stopped)
REFUSED_TRIES = 3
GRID = 16  # the whole-picture comparison: block means on a GRID x GRID grid

PHONES = [("iPhone SE", 750, 1334), ("iPhone 11", 828, 1792), ("iPhone 13 mini", 1080, 2340),
          ("iPhone X", 1125, 2436), ("iPhone 14", 1170, 2532), ("iPhone 15", 1179, 2556),
          ("iPhone 16 Pro", 1206, 2622), ("iPhone 14 Plus", 1284, 2778),
          ("iPhone 16 Plus", 1290, 2796), ("iPhone 16 Pro Max", 1320, 2868)]
TABLETS = [("iPad mini", 1488, 2266), ("iPad 9", 1620, 2160), ("iPad 10", 1640, 2360),
           ("iPad Pro 11", 1668, 2388), ("iPad Pro 11 M4", 1668, 2420),
           ("iPad Pro 12.9", 2048, 2732), ("iPad Pro 13 M4", 2064, 2752)]


def both_ways(screens):
    """Each screen portrait, then landscape."""
    rows = []
    for name, short, long_ in screens:
        rows += [(name + " portrait", short, long_), (name + " landscape", long_, short)]
    return rows


# Odd sides and sizes past the software encoder; ordered so that no two rows that code next to
# each other share a display size (each row then starts a picture size of its own).
FIRST = [("1921x1081", 1921, 1081)]
LAST = [("3200x1800", 3200, 1800), ("91x91", 91, 91), ("3840x2160", 3840, 2160)]

# (device is a tablet, in a conference, rows): one connection and one play each.
GROUPS = {"phone": (False, False, FIRST + both_ways(PHONES) + LAST),
          "tablet": (True, False, FIRST + both_ways(TABLETS) + LAST),
          "tablet_in_conference": (True, True, FIRST + both_ways(TABLETS) + LAST),
          "phone_in_conference": (False, True, FIRST + both_ways(PHONES) + LAST)}


def display_size(width, height, tablet, conference):
    """The display size of a screen, or None when the encoder cannot take it."""
    scale = np.float32(1.0)
    if tablet and conference and width * height > 1920 * 1080:
        scale = np.float32(1080.0) / np.float32(height if width > height else width)
    shown = (int(width * float(scale)) & ~1, int(height * float(scale)) & ~1)
    given = (max(shown), min(shown)) if conference else shown
    macroblocks = -(-shown[0] // 16) * -(-shown[1] // 16)
    if not (90 <= given[0] <= 3840 and 90 <= given[1] <= 2160) or macroblocks > 22000:
        return None
    return shown


def test_the_expected_sizes_follow_the_display_rules():
    """The expected sizes themselves, on cases worked out by hand."""
    cases = [((2732, 2048, True, True), (1440, 1080)), ((2388, 1668, True, True), (1546, 1080)),
             ((2048, 2732, True, True), (1080, 1440)), ((2503, 2000, True, True), (1350, 1080)),
             ((2732, 2048, True, False), (2732, 2048)), ((2732, 2048, False, True), (2732, 2048)),
             ((1170, 2532, False, True), (1170, 2532)), ((1170, 2532, False, False), None),
             ((91, 91, False, False), (90, 90)), ((2436, 1125, False, False), (2436, 1124)),
             ((2752, 2064, False, False), None), ((3200, 1800, True, False), None),
             ((3840, 2160, False, True), None), ((3840, 2160, True, True), (1920, 1080))]
    assert [display_size(*given) for given, _ in cases] == [want for _, want in cases]


@pytest.fixture(scope="module")
def sizes_cert(tmp_path_factory):
    return receiver_cert(tmp_path_factory, SIZES_ADDR, "screen_sizes_pki")


@pytest.fixture
def receiver(sizes_cert):
    with started_receiver(SIZES_ADDR, PASSWORD, sizes_cert) as started:
        yield started


@pytest.fixture
def tablet(product):
    product.UIDeviceSetIsPad.argtypes = [ctypes.c_int]
    product.UIDeviceSetIsPad.restype = None

    def set_tablet(on):
        product.UIDeviceSetIsPad(1 if on else 0)

    yield set_tablet
    set_tablet(False)  # the library's device stays a phone for the files run after this one


class Bits:
    """An H.264 RBSP read bit by bit (Exp-Golomb codes included)."""

    def __init__(self, nal):
        self.data = nal[1:].replace(b"\x00\x00\x03", b"\x00\x00")
        self.at = 0

    def u(self, count=1):
        value = 0
        for _ in range(count):
            byte = self.data[self.at // 8] if self.at // 8 < len(self.data) else 0
            value = value << 1 | (byte >> (7 - self.at % 8)) & 1
            self.at += 1
        return value

    def ue(self):
        zeros = 0
        while self.u() == 0 and zeros < 32:
            zeros += 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k % 2 else -(k // 2)


def sps_size(nal):
    """The picture size a sequence parameter set gives (width, height)."""
    b = Bits(nal)
    profile = b.u(8)
    b.u(16)  # constraint flags and level
    b.ue()  # its id
    chroma = 1
    if profile in (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135):
        chroma = b.ue()
        if chroma == 3:
            b.u()
        b.ue(), b.ue(), b.u()  # bit depths, transform bypass
        if b.u():  # scaling matrices
            for i in range(8 if chroma != 3 else 12):
                if b.u():
                    last = nxt = 8
                    for _ in range(16 if i < 6 else 64):
                        if nxt:
                            nxt = (last + b.se()) % 256
                        last = nxt or last
    b.ue()  # log2 of the largest frame number
    order = b.ue()
    if order == 0:
        b.ue()
    elif order == 1:
        b.u(), b.se(), b.se()
        for _ in range(b.ue()):
            b.se()
    b.ue(), b.u()  # reference frames, gaps
    width_mbs, height_units = b.ue() + 1, b.ue() + 1
    frames_only = b.u()
    if not frames_only:
        b.u()
    b.u()  # direct 8x8 inference
    crop = [b.ue() for _ in range(4)] if b.u() else [0, 0, 0, 0]
    unit_x = 2 if chroma in (1, 2) else 1
    unit_y = (2 if chroma == 1 else 1) * (2 - frames_only)
    return (width_mbs * 16 - unit_x * (crop[0] + crop[1]),
            (2 - frames_only) * height_units * 16 - unit_y * (crop[2] + crop[3]))


def sps_nals(payload):
    """The whole sequence parameter sets an RTP payload carries (single unit or STAP-A)."""
    if not payload:
        return []
    if payload[0] & 0x1F == 24:
        nals, at = [], 1
        while at + 2 < len(payload):
            size = int.from_bytes(payload[at:at + 2], "big")
            nals.append(payload[at + 2:at + 2 + size])
            at += 2 + size
        return [n for n in nals if n and n[0] & 0x1F == 7]
    return [payload] if payload[0] & 0x1F == 7 else []


class SpsWatch:
    """The picture sizes of the parameter sets that arrived, reading only new packets."""

    def __init__(self, side):
        self.side = side
        self.read = 0
        self.sizes = []

    def poll(self):
        with self.side._lock:
            new = self.side.packets[self.read:]
            self.read = len(self.side.packets)
        for p in new:
            if p["stream"] == "video":
                self.sizes += [sps_size(n) for n in sps_nals(p["plain"])]
        return self.sizes


def plane(lib, ref, index, width, rows):
    """A pixel buffer's plane as a writable rows x width array over its memory."""
    base = lib.CVPixelBufferGetBaseAddressOfPlane(ref, index)
    stride = lib.CVPixelBufferGetBytesPerRowOfPlane(ref, index)
    memory = (ctypes.c_uint8 * (stride * rows)).from_address(base)
    return np.ctypeslib.as_array(memory).reshape(rows, stride)[:, :width]


class ScreenBuffers(Buffers):
    """Buffers of any size, odd ones too, filled with a pattern of blocks over the whole picture
    (generated here: quicker than ffmpeg for some hundred screens)."""

    def get(self, width, height, index, count=2):
        key = (width, height)
        if key not in self.pools:
            xs, ys = np.arange(width), np.arange(height)
            pool = []
            for i in range(count):
                ref = self.blank(width, height)
                blocks = (xs * 8 // width)[None, :] * 29 + (ys * 6 // height)[:, None] * 37
                plane(self.lib, ref, 0, width, height)[:] = 16 + (blocks + i * 5) % 220
                uv = plane(self.lib, ref, 1, 2 * ((width + 1) // 2), (height + 1) // 2)
                uv[:, 0::2] = (64 + 128 * xs[0::2] // width)[None, :]
                uv[:, 1::2] = (64 + 128 * ys[0::2] // height)[:, None]
                pool.append(ref)
            self.pools[key] = pool
        return self.pools[key][index % len(self.pools[key])]


def grid(y):
    """Block means of a luma plane on a GRID x GRID grid: the picture as a whole, whatever its
    size; a cut-out or a shifted picture gives other means."""
    if min(y.shape) >= 512:
        y = y[::2, ::2]
    h, w = y.shape
    rows = [h * i // GRID for i in range(GRID)]
    cols = [w * i // GRID for i in range(GRID)]
    sums = np.add.reduceat(np.add.reduceat(y.astype(np.float64), rows, axis=0), cols, axis=1)
    counts = np.outer(np.diff(rows + [h]), np.diff(cols + [w]))
    return sums / counts


def play_rows(client, buffers, side, tablet, conference, rows):
    """One play through the rows; per row the codes LumoraSendVideoData gave and the whole-picture
    grids of the frames handed in."""
    watch = SpsWatch(side)
    watch.poll()
    client.play()
    results, stalled = [], False
    for name, width, height in rows:
        want = display_size(width, height, tablet, conference)
        refs = [buffers.get(width, height, i, count=2) for i in range(2)]
        codes, start = [], time.monotonic()
        if want is None:
            codes = [buffers.send(refs[i % 2], width, height) for i in range(REFUSED_TRIES)]
        else:
            # Until the parameter sets of the row's size have arrived, and a few frames more.
            before, seen_at = len(watch.poll()), None
            limit = STALLED_LIMIT_S if stalled else ROW_LIMIT_S
            while time.monotonic() - start < limit:
                codes.append(buffers.send(refs[len(codes) % 2], width, height))
                if codes.count(lc.E_PARAM) >= REFUSED_TRIES:
                    break  # refused: the verdict tells
                if seen_at is None and want in watch.poll()[before:]:
                    seen_at = len(codes)
                if seen_at is not None and len(codes) >= max(MIN_FRAMES, seen_at + AFTER_SPS):
                    break
                delay = start + len(codes) / FPS - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            stalled = seen_at is None and codes.count(lc.E_PARAM) < REFUSED_TRIES
        grids = [grid(plane(buffers.lib, ref, 0, width, height)) for ref in refs]
        results.append((name, width, height, want, codes, grids, time.monotonic() - start))
    time.sleep(0.5)  # the last row's packets and their resends
    client.stop()
    return results


def last_pictures(pieces, tmp_path, name):
    """ffmpeg's strict decode of each piece (picture size, access units), in one run of ffmpeg:
    the luma plane of each piece's last picture."""
    args = ["ffmpeg", "-v", "error"]
    for index, (_, units) in enumerate(pieces):
        path = tmp_path / ("%s_%d.h264" % (name, index))
        path.write_bytes(b"".join(b"\x00\x00\x00\x01" + n for u in units for n in u["nals"]))
        args += ["-err_detect", "explode", "-f", "h264", "-i", str(path)]
    outputs = []
    for index, (_, units) in enumerate(pieces):
        outputs.append(tmp_path / ("%s_%d.nv12" % (name, index)))
        args += ["-map", "%d:v" % index, "-vf", "select=eq(n\\,%d)" % (len(units) - 1),
                 "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "nv12",
                 "-y", str(outputs[-1])]
    run = subprocess.run(args, capture_output=True, timeout=300, env=clip.tool_env())
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    pictures = []
    for (size, _), path in zip(pieces, outputs):
        raw = path.read_bytes()
        assert len(raw) == size[0] * size[1] * 3 // 2, "%s: no %dx%d picture" % (path, *size)
        pictures.append(np.frombuffer(raw[:size[0] * size[1]], np.uint8).reshape(size[1], size[0]))
    return pictures


def picture_runs(packets, tmp_path, name):
    """The stream cut where the picture size changes (at a unit with parameter sets), each piece
    decoded strictly: a list of (size, last picture)."""
    pieces = []  # [size, units]
    for unit in units_of(packets).decodable_units():
        sets = [n for n in unit["nals"] if n[0] & 0x1F == 7]
        if sets:
            size = sps_size(sets[0])
            if not pieces or pieces[-1][0] != size:
                pieces.append([size, []])
        if pieces:  # a stream starts with its parameter sets
            pieces[-1][1].append(unit)
    if not pieces:
        return []
    return list(zip([size for size, _ in pieces], last_pictures(pieces, tmp_path, name)))


def whole_picture_db(picture, grids):
    """How close a decoded picture comes to one of the frames handed in, as a whole."""
    g = grid(picture)
    errors = [np.mean((g - source) ** 2) for source in grids]
    return 99.0 if min(errors) == 0 else 10 * np.log10(255.0 ** 2 / min(errors))


@pytest.mark.parametrize("group", list(GROUPS))
def test_every_screen_size_decodes_at_its_display_size_or_is_refused(
        product, receiver, tablet, tmp_path, group):
    is_tablet, conference, rows = GROUPS[group]
    coded = [display_size(w, h, is_tablet, conference) for _, w, h in rows]
    coded = [s for s in coded if s is not None]
    assert all(a != b for a, b in zip(coded, coded[1:])), "table order: %s" % coded
    started = time.monotonic()
    tablet(is_tablet)
    with Client(product, receiver, address=SIZES_ADDR, password=PASSWORD) as client:
        side = client.connect()
        if conference:
            assert receiver.control_send(tr.control.command(tr.control.CONF_STATE, 1, 0))
            note = client.notes.get(timeout=5)
            assert note["id"] == lc.NOTIFY_CONF_STATE, note
        client.notes.drain(settle=0.2)
        buffers = ScreenBuffers(product)
        try:
            mark = time.time_ns()
            results = play_rows(client, buffers, side, is_tablet, conference, rows)
            assert buffers.held_elsewhere() == 0
        finally:
            buffers.free()
        client.disconnect()
    runs = picture_runs(video_of(side, mark), tmp_path, group)
    # Each row that codes starts the next run of pictures, in order.
    report, faults, at = [], [], 0
    for name, width, height, want, codes, grids, spent in results:
        row = "%-20s %-28s %4dx%-4d" % (group, name, width, height)
        if want is None:
            got = "refused" if codes == [lc.E_PARAM] * REFUSED_TRIES else codes
            report.append("%s -> %s" % (row, got))
            if got != "refused":
                faults.append("%s: expected 18 every time, got %s" % (row, codes))
            continue
        run = runs[at] if at < len(runs) and runs[at][0] == want else None
        db = whole_picture_db(run[1], grids) if run else 0.0
        report.append("%s -> %dx%d %s, %d frames in %.1f s, whole picture %.1f dB" % (
            row, want[0], want[1], "decoded" if run else "MISSING", len(codes), spent, db))
        if any(c != lc.OK for c in codes):
            faults.append("%s: %d of %d frames refused" % (
                row, sum(c != lc.OK for c in codes), len(codes)))
        if run is None:
            faults.append("%s: no pictures at %dx%d (runs %s)" % (
                row, want[0], want[1], [r[0] for r in runs[at:at + 3]]))
            continue
        at += 1
        if db < 24.0:
            faults.append("%s: the pictures are not the whole screen (%.1f dB)" % (row, db))
    if at != len(runs):
        faults.append("pictures of sizes no row asked for: %s" % [r[0] for r in runs[at:]])
    print("\n".join(report))
    print("%d rows in %.1f s" % (len(report), time.monotonic() - started))
    assert faults == [], "\n".join(faults)
