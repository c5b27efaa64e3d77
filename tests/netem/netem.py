"""The screen path over a lossy network: liblumora.so in one network namespace, the test receiver
in another, loss from nftables and delay and jitter from a vde wirefilter between them (bed.py).

For each condition the library shares 720p30 screen-like frames: a clean lead-in, the impaired
window, a clean tail. The receiver reads the stream live (NACKs, key-frame requests); afterwards
the decodable units are decoded with ffmpeg and matched to their source frames by the number
stamped into each picture, as the screen-path benchmark does. Printed at the end: a table per
condition, the aims met or not; written: OUT/summary.json and OUT/<condition>.png (per-frame
latency over time and the sending rate).

  scripts/netem [--short] [--check] [--out DIR] [--lib LIBLUMORA_SO] [--conditions a,b,...]

--short: a few seconds per condition (1 s clean, 3 s impaired, 1.5 s clean) instead of
4 s clean, 12 s impaired, 4 s clean (20 s). --check: fails (exit 1) unless, in every condition,
frames arrive and decode and, under loss, NACKs are asked and answered, and nothing of the bed is
left behind; the aims are never checked there (they depend on the machine's load). Needs root."""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

import bed as netbed
import paths  # noqa: F401  (the import path of the pieces below)
import test_receiver as tr
from test_receiver import clip

PYTHON = netbed.PYTHON
HERE = paths.HERE
PASSWORD = "netem-7"
FRAME_TICKS = 3000  # RTP clock (90 kHz) per frame at 30 fps
WITHIN_MS = 100.0
STALL_AIM_MS = 500.0
FRAMES_AIM = 0.999
AIM_CONDITION = "loss5_rtt10"
SAMPLE_S = 0.25  # the sending rate's sampling period (the receiver namespace's UDP counter)
RATE_WINDOW_S = 1.0  # each rate point is the mean over this much time
FULL = {"lead": 4.0, "window": 12.0, "tail": 4.0}
SHORT = {"lead": 1.0, "window": 3.0, "tail": 1.5}


LEGEND = """
in: frames handed to LumoraSendVideoData; sent: frames on the wire (RTP time stamps the receiver
saw); complete: every packet arrived; <=100ms: complete within 100 ms of the hand-in; win: the
same for the frames handed in during the impaired window; NACK asked / answered: packets the
receiver asked for again / of them, those that arrived; FEC: frames recovered by FEC / packets
that are not H.264 payloads; key req: key-frame requests; stall: the longest time between two
decodable frames; kbit/s: UDP reaching the receiver's namespace before the loss rules, median
over the lead-in, the second half of the impaired window and the tail."""


class RunError(RuntimeError):
    pass


def _terminate(signum, _frame):
    raise KeyboardInterrupt("signal %d" % signum)


def read_line(proc, prefix, timeout):
    """The first stdout line of proc that starts with prefix (others are echoed)."""
    found = {}

    def reader():
        for line in proc.stdout:
            if line.startswith(prefix):
                found["line"] = line.strip()
                return
            sys.stdout.write("    | " + line)

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    thread.join(timeout)
    if "line" not in found:
        raise RunError("no %r from %s within %d s (exit %s)" % (prefix, proc.args[4:6], timeout,
                                                                proc.poll()))
    return found["line"]


def stop_process(proc, timeout=10):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=5)


class Sampler(threading.Thread):
    """UDP bytes that arrived at the receiver's tap (before the loss rules), every SAMPLE_S."""

    def __init__(self, bed):
        super().__init__(daemon=True)
        self.bed = bed
        self.samples = []
        self._halt = threading.Event()

    def run(self):
        while not self._halt.is_set():
            packets, size = self.bed.udp_in(self.bed.ns_receiver)
            self.samples.append((time.time_ns(), packets, size))
            self._halt.wait(SAMPLE_S)

    def stop(self):
        self._halt.set()
        if self.is_alive():
            self.join(timeout=5)


