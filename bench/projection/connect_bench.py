#!/usr/bin/python3
"""Timed connects on loopback: LumoraConnect to the connect-result notification (HTTPS
handshake, authorisation polling, TLS control channel), and LumoraPlay to the sharing-started
notification (share token, capability exchange, start of sharing; the media control service is
the tests' recording stand-in), against the test receiver in-process, 20 rounds each; prints the
median and the worst of each.

  LUMORA_E2E_LIB=build/normal/tests/e2e/liblumora_e2e.so /usr/bin/python3 bench/projection/connect_bench.py
"""

import os
import statistics
import sys
import time

from bench_client import lc, started_client

ROUNDS = 20
ADDRESS = os.environ.get("LUMORA_BENCH_RECEIVER_ADDR", "127.0.0.6")
PASSWORD = "bench-1"


def main():
    times = []
    plays = []
    with started_client(ADDRESS, PASSWORD) as (lib, notes, _):
        for _ in range(ROUNDS):
            start = time.perf_counter()
            assert lib.LumoraConnect(4999, 1, lc.address_list(ADDRESS.encode()),
                                     PASSWORD.encode()) == lc.OK
            note = notes.get(timeout=20)
            times.append((time.perf_counter() - start) * 1000.0)
            assert note["id"] == lc.NOTIFY_CONNECTED, note
            start = time.perf_counter()
            assert lib.LumoraPlay() == lc.OK
            note = notes.get(timeout=20)
            plays.append((time.perf_counter() - start) * 1000.0)
            assert note["id"] == lc.NOTIFY_SHARE_STARTED, note
            assert lib.LumoraDisconnect() == lc.OK
            assert notes.get(timeout=10)["id"] == lc.NOTIFY_DISCONNECTED
    print(f"connect to notify 1 over {ROUNDS} rounds: median {statistics.median(times):.1f} ms, "
          f"worst {max(times):.1f} ms")
    print(f"LumoraPlay to sharing started over {ROUNDS} rounds: median "
          f"{statistics.median(plays):.1f} ms, worst {max(plays):.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
