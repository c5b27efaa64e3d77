"""The receiver's namespace of the bed: the test receiver on the bed's address, read live by the
screen-path test's LiveReceiver (NACKs asked again, key frames asked for while the picture is
broken), until a line "stop" arrives on stdin; then what arrived goes to OUT/receiver.json and
the decodable access units to OUT/stream.h264.

  receiver_side.py ADDRESS PASSWORD CERT KEY OUT [RENACK_MS POLL_MS]"""

import json
import os
import sys
import time

import paths  # noqa: F401  (the import path of the pieces below)
import test_receiver as tr
from test_screen_path import LiveReceiver

BANDWIDTH_KBPS = 8000  # the capability the receiver offers, as in the screen-path test


class _AskLog:
    """The media side as LiveReceiver sees it, with each NACK it asks again noted."""

    def __init__(self, side, asked):
        self._side, self._asked = side, asked

    def request_nack(self, media_ssrc, entries):
        self._asked.extend(seq for seq, _ in entries)
        self._side.request_nack(media_ssrc, entries)


class BedReceiver(LiveReceiver):
    def __init__(self, receiver, renack_ms, poll_ms):
        super().__init__(receiver, renack_ms=renack_ms, poll_ms=poll_ms)
        self.reasked = []

    def _renack(self, side):
        super()._renack(_AskLog(side, self.reasked))


def results(receiver, live):
    side = receiver.media
    d = live.depacketiser
    offset = time.time_ns() - time.monotonic_ns()  # key-frame requests are monotonic ns
    out = {"video": [], "nacks": [], "reasked": live.reasked, "dropped_in": 0,
           "key_frame_requests": [t + offset for t in live.requests],
           "units": [{k: u[k] for k in ("ts", "arrival_ns", "idr", "after_loss", "first_seq",
                                        "last_seq")} for u in d.units],
           "decodable": [u["ts"] for u in d.decodable_units()],
           "lost": list(d.lost), "repeats": d.repeats, "late": d.late, "malformed": d.malformed,
           "bad": [], "payload_types": {}, "not_h264": 0}
    if side is None:
        return out, b""
    with side._lock:
        for p in side.packets:
            if p["stream"] != "video":
                continue
            out["video"].append([p["seq"], p["ts"], int(p["marker"]), p["arrival_ns"],
                                 p["cipher_len"], p["pt"]])
            out["payload_types"][str(p["pt"])] = out["payload_types"].get(str(p["pt"]), 0) + 1
            try:
                tr.h264.nal_units(p["plain"])
            except tr.h264.PayloadError:
                out["not_h264"] += 1  # FEC or anything else that is not an H.264 payload
        out["nacks"] = [[e[1], e[2]] for e in side.events if e[0] == "nack"]
        out["bad"] = list(side.bad)[:20]
        out["dropped_in"] = side.dropped_in
        out["kept_dropped"] = side.packets.dropped
    return out, d.annexb(decodable=True)


def main(argv):
    address, password, cert, key, out_dir = argv[1:6]
    renack_ms, poll_ms = (int(argv[6]), int(argv[7])) if len(argv) > 7 else (60, 20)
    with tr.Receiver(address, password, cert, key) as receiver:
        receiver.script.common_caps = tr.control.common_caps(bandwidth=BANDWIDTH_KBPS,
                                                               protocol=2)
        with BedReceiver(receiver, renack_ms, poll_ms) as live:
            print("ready", flush=True)
            for line in sys.stdin:  # bounded by the orchestrator, which always sends "stop"
                if line.strip() == "stop":
                    break
        data, stream = results(receiver, live)
    with open(os.path.join(out_dir, "stream.h264"), "wb") as handle:
        handle.write(stream)
    with open(os.path.join(out_dir, "receiver.json"), "w") as handle:
        json.dump(data, handle)
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
