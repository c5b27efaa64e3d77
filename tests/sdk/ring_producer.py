#!/usr/bin/python3
"""Stand-in for the broadcast extension's writer of the shared ring files.

Written from the ring file layout alone (it shares no code with the library), so that a
mistake cannot hide on both sides. It maps a ring file that the consumer has already created
and writes into it, honouring the free-space rule (it never overwrites bytes the consumer still
holds):

  video   COUNT              video records [u64 L][u64 angle][serialised I420 frame][u64 start],
                             laid out unbroken from their start (running on into the extra area)
  video1080 COUNT            the same with 1920x1080 frames whose planes are filled with bytes
                             of the record index (Y index, U index * 7, V index * 13, mod 256)
  pcm     SAMPLES SEED       16-bit samples 0, 1, 2, ... (mod 65536) in random-sized pieces
  data    COUNT SEED         self-sized records [u64 L][L - 8 bytes], wrapped at the ring's end
  garbage SECONDS SEED       random counters and random bytes, over and over
  die     (none)             one complete video record, then half of a second one, then SIGKILL
  slot    COUNT              COUNT frames into the last-frame slot of the extra area, each as
                             sequence word odd, [u64 valid 0][u64 L][40-byte descriptor]
                             [serialised I420 frame], valid 1, sequence word even
  slot1080 COUNT             the same with 1920x1080 frames filled as in video1080 and a
                             descriptor of bytes index + k, one frame every 1/60 s, each
                             written from its end backwards
  slotdie (none)             one complete last frame, then half of a second one, then SIGKILL

Every wait is bounded; the script exits with 0 on success, 2 on a time-out, 1 on bad use.
"""

import ctypes
import mmap
import os
import random
import signal
import struct
import sys
import time

HEADER = 48
WAIT_LIMIT_S = 20.0
SIZES = [(32, 18), (33, 17), (64, 36), (16, 16), (7, 5)]
ANGLES = [0, 90, 180, 270]


class Ring:
    def __init__(self, path):
        self.file = open(path, "r+b")
        self.map = mmap.mmap(self.file.fileno(), 0)
        self.capacity, self.extra = struct.unpack_from("<QQ", self.map, 0)
        if self.capacity == 0 or self.capacity & (self.capacity - 1):
            raise SystemExit("bad capacity %d" % self.capacity)
        self.mask = self.capacity - 1
        # The counters are read and written as whole 64-bit words (struct would move them byte
        # by byte, and the other side could see half of an update).
        self.header = (ctypes.c_uint64 * 6).from_buffer(self.map)

    def write_counter(self):
        return self.header[2]

    def read_counter(self):
        return self.header[3]

    def publish(self, value):
        self.header[2] = value

    def wait_free(self, length):
        deadline = time.monotonic() + WAIT_LIMIT_S
        while True:
            held = self.write_counter() - self.read_counter()
            if self.capacity - held >= length:
                return self.write_counter()
            if time.monotonic() > deadline:
                sys.exit(2)
            time.sleep(0.0002)

    def put_wrapped(self, counter, data):
        off = counter & self.mask
        first = min(len(data), self.capacity - off)
        self.map[HEADER + off:HEADER + off + first] = data[:first]
        rest = len(data) - first
        if rest:
            self.map[HEADER:HEADER + rest] = data[first:]


def serialised_frame(width, height, seed):
    """The serialised I420 frame: i32 width, i32 height, i32 data length, u64 time tag, planes."""
    cw, ch = (width + 1) // 2, (height + 1) // 2
    y = bytes((seed + x + 3 * r) & 0xFF for r in range(height) for x in range(width))
    u = bytes((seed * 7 + x + r) & 0xFF for r in range(ch) for x in range(cw))
    v = bytes((seed * 13 + 2 * x + r) & 0xFF for r in range(ch) for x in range(cw))
    planes = y + u + v
    return struct.pack("<iiiQ", width, height, len(planes), seed) + planes


