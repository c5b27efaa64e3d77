"""UDP round-trip probes across the bed: `probe.py echo ADDRESS COUNT` answers COUNT datagrams on
ADDRESS (or gives up after 30 s); `probe.py ping ADDRESS COUNT` sends COUNT probes 50 ms apart
and prints the round trips of the answered ones (ms) as a JSON list."""

import json
import socket
import sys
import time

PORT = 7007  # any free port in the receiver's namespace; the bed's loss rules leave it alone


def echo(address, count):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((address, PORT))
        sock.settimeout(30)
        print("ready", flush=True)
        for _ in range(count):
            try:
                data, peer = sock.recvfrom(64)
            except socket.timeout:
                return
            sock.sendto(data, peer)


def ping(address, count):
    rtts = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.settimeout(1.0)
        for index in range(count):
            sent = time.monotonic_ns()
            sock.sendto(index.to_bytes(4, "big"), (address, PORT))
            try:
                while True:
                    data, _ = sock.recvfrom(64)
                    if int.from_bytes(data[:4], "big") == index:
                        rtts.append((time.monotonic_ns() - sent) / 1e6)
                        break
            except socket.timeout:
                pass
            time.sleep(0.05)
    print(json.dumps(rtts))


if __name__ == "__main__":
    mode, address, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    echo(address, count) if mode == "echo" else ping(address, count)
