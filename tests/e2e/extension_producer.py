#!/usr/bin/python3
"""Stand-in for the broadcast extension while a share runs: one process that writes both shared
ring files the app has mapped, in real time, as the extension does.

  extension_producer.py VIDEO_RING AUDIO_RING SECONDS [WIDTH HEIGHT]

Video ring: 30 records a second, [u64 L][u64 angle][serialised I420 frame][u64 start], each laid
out unbroken from its start (running on into the extra area at the ring's end). Record i holds a
WIDTH x HEIGHT frame (640x360 by default) whose planes are filled with one byte each: Y i, U
i * 7, V i * 13 (mod 256), with the time tag i; its angle is 90 for odd i and 0 for even i.
Audio ring: 16-bit PCM at 44,100 samples a second, a 440 Hz tone of amplitude 6000, written in
10 ms pieces wrapped at the ring's end.

A record that runs past the ring's end is held as the newest for 0.2 s before the next one (a
still screen, as a capture has), so that the app's pump surely meets it; the JSON line names these
records under "crossing".

Written from the ring file layout alone (the ring mapping comes from tests/sdk/ring_producer.py,
which shares no code with the library). The free-space rule holds: a piece that does not fit the
bytes the app has freed is dropped, as a capture drops frames nobody takes, and counted. Runs
SECONDS (at most 120) or until SIGTERM, then prints one JSON line of what it wrote and dropped and
exits 0; 1 on bad use.
"""

import json
import math
import os
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "sdk"))

from ring_producer import HEADER, Ring  # noqa: E402

FPS = 30
RATE = 44100
PIECE = RATE // 100  # 10 ms of samples
TONE_HZ = 440.0
AMPLITUDE = 6000
MAX_SECONDS = 120.0
HOLD_CROSSING_S = 0.2


def frame_bytes(index, width, height):
    """The serialised I420 frame: i32 width, i32 height, i32 data length, u64 time tag, planes."""
    cw, ch = (width + 1) // 2, (height + 1) // 2
    planes = (bytes([index & 0xFF]) * (width * height) + bytes([(index * 7) & 0xFF]) * (cw * ch) +
              bytes([(index * 13) & 0xFF]) * (cw * ch))
    return struct.pack("<iiiQ", width, height, len(planes), index) + planes


def free_bytes(ring):
    return ring.capacity - (ring.write_counter() - ring.read_counter())


class Producer:
    def __init__(self, video, audio, width, height):
        self.video, self.audio = video, audio
        self.width, self.height = width, height
        self.counts = {"video": 0, "video_dropped": 0, "samples": 0, "samples_dropped": 0,
                       "crossing": []}
        self._phase = 0

    def put_video(self, index):
        """Writes record index; True when it ran past the ring's end."""
        frame = frame_bytes(index, self.width, self.height)
        length = 24 + len(frame)
        ring = self.video
        if free_bytes(ring) < length:
            self.counts["video_dropped"] += 1
            return False
        start = ring.write_counter()
        off = start & ring.mask
        if off + length > ring.capacity + ring.extra:
            self.counts["video_dropped"] += 1
            return False
        angle = 90 if index % 2 else 0
        at = HEADER + off
        ring.map[at:at + 16] = struct.pack("<QQ", length, angle)
        ring.map[at + 16:at + 16 + len(frame)] = frame
        ring.map[at + length - 8:at + length] = struct.pack("<Q", start)
        ring.publish(start + length)
        self.counts["video"] += 1
        if off + length > ring.capacity:
            self.counts["crossing"].append(index)
            return True
        return False

    def put_audio(self):
        samples = [int(AMPLITUDE * math.sin(2 * math.pi * TONE_HZ * (self._phase + k) / RATE))
                   for k in range(PIECE)]
        self._phase = (self._phase + PIECE) % RATE
        data = struct.pack("<%dh" % PIECE, *samples)
        ring = self.audio
        if free_bytes(ring) < len(data):
            self.counts["samples_dropped"] += PIECE
            return
        start = ring.write_counter()
        ring.put_wrapped(start, data)
        ring.publish(start + len(data))
        self.counts["samples"] += PIECE

    def run(self, seconds, stop):
        began = time.monotonic()
        next_video = next_audio = began
        index = 0
        while not stop() and time.monotonic() - began < seconds:
            now = time.monotonic()
            if now >= next_audio:
                self.put_audio()
                next_audio += 1.0 / 100
            if now >= next_video:
                crossed = self.put_video(index)
                index += 1
                next_video += 1.0 / FPS + (HOLD_CROSSING_S if crossed else 0.0)
            delay = min(next_audio, next_video) - time.monotonic()
            if delay > 0:
                time.sleep(min(delay, 0.01))


def main(argv):
    if len(argv) not in (4, 6):
        print(__doc__)
        return 1
    width, height = (int(argv[4]), int(argv[5])) if len(argv) == 6 else (640, 360)
    if not (0 < width <= 5000 and 0 < height <= 5000):
        return 1
    seconds = min(float(argv[3]), MAX_SECONDS)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    producer = Producer(Ring(argv[1]), Ring(argv[2]), width, height)
    producer.run(seconds, lambda: bool(stopping))
    producer.video.map.flush()
    producer.audio.map.flush()
    print(json.dumps(producer.counts), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
