#!/usr/bin/python3
"""Frame latency through the whole connection: LumoraConnect and LumoraPlay against the test
receiver in-process, then frames handed to LumoraSendVideoData at 30 fps; the recording media
stand-in pulls them at 30 fps and emits 10 RTP packets of 1200 payload bytes a frame, which the
client encrypts (AES-256-CBC, send-time extension) and its paced send puts on the socket. The
figure is from the hand-in to the moment the frame's last packet left the client's socket: the
kernel's receive time stamp at the receiver's media socket (on loopback the datagram arrives
there within the sender's send call). It includes the wait for the stand-in's next pull tick
(0 to 33 ms), so the time from the stand-in's pull to the same moment is printed beside it:
the client's own part (encryption, queueing, paced send). Median, p95 and worst of 150 frames.

  LUMORA_E2E_LIB=build/normal/tests/e2e/liblumora_e2e.so /usr/bin/python3 bench/projection/media_road_bench.py
"""

import ctypes
import os
import statistics
import sys
import time

from bench_client import lc, started_client, tr

FRAMES = 150
FPS = 30
PACKETS_PER_FRAME = 10
PAYLOAD = 1200
ADDRESS = os.environ.get("LUMORA_BENCH_MEDIA_ROAD_ADDR", "127.0.0.91")
PASSWORD = "bench-road"


def start(lib, notes, receiver):
    receiver.script.aes_mode = tr.media.AES_MODE_CBC
    receiver.script.server_feature = 1
    policy = lc.SharePolicy(1, 1, 1)
    assert lib.LumoraSetPolicy(ctypes.byref(policy)) == lc.OK
    lib.LumoraMediaRecorderSetPullRate(FPS)
    lib.LumoraMediaRecorderSetPacketPlan(PACKETS_PER_FRAME, PAYLOAD, 0)
    assert lib.LumoraConnect(4999, 1, lc.address_list(ADDRESS.encode()),
                             PASSWORD.encode()) == lc.OK
    note = notes.get(timeout=20)
    assert note["id"] == lc.NOTIFY_CONNECTED, note
    assert lib.LumoraPlay() == lc.OK
    note = notes.get(timeout=20)
    assert note["id"] == lc.NOTIFY_SHARE_STARTED, note
    return receiver.media


def last_packet_time(side, seq, timeout):
    """The arrival time (ns) of the video packet with this sequence number, or None."""
    found = []

    def arrived(s):
        found[:] = [p["arrival_ns"] for p in s.packets if p["stream"] == "video" and
                    p["seq"] == seq]
        return bool(found)

    return found[0] if side.wait_for(arrived, timeout) else None


def measure(lib, side):
    """[(hand-in to last packet, pull to last packet)] in ms, one pair a frame."""
    latencies = []
    period_ns = 1000000000 // FPS
    for frame in range(FRAMES):
        start_ns = time.time_ns()
        if lib.LumoraE2eSendFrame(64, 48) != lc.OK:
            break
        arrival = last_packet_time(side, (frame * PACKETS_PER_FRAME + PACKETS_PER_FRAME - 1)
                                   & 0xFFFF, 0.5)
        pulled = lib.LumoraMediaRecorderPullTime(frame)
        if arrival is None or pulled == 0:
            print(f"frame {frame}: its last packet did not arrive", file=sys.stderr)
            break
        latencies.append(((arrival - start_ns) / 1e6, (arrival - pulled) / 1e6))
        rest = start_ns + period_ns - time.time_ns()
        if rest > 0:
            time.sleep(rest / 1e9)
    return latencies


def figures(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, len(values) * 95 // 100)]
    return f"median {statistics.median(values):.2f} ms, p95 {p95:.2f} ms, worst {values[-1]:.2f} ms"


def main():
    with started_client(ADDRESS, PASSWORD) as (lib, notes, receiver):
        side = start(lib, notes, receiver)
        latencies = measure(lib, side)
        bad = len(side.bad)
        lib.LumoraStop()
        lib.LumoraDisconnect()
    if not latencies:
        print("no frame arrived")
        return 1
    print(f"{len(latencies)} frames at {FPS} fps, {PACKETS_PER_FRAME} packets of {PAYLOAD} "
          f"bytes a frame, AES-256-CBC with the send-time extension, through the connection "
          f"({bad} unreadable datagrams):")
    print(f"  LumoraSendVideoData to the last packet leaving the socket: "
          f"{figures([t for t, _ in latencies])} (includes the wait for the stand-in's pull tick)")
    print(f"  the stand-in's pull to the last packet leaving the socket: "
          f"{figures([p for _, p in latencies])} (encryption, queue and paced send)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
