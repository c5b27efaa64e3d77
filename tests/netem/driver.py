"""The library's namespace of the bed: liblumora.so shares generated 720p30 screen-like frames
to the receiver through its public interface, as the screen-path benchmark's Share does, for
SECONDS; each frame's hand-in time (wall clock, ns) goes to OUT as JSON. Prints "playing T" just
before the first frame is handed in.

  driver.py LIBRARY ADDRESS PASSWORD SECONDS OUT"""

import json
import sys
import time
import types

import paths  # noqa: F401  (the import path of the pieces below)
import screen_path_bench as bench

WIDTH, HEIGHT, FPS = 1280, 720, bench.FPS
LOOP_SECONDS = 4  # generated frames reused in a loop, each re-stamped with its own number
TAIL_S = 1.0  # after the last frame: its packets and their resends


def main(argv):
    library, address, password, seconds, out = argv[1], argv[2], argv[3], float(argv[4]), argv[5]
    bench.ADDRESS, bench.PASSWORD = address, password
    lib = bench.demo.load(library)
    loop = bench.clip.source_frames("screen", WIDTH, HEIGHT, FPS * LOOP_SECONDS, FPS)
    sent_at = []
    count = int(seconds * FPS)
    # The receiver runs in the other namespace: the Share's own receiver handle stays empty.
    with bench.Share(lib, types.SimpleNamespace(media=None)):
        print("playing %d" % time.time_ns(), flush=True)
        start = time.monotonic()
        for index in range(count):
            frame = loop[index % len(loop)].copy()
            bench.clip.stamp(frame, WIDTH, HEIGHT, index % 4096)
            sent_at.append(time.time_ns())
            if bench.demo.send_frame(lib, frame, WIDTH, HEIGHT) != bench.lc.OK:
                raise SystemExit("LumoraSendVideoData refused frame %d" % index)
            delay = start + (index + 1) / FPS - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        time.sleep(TAIL_S)
    with open(out, "w") as handle:
        json.dump({"sent_at": sent_at, "width": WIDTH, "height": HEIGHT, "fps": FPS}, handle)
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
