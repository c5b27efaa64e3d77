#!/usr/bin/python3
"""Capture-to-wire latency and CPU time per frame of the whole screen path in liblumora.so:
generated frames handed to LumoraSendVideoData at 30 fps are pulled by the video channel module,
encoded by the library's own H.264 encoder, packetised, encrypted and sent to the loopback test
receiver. Latency runs from the hand-in to the moment the frame's last RTP datagram left the
client's socket (the kernel's receive time stamp at the receiver's media socket: on loopback the
datagram arrives there within the sender's send call), matched by the frame number stamped into
the picture. CPU time is the process's user + system time over the run, per frame handed in.
Median and p95 at 720p30 and 1080p30, screen-like and natural generated content.

Beside them, the share of that time spent waiting for the module's pull: the capture thread pulls
the latest frame at the frame rate, so a frame waits up to one frame interval before its encode
begins, and p95 cannot fall below about one interval plus the encode. The pull is read from the
stream's RTP time stamps, which the engine's capturer takes when the frame is pulled: against the
hand-in times they give each frame's wait up to one constant, taken so that the quickest pull of
the run waited 0 (an estimate from below).

  /usr/bin/python3 bench/projection/screen_path_bench.py build/normal/liblumora.so

The soak run (outside the test suite's budget) shares 1080p30 for a long time with 5 % loss at
the receiver, and prints at the end whether memory, descriptors and threads grew and whether the
stream's clock drifted from the wall clock:

  /usr/bin/python3 bench/projection/screen_path_bench.py build/normal/liblumora.so --soak 600

The rounds run shares 720p30 in one initialised client again and again, each time with the
receiver killed mid-share and a fresh connect and play after the loss, and prints memory,
descriptors, threads and the C heap after every round (bounded: --rounds times --seconds of
sharing). Each round's receiver runs in a child process, so the figures are the client's:

  /usr/bin/python3 bench/projection/screen_path_bench.py build/normal/liblumora.so --rounds 8
"""

import argparse
import ctypes
import importlib.util
import multiprocessing
import os
import resource
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_spec = importlib.util.spec_from_file_location("lumora_demo",
                                               os.path.join(ROOT, "tools", "demo", "demo.py"))
demo = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(demo)
lc, tr, clip = demo.lc, demo.tr, demo.clip

ADDRESS = os.environ.get("LUMORA_BENCH_SCREEN_ADDR", "127.0.0.93")
PASSWORD = "bench-screen"
FPS = 30


def process_figures():
    """(resident KiB, open descriptors, threads) of this process."""
    rss = threads = 0
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, len(os.listdir("/proc/self/fd")), threads


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def heap_figures():
    """(KiB in use, KiB held from the system) of the C heap over all its arenas, or None where
    the C library has no mallinfo2."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except AttributeError:
        return None
    mallinfo2.restype = _MallInfo2
    info = mallinfo2()
    return (info.uordblks + info.hblkhd) // 1024, (info.arena + info.hblkhd) // 1024


def round_figures():
    """The process's figures as one line: resident memory, descriptors, threads, C heap."""
    text = "RSS %d KiB, %d descriptors, %d threads" % process_figures()
    heap = heap_figures()
    if heap is not None:
        text += ", heap %d KiB in use of %d KiB held" % heap
    return text


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


class Share:
    """One connected, playing client against a receiver of its own."""

    def __init__(self, lib, receiver):
        self.lib, self.receiver = lib, receiver
        self.notes = lc.Notifications()

    def __enter__(self):
        info = lc.AppInfo()
        info.appInfo = b"lumora-bench"
        info.exePath = os.fsencode(sys.executable)
        assert self.lib.LumoraInitialize(info, self.notes.callback) == lc.OK
        assert self.lib.LumoraSetPolicy(ctypes.byref(lc.SharePolicy(1, 1, 0))) == lc.OK
        assert self.lib.LumoraConnect(tr.CONTROL_PORT, 1, lc.address_list(ADDRESS.encode()),
                                      PASSWORD.encode()) == lc.OK
        demo.expect(self.notes, lc.NOTIFY_CONNECTED, 20, "connecting")
        assert self.lib.LumoraPlay() == lc.OK
        demo.expect(self.notes, lc.NOTIFY_SHARE_STARTED, 15, "starting the share")
        self.side = self.receiver.media
        return self

    def __exit__(self, *exc):
        self.lib.LumoraStop()
        self.lib.LumoraDisconnect()
        time.sleep(0.5)
        self.lib.LumoraUninitialize()