def video_record(index, start):
    width, height = SIZES[index % len(SIZES)]
    frame = serialised_frame(width, height, index)
    length = 24 + len(frame)
    return struct.pack("<QQ", length, ANGLES[index % 4]) + frame + struct.pack("<Q", start)


def put_video(ring, index, publish=True, keep=None):
    probe = video_record(index, 0)
    start = ring.wait_free(len(probe))
    record = video_record(index, start)
    length = len(record)
    off = start & ring.mask
    if off + length > ring.capacity + ring.extra:
        raise SystemExit("record %d does not fit unbroken" % index)
    if keep is not None:
        record = record[:keep]
    # Unbroken from its start, running on into the extra area at the ring's end; nothing else.
    ring.map[HEADER + off:HEADER + off + len(record)] = record
    if publish:
        ring.publish(start + length)


def filled_frame_1080(index):
    width, height = 1920, 1080
    luma = width * height
    chroma = (width // 2) * (height // 2)
    planes = (bytes([index & 0xFF]) * luma + bytes([(index * 7) & 0xFF]) * chroma +
              bytes([(index * 13) & 0xFF]) * chroma)
    return struct.pack("<iiiQ", width, height, len(planes), index) + planes


def run_video1080(ring, count):
    for index in range(count):
        frame = filled_frame_1080(index)
        length = 24 + len(frame)
        start = ring.wait_free(length)
        off = start & ring.mask
        if off + length > ring.capacity + ring.extra:
            raise SystemExit("record %d does not fit unbroken" % index)
        ring.map[HEADER + off:HEADER + off + 16] = struct.pack("<QQ", length, ANGLES[index % 4])
        ring.map[HEADER + off + 16:HEADER + off + 16 + len(frame)] = frame
        ring.map[HEADER + off + length - 8:HEADER + off + length] = struct.pack("<Q", start)
        ring.publish(start + length)


def run_video(ring, count):
    for index in range(count):
        put_video(ring, index)


def run_pcm(ring, samples, seed):
    rnd = random.Random(seed)
    sent = 0
    while sent < samples:
        n = min(samples - sent, rnd.randint(1, 700))
        data = struct.pack("<%dH" % n, *[(sent + k) & 0xFFFF for k in range(n)])
        start = ring.wait_free(len(data))
        ring.put_wrapped(start, data)
        ring.publish(start + len(data))
        sent += n


def run_data(ring, count, seed):
    rnd = random.Random(seed)
    for index in range(count):
        body = bytes((index + k) & 0xFF for k in range(rnd.randint(0, 900)))
        record = struct.pack("<Q", 8 + len(body)) + body
        start = ring.wait_free(len(record))
        ring.put_wrapped(start, record)
        ring.publish(start + len(record))


def run_garbage(ring, seconds, seed):
    rnd = random.Random(seed)
    size = HEADER + ring.capacity + ring.extra
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        choice = rnd.randint(0, 5)
        if choice == 0:  # any counters at all
            struct.pack_into("<QQ", ring.map, 16, rnd.getrandbits(64), rnd.getrandbits(64))
        elif choice == 1:  # plausible counters close to each other
            base = rnd.getrandbits(40)
            struct.pack_into("<QQ", ring.map, 16, base + rnd.randint(0, ring.capacity + 64), base)
        elif choice == 2:  # a start word at the place the consumer looks
            w = ring.write_counter()
            tail = (w - 8) & ring.mask
            if tail + 8 <= ring.capacity + ring.extra:
                struct.pack_into("<Q", ring.map, HEADER + tail, rnd.choice(
                    [rnd.getrandbits(64), w - rnd.randint(0, 4096), w]))
        elif choice == 3:  # random bytes anywhere after the header
            at = rnd.randint(HEADER, size - 1)
            n = min(rnd.randint(1, 64), size - at)
            ring.map[at:at + n] = os.urandom(n)
        elif choice == 4:  # a length word near the read position
            r = ring.read_counter()
            off = r & ring.mask
            if off + 8 <= ring.capacity + ring.extra:
                struct.pack_into("<Q", ring.map, HEADER + off, rnd.choice(
                    [0, 7, 8, 24, 0xA00001, rnd.getrandbits(64), rnd.randint(0, ring.capacity)]))
        else:  # a whole valid-looking video record with one field broken
            start = ring.write_counter()
            record = bytearray(video_record(rnd.randint(0, 40), start))
            if len(record) + (start & ring.mask) <= ring.capacity + ring.extra:
                record[rnd.randint(0, len(record) - 1)] ^= 1 << rnd.randint(0, 7)
                off = start & ring.mask
                ring.map[HEADER + off:HEADER + off + len(record)] = bytes(record)
                ring.publish(start + len(record))


def put_slot(ring, index, keep=None):
    """The last-frame slot at the start of the extra area; the valid flag is a whole word."""
    width, height = SIZES[index % len(SIZES)]
    frame = serialised_frame(width, height, index)
    descriptor = bytes((index + k) & 0xFF for k in range(40))
    length = 48 + len(frame)
    if length + 8 > ring.extra:
        raise SystemExit("frame %d does not fit the slot" % index)
    write_slot(ring, struct.pack("<Q", length) + descriptor + frame, keep)


def write_slot(ring, body, keep=None, backwards=False):
    """Sequence word odd, flag 0, the frame, flag 1, sequence word even (whole-word stores).
    backwards: the frame is written in 64 KiB pieces from its end to its start (the layout does
    not fix the order), so that a reader copying from the start meets new bytes first."""
    base = HEADER + ring.capacity
    flag = ctypes.c_uint64.from_buffer(ring.map, base)
    odd = (ring.header[4] + 1) | 1
    ring.header[4] = odd
    flag.value = 0
    if keep is not None:
        body = body[:keep]
    if backwards:
        piece = 65536
        for at in reversed(range(0, len(body), piece)):
            ring.map[base + 8 + at:base + 8 + min(at + piece, len(body))] = body[at:at + piece]
    else:
        ring.map[base + 8:base + 8 + len(body)] = body
    if keep is None:
        flag.value = 1
        ring.header[4] = odd + 1


def run_slot1080(ring, count):
    """One rewrite every 1/60 s, each frame built before its tick, as a capture at 60 fps."""
    next_tick = time.monotonic()
    for index in range(count):
        frame = filled_frame_1080(index)
        descriptor = bytes((index + k) & 0xFF for k in range(40))
        length = 48 + len(frame)
        if length + 8 > ring.extra:
            raise SystemExit("frame %d does not fit the slot" % index)
        body = struct.pack("<Q", length) + descriptor + frame
        next_tick += 1.0 / 60
        delay = next_tick - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        write_slot(ring, body, backwards=True)


def run_slot(ring, count):
    for index in range(count):
        put_slot(ring, index)


def run_slotdie(ring):
    put_slot(ring, 3)
    probe = 48 + len(serialised_frame(*SIZES[4], 4))
    put_slot(ring, 4, keep=probe // 2)
    os.kill(os.getpid(), signal.SIGKILL)


def run_die(ring):
    put_video(ring, 1)
    probe = video_record(2, 0)
    put_video(ring, 2, publish=False, keep=len(probe) // 2)
    os.kill(os.getpid(), signal.SIGKILL)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 1
    mode, path, args = argv[1], argv[2], [int(a) for a in argv[3:]]
    ring = Ring(path)
    if mode == "video":
        run_video(ring, *args)
    elif mode == "pcm":
        run_pcm(ring, *args)
    elif mode == "data":
        run_data(ring, *args)
    elif mode == "garbage":
        run_garbage(ring, *args)
    elif mode == "die":
        run_die(ring)
    elif mode == "video1080":
        run_video1080(ring, *args)
    elif mode == "slot":
        run_slot(ring, *args)
    elif mode == "slot1080":
        run_slot1080(ring, *args)
    elif mode == "slotdie":
        run_slotdie(ring)
    else:
        return 1
    ring.map.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