def share_condition(bed, condition, times, lib, pki, out_dir, receiver_timing):
    """One share under one condition; the raw records of both sides and the schedule."""
    os.makedirs(out_dir, exist_ok=True)
    bed.clear()
    seconds = times["lead"] + times["window"] + times["tail"]
    receiver = driver = None
    sampler = Sampler(bed)
    schedule = {}
    try:
        receiver = subprocess.Popen(
            bed.exec_args(bed.ns_receiver) + [PYTHON, os.path.join(HERE, "receiver_side.py"),
                                              netbed.RECEIVER_ADDR, PASSWORD, pki[0], pki[1],
                                              out_dir] + [str(v) for v in receiver_timing],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        read_line(receiver, "ready", 30)
        sent_path = os.path.join(out_dir, "sent.json")
        driver = subprocess.Popen(
            bed.exec_args(bed.ns_client) + [PYTHON, os.path.join(HERE, "driver.py"), lib,
                                            netbed.RECEIVER_ADDR, PASSWORD, str(seconds),
                                            sent_path],
            stdout=subprocess.PIPE, text=True)
        playing = int(read_line(driver, "playing", 60).split()[1])
        sampler.start()
        schedule["start_ns"] = playing
        time.sleep(max(0.0, playing / 1e9 + times["lead"] - time.time()))
        bed.impair(condition)
        schedule["on_ns"] = time.time_ns()
        time.sleep(max(0.0, playing / 1e9 + times["lead"] + times["window"] - time.time()))
        schedule["dropped"] = {"to_receiver": bed.dropped(bed.ns_receiver),
                               "to_client": bed.dropped(bed.ns_client)}
        bed.clear()
        schedule["off_ns"] = time.time_ns()
        read_line(driver, "done", seconds + 60)
        if driver.wait(timeout=30) != 0:
            raise RunError("the driver ended with %d" % driver.returncode)
        sampler.stop()
        receiver.stdin.write("stop\n")
        receiver.stdin.flush()
        read_line(receiver, "done", 60)
        if receiver.wait(timeout=30) != 0:
            raise RunError("the receiver side ended with %d" % receiver.returncode)
    finally:
        sampler.stop()
        stop_process(driver)
        stop_process(receiver)
    if condition.delay_ms:  # the round trip the wire gave, measured with UDP probes
        bed.impair(condition)
        schedule["probe_rtt_ms"] = bed.rtt_ms(20)
        bed.clear()
    with open(os.path.join(out_dir, "sent.json")) as handle:
        sent = json.load(handle)
    with open(os.path.join(out_dir, "receiver.json")) as handle:
        received = json.load(handle)
    return sent, received, sampler.samples, schedule


def ts_delta(a, b):
    """b - a on the 32-bit RTP clock, signed."""
    d = (b - a) & 0xFFFFFFFF
    return d - (1 << 32) if d >= 1 << 31 else d


def frame_indices(wire_ts, stamped):
    """The source frame number of each RTP time stamp: the stamped ones as read, the others from
    the nearest stamped one at one frame per FRAME_TICKS."""
    known = sorted(stamped.items(), key=lambda item: item[0])
    out = {}
    for ts in wire_ts:
        if ts in stamped:
            out[ts] = stamped[ts]
            continue
        if not known:
            continue
        ref_ts, ref_index = min(known, key=lambda item: abs(ts_delta(item[0], ts)))
        out[ts] = ref_index + round(ts_delta(ref_ts, ts) / FRAME_TICKS)
    return out


def rate_series(samples):
    """(time ns, kbit/s) points: the mean over RATE_WINDOW_S behind each sample."""
    points = []
    for i, (t, _, size) in enumerate(samples):
        j = i
        while j > 0 and t - samples[j - 1][0] <= RATE_WINDOW_S * 1e9:
            j -= 1
        if j == i:
            continue
        t0, _, size0 = samples[j]
        points.append((t, 8 * (size - size0) / ((t - t0) / 1e9) / 1000))
    return points


def median_rate(points, start_ns, end_ns):
    values = [kbps for t, kbps in points if start_ns <= t <= end_ns]
    return statistics.median(values) if values else 0.0


def analyse(name, condition, sent, received, samples, schedule, out_dir):
    width, height = sent["width"], sent["height"]
    sent_at = sent["sent_at"]
    stream_path = os.path.join(out_dir, "stream.h264")
    notes = []
    decodable = received["decodable"]
    code, error, tops = clip.decode(stream_path, width, height,
                                    rows=clip.STAMP_ROWS) if decodable else (0, "", [])
    if code != 0:
        notes.append("the decodable units do not decode: %s" % error.strip()[:200])
    elif len(tops) != len(decodable):
        notes.append("%d decodable units gave %d pictures" % (len(decodable), len(tops)))
    stamped = {}
    for ts, top in zip(decodable, tops):
        # The stamp counts modulo 4096 frames; a 20 s share stays far below.
        stamped[ts] = clip.read_stamp(top, width)
    video = received["video"]
    wire_ts = sorted({p[1] for p in video} | set(received["lost"]))
    index_of = frame_indices(wire_ts, stamped)
    units = {u["ts"]: u for u in received["units"]}

    def capture_ns(ts):
        index = index_of.get(ts)
        return sent_at[index] if index is not None and 0 <= index < len(sent_at) else None

    frames = []  # (capture ns, latency ms or None when never complete, decodable)
    decodable_set = set(decodable)
    for ts in wire_ts:
        at = capture_ns(ts)
        if at is None:
            continue
        unit = units.get(ts)
        latency = (unit["arrival_ns"] - at) / 1e6 if unit else None
        frames.append((at, latency, ts in decodable_set))
    frames.sort()
    on, off = schedule["on_ns"], schedule["off_ns"]
    in_window = [f for f in frames if on <= f[0] < off]
    complete = sum(1 for f in frames if f[1] is not None)
    on_time = sum(1 for f in frames if f[1] is not None and f[1] <= WITHIN_MS)
    window_on_time = sum(1 for f in in_window if f[1] is not None and f[1] <= WITHIN_MS)
    # The stall: the longest time between two pictures a decoder could show.
    shown = sorted(units[ts]["arrival_ns"] for ts in decodable if ts in units)
    stall_ms = max((b - a for a, b in zip(shown, shown[1:])), default=0) / 1e6
    # Retransmissions: every sequence number the receiver asked for (at the gap, and again while
    # missing) and those of them that arrived afterwards.
    asked = set()
    for first, count in received["nacks"]:
        asked.update((first + k) & 0xFFFF for k in range(count))
    asks = sum(count for _, count in received["nacks"]) + len(received["reasked"])
    asked.update(received["reasked"])
    arrived = {p[0] for p in video}
    answered = len(asked & arrived)
    points = rate_series(samples)
    start = schedule["start_ns"]
    end = start + 1e9 * len(sent_at) / sent["fps"]  # the last frame's hand-in
    settle = min(1e9, (on - start) / 2)  # the first second is the encoder's start
    rates = {"lead": median_rate(points, start + settle, on),
             "impaired": median_rate(points, on + (off - on) / 2, off),
             "tail": median_rate(points, off + min(1e9, (end - off) / 2), end)}
    latencies = [f[1] for f in frames if f[1] is not None]
    udp_packets = samples[-1][1] - samples[0][1] if len(samples) > 1 else 0
    summary = {
        "condition": condition.as_dict(),
        "window_s": [(on - start) / 1e9, (off - start) / 1e9],
        "frames_handed_in": len(sent_at),
        "frames_sent": len(wire_ts),
        "frames_complete": complete,
        "frames_decodable": len(decodable),
        "frames_within_100ms": on_time,
        "window_frames_sent": len(in_window),
        "window_frames_within_100ms": window_on_time,
        "window_share_within_100ms": window_on_time / len(in_window) if in_window else 0.0,
        "latency_ms_p50": statistics.median(latencies) if latencies else None,
        "latency_ms_p99": (sorted(latencies)[int(0.99 * (len(latencies) - 1))]
                           if latencies else None),
        "nack_asks": asks,
        "nack_packets_asked": len(asked),
        "nack_packets_answered": answered,
        "duplicates": received["repeats"],
        # The receiver decodes no FEC; it counts the video packets that are not H.264 payloads.
        "fec_packets_received": received["not_h264"],
        "fec_recoveries": 0,
        "payload_types": received["payload_types"],
        "key_frame_requests": len(received["key_frame_requests"]),
        "worst_stall_ms": stall_ms,
        "rate_kbps": rates,
        "udp_packets_to_receiver": udp_packets,
        "dropped_by_the_bed": schedule.get("dropped", {}),
        "probe_rtt_ms": schedule.get("probe_rtt_ms"),
        "frames_lost": len(received["lost"]),
        "receiver_complaints": received["bad"],
        "notes": notes,
        "last_frame_ns": end,
    }
    if schedule.get("probe_rtt_ms"):
        rtts = schedule["probe_rtt_ms"]
        summary["probe_rtt_ms_range"] = [min(rtts), statistics.median(rtts), max(rtts)]
    plot(name, condition, frames, points, received["key_frame_requests"], start, on, off,
         summary, os.path.join(os.path.dirname(out_dir), name + ".png"))
    return summary


def plot(name, condition, frames, points, requests, start, on, off, summary, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(11, 6.5), sharex=True)
    secs = lambda t: (t - start) / 1e9  # noqa: E731
    for axis in (top, bottom):
        axis.axvspan(secs(on), secs(off), color="orange", alpha=0.15, label="impaired")
    ok = [(secs(f[0]), f[1]) for f in frames if f[1] is not None and f[2]]
    broken = [(secs(f[0]), f[1]) for f in frames if f[1] is not None and not f[2]]
    lost = [secs(f[0]) for f in frames if f[1] is None]
    if ok:
        top.scatter(*zip(*ok), s=6, color="tab:blue", label="complete, decodable")
    if broken:
        top.scatter(*zip(*broken), s=8, color="tab:purple", marker="s",
                    label="complete, after a loss (waits for a key frame)")
    ceiling = max([WITHIN_MS * 2] + [f[1] for f in frames if f[1] is not None])
    if lost:
        top.scatter(lost, [ceiling * 1.02] * len(lost), marker="x", color="red",
                    label="never complete")
    for t in requests:
        top.axvline(secs(t), color="grey", linewidth=0.6, linestyle=":")
    top.axhline(WITHIN_MS, color="green", linewidth=0.8, linestyle="--", label="100 ms")
    top.set_ylabel("capture to complete (ms)")
    top.legend(loc="upper left", fontsize=7)
    top.set_title("%s: %s (dotted: key-frame requests)" % (name, condition.describe()))
    points = [p for p in points if p[0] <= summary["last_frame_ns"] + 5e8]
    if points:
        bottom.plot([secs(t) for t, _ in points], [k for _, k in points], color="tab:red")
    bottom.set_ylabel("sent to the receiver (kbit/s)")
    bottom.set_xlabel("seconds since the first frame")
    bottom.set_ylim(bottom=0)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def table(results):
    head = ("condition", "in", "sent", "complete", "<=100ms", "win<=100ms", "NACK asked",
            "answered", "FEC", "key req", "stall ms", "kbit/s lead/imp/tail")
    rows = [head]
    for name, s in results:
        rows.append((name, str(s["frames_handed_in"]), str(s["frames_sent"]),
                     str(s["frames_complete"]),
                     str(s["frames_within_100ms"]),
                     "%d/%d %.1f%%" % (s["window_frames_within_100ms"], s["window_frames_sent"],
                                       100 * s["window_share_within_100ms"]),
                     str(s["nack_packets_asked"]), str(s["nack_packets_answered"]),
                     "%d/%d" % (s["fec_recoveries"], s["fec_packets_received"]),
                     str(s["key_frame_requests"]), "%.0f" % s["worst_stall_ms"],
                     "%.0f/%.0f/%.0f" % (s["rate_kbps"]["lead"], s["rate_kbps"]["impaired"],
                                         s["rate_kbps"]["tail"])))
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    return "\n".join("  ".join(c.ljust(w) for c, w in zip(r, widths)) for r in rows)


def aims(results):
    by_name = dict(results)
    lines = []
    if AIM_CONDITION in by_name:
        s = by_name[AIM_CONDITION]
        share = s["window_share_within_100ms"]
        lines.append(("%s: %.2f %% of the impaired window's frames complete within 100 ms "
                      "(aim >= 99.9 %%)" % (AIM_CONDITION, 100 * share), share >= FRAMES_AIM))
    worst = max(results, key=lambda r: r[1]["worst_stall_ms"])
    lines.append(("worst stall %.0f ms (%s; aim: none over 500 ms)" % (
        worst[1]["worst_stall_ms"], worst[0]), worst[1]["worst_stall_ms"] <= STALL_AIM_MS))
    lossy = [(n, s) for n, s in results if s["condition"]["loss_permille"] or
             s["condition"]["burst"]]
    for name, s in lossy:
        r = s["rate_kbps"]
        falls = r["impaired"] < 0.9 * r["lead"]
        back = r["tail"] >= 0.9 * r["lead"]
        lines.append(("%s: rate %.0f kbit/s before, %.0f under loss, %.0f after "
                      "(aim: falls and comes back)" % (name, r["lead"], r["impaired"], r["tail"]),
                      falls and back))
    return lines


def check(results, leftover):
    """The short form's assertions: only what holds on a loaded machine."""
    failures = []
    for name, s in results:
        if s["frames_complete"] == 0 or s["frames_decodable"] == 0:
            failures.append("%s: no frame arrived complete and decodable" % name)
        if s["notes"]:
            failures.append("%s: %s" % (name, "; ".join(s["notes"])))
        if s["receiver_complaints"]:
            failures.append("%s: the receiver complained: %s" % (name, s["receiver_complaints"]))
        # A short window may draw no loss at all (a burst starts at 1 in 150 packets); what
        # the bed did drop must be asked for again and resent.
        if s["dropped_by_the_bed"].get("to_receiver", 0) and \
                (s["nack_packets_asked"] == 0 or s["nack_packets_answered"] == 0):
            failures.append("%s: %d packets asked again, %d answered" % (
                name, s["nack_packets_asked"], s["nack_packets_answered"]))
    lossy = [s for _, s in results if s["condition"]["loss_permille"] or s["condition"]["burst"]]
    if lossy and not any(s["dropped_by_the_bed"].get("to_receiver", 0) for s in lossy):
        failures.append("the bed dropped nothing under any lossy condition")
    if leftover:
        failures.append("left behind: %s" % leftover)
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--out", default=os.path.join(paths.ROOT, "build", "netem"))
    parser.add_argument("--lib", default=os.path.join(paths.ROOT, "build", "normal",
                                                      "liblumora.so"))
    parser.add_argument("--conditions", default=",".join(c.name for c in netbed.CONDITIONS))
    parser.add_argument("--renack-ms", type=int, default=60,
                        help="the receiver asks again for a packet still missing this often")
    parser.add_argument("--poll-ms", type=int, default=20,
                        help="the receiver reads what arrived this often")
    args = parser.parse_args(argv)
    wanted = args.conditions.split(",")
    known = {c.name: c for c in netbed.CONDITIONS}
    unknown = [w for w in wanted if w not in known]
    if unknown:
        parser.error("unknown conditions %s (known: %s)" % (unknown, ", ".join(known)))
    if not os.path.exists(args.lib):
        print("netem: %s not found (build the lumora target)" % args.lib, file=sys.stderr)
        return 1
    try:
        netbed.need_tools()
    except netbed.BedError as err:
        print("netem: FAILED: %s" % err, file=sys.stderr)
        return 1
    times = SHORT if args.short else FULL
    signal.signal(signal.SIGTERM, _terminate)
    signal.signal(signal.SIGINT, _terminate)
    os.makedirs(args.out, exist_ok=True)
    bed = netbed.Bed()
    results = []
    try:
        with bed:
            pki_dir = os.path.join(bed.work, "pki")
            ca, ca_key = tr.make_ca(pki_dir, "ca")
            pki = tr.make_leaf(pki_dir, "receiver", ca, ca_key, ips=[netbed.RECEIVER_ADDR])
            if bed.removed_stale:
                print("netem: removed what earlier runs left: %s" % ", ".join(bed.removed_stale))
            print("netem: bed %s up; %.0f s clean, %.0f s impaired, %.0f s clean per condition; "
                  "the receiver asks again every %d ms" % (
                      bed.tag, times["lead"], times["window"], times["tail"], args.renack_ms),
                  flush=True)
            for name in wanted:
                condition = known[name]
                print("netem: %s (%s)" % (name, condition.describe()), flush=True)
                raw = share_condition(bed, condition, times, os.path.abspath(args.lib), pki,
                                      os.path.join(args.out, name),
                                      (args.renack_ms, args.poll_ms))
                summary = analyse(name, condition, *raw, os.path.join(args.out, name))
                results.append((name, summary))
                print("netem:   %d sent, %d complete, %d within 100 ms, stall %.0f ms" % (
                    summary["frames_sent"], summary["frames_complete"],
                    summary["frames_within_100ms"], summary["worst_stall_ms"]), flush=True)
    except (netbed.BedError, RunError) as err:
        print("netem: FAILED: %s" % err, file=sys.stderr)
        return 1
    except KeyboardInterrupt as stop:
        print("netem: interrupted (%s); the bed is torn down" % stop, file=sys.stderr)
        return 130
    finally:
        bed.down()
    leftover = netbed.leftovers(bed.tag, bed.daemon_pids)
    print()
    print(table(results))
    print(LEGEND)
    with open(os.path.join(args.out, "summary.json"), "w") as handle:
        json.dump({"times_s": times, "receiver": {"renack_ms": args.renack_ms,
                                                  "poll_ms": args.poll_ms},
                   "conditions": dict(results), "left_behind": leftover},
                  handle, indent=1)
    print("\nsummary.json and one PNG per condition in %s" % args.out)
    if not args.short:
        print("\naims:")
        for text, met in aims(results):
            print("  %-8s %s" % ("met" if met else "NOT MET", text))
    if args.check:
        failures = check(results, leftover)
        for failure in failures:
            print("netem: FAILED: %s" % failure, file=sys.stderr)
        if failures:
            return 1
        print("netem: short form passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