def receiver(cert, key, drop_rate=0.0):
    started = tr.Receiver(ADDRESS, PASSWORD, cert, key)
    started.script.common_caps = tr.control.common_caps(bandwidth=8000, protocol=2)
    started.script.media_drop_rate = drop_rate
    return started


def _serve_round(cert, key, ready, stop):
    """A child process's receiver for one round: started, then stopped (killed mid-share, no stop
    and no quit to the client) when the parent says so."""
    rx = receiver(cert, key).start()
    ready.set()
    stop.wait(120)
    rx.stop()


class RoundReceiver:
    """A receiver in a child process of its own, so that the round figures of this process are
    the client's alone: an in-process receiver's threads keep buffers of their own each round."""

    def __init__(self, cert, key):
        context = multiprocessing.get_context("spawn")  # no fork of a process with threads
        self.ready, self.stop_event = context.Event(), context.Event()
        self.process = context.Process(target=_serve_round,
                                       args=(cert, key, self.ready, self.stop_event))

    def start(self):
        self.process.start()
        assert self.ready.wait(30), "the round's receiver did not start"
        return self

    def stop(self):
        self.stop_event.set()
        self.process.join(30)
        if self.process.is_alive():
            self.process.kill()
            self.process.join(5)


def latency_run(lib, cert, key, kind, width, height, seconds):
    frames = clip.source_frames(kind, width, height, FPS * seconds, FPS)
    with receiver(cert, key) as rx, Share(lib, rx) as share:
        sent_at = []
        cpu_before = cpu_seconds()
        start = time.monotonic()
        for index, frame in enumerate(frames):
            sent_at.append(time.time_ns())
            demo.send_frame(lib, frame, width, height)
            delay = start + (index + 1) / FPS - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        time.sleep(0.5)
        cpu = cpu_seconds() - cpu_before
        with share.side._lock:
            video = [dict(p) for p in share.side.packets if p["stream"] == "video"]
    d = tr.h264.Depacketiser()
    for p in video:
        d.feed(p["seq"], p["ts"], p["marker"], p["plain"], p["arrival_ns"])
    d.flush()
    path = "/tmp/lumora_bench_%s_%d.h264" % (kind, height)
    with open(path, "wb") as out:
        out.write(d.annexb())
    code, error, decoded = clip.decode(path, width, height)
    os.unlink(path)
    if code != 0:
        raise SystemExit("the stream does not decode: %s" % error)
    latency = []
    stamped = []  # (hand-in ns, RTP time stamp unwrapped) of each frame that arrived
    ts_base = last_ts = None
    ts_unwrapped = 0
    for unit, picture in zip(d.units, decoded):
        index = clip.read_stamp(picture, width)
        if index < len(sent_at):
            latency.append((unit["arrival_ns"] - sent_at[index]) / 1e6)
            if ts_base is None:
                ts_base = last_ts = unit["ts"]
            ts_unwrapped += (unit["ts"] - last_ts) & 0xFFFFFFFF
            last_ts = unit["ts"]
            stamped.append((sent_at[index], ts_unwrapped))
    waits = pull_waits(stamped)
    p50 = statistics.median(latency)
    p95 = sorted(latency)[int(0.95 * (len(latency) - 1))]
    w50 = statistics.median(waits)
    w95 = sorted(waits)[int(0.95 * (len(waits) - 1))]
    print("%-8s %4dx%-4d %3d frames in, %3d encoded: capture to wire p50 %5.1f ms, p95 %5.1f ms; "
          "waiting for the pull p50 %4.1f ms (%2.0f %%), p95 %4.1f ms; "
          "CPU %5.1f ms a frame (frame interval %.1f ms)" % (
              kind, width, height, len(frames), len(d.units), p50, p95, w50,
              100 * w50 / p50 if p50 > 0 else 0, w95, 1000 * cpu / len(frames), 1000 / FPS),
          flush=True)


def pull_waits(stamped):
    """Each frame's wait (ms) from its hand-in to its pull: the RTP time stamp (90 kHz, taken at
    the pull) less the hand-in time, less the smallest such difference of the run."""
    if not stamped:
        return [0.0]
    offsets = [ts / 90.0 - sent_ns / 1e6 for sent_ns, ts in stamped]
    low = min(offsets)
    return [o - low for o in offsets]


def soak(lib, cert, key, seconds):
    width, height = 1920, 1080
    loop = clip.source_frames("natural", width, height, FPS * 4, FPS)
    with receiver(cert, key, drop_rate=0.05) as rx, Share(lib, rx) as share:
        time.sleep(1.0)
        first = process_figures()
        start_wall = time.time()
        start = time.monotonic()
        sent = 0
        while time.monotonic() - start < seconds:
            frame = loop[sent % len(loop)].copy()
            clip.stamp(frame, width, height, sent % 4096)
            demo.send_frame(lib, frame, width, height)
            sent += 1
            if sent % (FPS * 60) == 0:
                rss, fds, threads = process_figures()
                print("%4d s: %d frames, RSS %d KiB, %d descriptors, %d threads" % (
                    sent // FPS, sent, rss, fds, threads), flush=True)
            delay = start + sent / FPS - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        with share.side._lock:
            video = [(p["ts"], p["arrival_ns"]) for p in share.side.packets
                     if p["stream"] == "video"]
            dropped = share.side.dropped_in
        last = process_figures()
        wall = time.time() - start_wall
    # The stream's clock: RTP time stamps (90 kHz) against the arrival times, first to last.
    (ts0, at0), (ts1, at1) = video[0], video[-1]
    stream_s = ((ts1 - ts0) & 0xFFFFFFFF) / 90000.0
    arrival_s = (at1 - at0) / 1e9
    print("soak: %.0f s, %d frames, %d video packets (%d dropped at the receiver)" % (
        wall, sent, len(video), dropped))
    print("  RSS %d -> %d KiB, descriptors %d -> %d, threads %d -> %d" % (
        first[0], last[0], first[1], last[1], first[2], last[2]))
    print("  stream clock %.3f s against %.3f s of arrivals: drift %.1f ms" % (
        stream_s, arrival_s, 1000 * (stream_s - arrival_s)))


def rounds(lib, cert, key, count, seconds):
    """count rounds in one initialised client: connect, play, share 720p30 for a few seconds,
    then the receiver is killed mid-share; once the client has reported the loss, the next round
    connects to a fresh receiver. Prints resident memory, descriptors and threads after each
    round: repeated rounds must stay flat."""
    width, height = 1280, 720
    loop = clip.source_frames("natural", width, height, FPS * 2, FPS)
    notes = lc.Notifications()
    info = lc.AppInfo()
    info.appInfo = b"lumora-bench"
    info.exePath = os.fsencode(sys.executable)
    assert lib.LumoraInitialize(info, notes.callback) == lc.OK
    try:
        assert lib.LumoraSetPolicy(ctypes.byref(lc.SharePolicy(1, 1, 0))) == lc.OK
        print("start: " + round_figures(), flush=True)
        for number in range(1, count + 1):
            rx = RoundReceiver(cert, key).start()
            try:
                assert lib.LumoraConnect(tr.CONTROL_PORT, 1, lc.address_list(ADDRESS.encode()),
                                         PASSWORD.encode()) == lc.OK
                demo.expect(notes, lc.NOTIFY_CONNECTED, 20, "connecting")
                assert lib.LumoraPlay() == lc.OK
                demo.expect(notes, lc.NOTIFY_SHARE_STARTED, 15, "starting the share")
                start = time.monotonic()
                for sent in range(FPS * seconds):
                    demo.send_frame(lib, loop[sent % len(loop)], width, height)
                    delay = start + (sent + 1) / FPS - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            finally:
                rx.stop()  # killed mid-share: no stop, no quit
            demo.expect(notes, lc.NOTIFY_SHARE_STATUS, 30, "the loss of the receiver")
            time.sleep(1.0)  # the tear-down on the client's main thread
            print("round %2d: %s" % (number, round_figures()), flush=True)
    finally:
        lib.LumoraUninitialize()
    print("end: " + round_figures(), flush=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--soak", type=int, default=0, help="seconds of the soak run")
    parser.add_argument("--rounds", type=int, default=0,
                        help="rounds of a receiver killed mid-share and a fresh connect and play")
    args = parser.parse_args(argv)
    lib = demo.load(args.library)
    pki = "/tmp/lumora_bench_screen_pki"
    ca, ca_key = tr.make_ca(pki, "ca")
    cert, key = tr.make_leaf(pki, "receiver", ca, ca_key, ips=[ADDRESS])
    if args.soak:
        soak(lib, cert, key, args.soak)
        return 0
    if args.rounds:
        rounds(lib, cert, key, args.rounds, args.seconds)
        return 0
    for width, height in ((1280, 720), (1920, 1080)):
        for kind in ("screen", "natural"):
            latency_run(lib, cert, key, kind, width, height, args.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
