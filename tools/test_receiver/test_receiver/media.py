"""The receiver's media side (UDP, port 2222): what a conference-room receiver does with the
client's RTP stream, written from the wire layout.

Every datagram from the client starts with a 2-byte multiplex key: byte 0 is 0, byte 1 holds,
from the most significant bit down, 5 bits of the session serial, 2 bits of stream type
(0 audio, 1 video, 2 mouse data) and the RTCP bit. Then an RTP packet: the 12-byte header
(version 2; the payload-type field carries the key slot), with the X bit a one-byte-header
extension (0xBE 0xDE, length 3 words: element id 1 with 11 data bytes: a copy of header byte 1,
two zero bytes, the send time in ms big-endian, four zero bytes), then the payload encrypted with
AES-256 under the key and IV the receiver issued, each payload on its own: CBC with PKCS#7
padding when the receiver's AES mode is 0, OFB when it is 1. The ciphertext starts behind the
extension, not at byte 12.

Audio chunks arrive as pieces of at most 1400 plaintext bytes with the marker on the last piece;
the receiver joins them. RTCP from the client (key with the RTCP bit) is parsed; a sender report
is answered with a receiver report, and a gap in the video sequence numbers with a generic NACK
(RTPFB format 1) behind the RTCP key. ARQ packets (84 bytes, kind byte 0 or 1 then "ARQ") carry
no multiplex key: the client's transport recognises them by that marker before it looks for a
key, so they are sent bare; `request_arq` asks for a run of video packets that way and `probe`
sends a round-trip probe, which the client echoes.

Runs on its own (python3 -m test_receiver.media ADDRESS KEY_HEX IV_HEX AES_MODE SERIAL) or inside
the receiver: `MediaSide(address, ...)`, `start()`, `stop()`; what arrived is in `streams`,
`audio_chunks`, `packets` and `events`, and `write(directory)` stores it as files.
"""

import ipaddress
import json
import os
import random
import select
import socket
import struct
import sys
import threading
import time

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

RTP_PORT = 2222
STREAM_AUDIO, STREAM_VIDEO, STREAM_MOUSE = 0, 1, 2
STREAM_NAMES = {STREAM_AUDIO: "audio", STREAM_VIDEO: "video", STREAM_MOUSE: "mouse"}
AES_MODE_CBC, AES_MODE_OFB = 0, 1  # the receiver's numbering (the session reply's AES-MODE)
ARQ_LEN = 84
MAX_DATAGRAM = 65535
RTCP_SR, RTCP_RR, RTCP_RTPFB = 200, 201, 205
BAD_KEPT = 1000  # a flood of junk keeps only the first complaints (and counts the rest)
AUDIO_PARTS_MAX = 64  # pieces without a marker beyond this are dropped, not joined
# RFC 3550 A.1's bounds of an ordinary step in the numbering; a step outside them is a jump.
# (This module is also loaded on its own, without its package, so it keeps its own copy.)
MAX_DROPOUT = 3000
MAX_MISORDER = 100
KEPT = 50000  # packets, payloads, chunks and events kept (a long share counts the rest)
# The kernel's receive time of each datagram (struct timespec, wall clock). On loopback the
# datagram reaches this socket within the sender's send call, so it is the time it left there.
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
_TIMESPEC = struct.Struct("@qq")


# The netem bed's network (tests/netem), as in tls_server: this file is also loaded on its own,
# outside the package, so it carries its own copy of the check.
BED_NETWORK = ipaddress.ip_network("198.18.0.0/24")


def check_address(address):
    """Only loopback addresses may be served, or the netem bed's 198.18.0.0/24."""
    ip = ipaddress.ip_address(address)
    if not ip.is_loopback and ip not in BED_NETWORK:
        raise ValueError("the media side serves loopback addresses only: %s" % address)


def multiplex_key(serial, stream, rtcp=0):
    return ((serial & 31) << 3) | ((stream & 3) << 1) | (rtcp & 1)


def parse_key(data):
    """(serial bits, stream type, rtcp bit) of a datagram's key, or None."""
    if len(data) < 2 or data[0] != 0:
        return None
    return data[1] >> 3, (data[1] >> 1) & 3, data[1] & 1


def parse_rtp(packet):
    """The RTP header fields, the extension's send time (or None) and the payload offset; None
    for a packet that is not version-2 RTP or is cut short."""
    if len(packet) < 12 or packet[0] >> 6 != 2:
        return None
    b0, b1, seq, ts, ssrc = struct.unpack("!BBHII", packet[:12])
    offset = 12 + 4 * (b0 & 0x0F)
    if len(packet) < offset:
        return None
    send_time = None
    ext = None
    if b0 & 0x10:
        if len(packet) < offset + 4:
            return None
        profile, words = struct.unpack("!HH", packet[offset:offset + 4])
        body = packet[offset + 4:offset + 4 + 4 * words]
        if len(body) != 4 * words:
            return None
        ext = {"profile": profile, "words": words, "body": body}
        if profile == 0xBEDE and len(body) >= 8 and body[0] == 0x1A:
            send_time = struct.unpack("!I", body[4:8])[0]
        offset += 4 + 4 * words
    return {"marker": bool(b1 & 0x80), "pt": b1 & 0x7F, "seq": seq, "ts": ts, "ssrc": ssrc,
            "x": bool(b0 & 0x10), "ext": ext, "send_time": send_time, "offset": offset,
            "second_byte": b1}


def decrypt(aes_mode, key, iv, data):
    """The plaintext of one payload (the receiver's AES mode: 0 CBC, 1 OFB); None when it does
    not decrypt (a CBC length that is not whole blocks or bad padding)."""
    if aes_mode == AES_MODE_CBC:
        if len(data) == 0 or len(data) % 16:
            return None
        dec = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
        padded = dec.update(data) + dec.finalize()
        unpad = padding.PKCS7(128).unpadder()
        try:
            return unpad.update(padded) + unpad.finalize()
        except ValueError:
            return None
    dec = Cipher(algorithms.AES(key), modes.OFB(iv)).decryptor()
    return dec.update(data) + dec.finalize()


def nack_packet(sender_ssrc, media_ssrc, entries):
    """An RTPFB generic NACK with (packet id, bitmask) entries."""
    fci = b"".join(struct.pack("!HH", pid, blp) for pid, blp in entries)
    length = 2 + len(entries)
    return struct.pack("!BBHII", 0x81, RTCP_RTPFB, length, sender_ssrc, media_ssrc) + fci


def receiver_report(own_ssrc, source_ssrc, highest, lost, last_sr):
    block = struct.pack("!IIIIII", source_ssrc, lost & 0xFFFFFF, highest, 0, last_sr, 0)
    return struct.pack("!BBHI", 0x81, RTCP_RR, 7, own_ssrc) + block


def arq_request(first_seq, mask):
    packet = bytearray(ARQ_LEN)
    packet[0] = 1
    packet[1:4] = b"ARQ"
    struct.pack_into("!H", packet, 4, ARQ_LEN)
    struct.pack_into("!I", packet, 32, first_seq & 0xFFFF)
    struct.pack_into("!I", packet, 36, mask)
    return bytes(packet)


def arq_probe(now_ms):
    packet = bytearray(ARQ_LEN)
    packet[1:4] = b"ARQ"
    struct.pack_into("!H", packet, 4, ARQ_LEN)
    struct.pack_into("!I", packet, 28, now_ms & 0xFFFFFFFF)
    return bytes(packet)


def resent_count(packets):
    """How many of the packets (records with "seq", in arrival order) arrived behind a later
    sequence number, modulo 2^16: on this path such a packet came again on a NACK."""
    resent, highest = 0, None
    for p in packets:
        if highest is not None and 0 < ((highest - p["seq"]) & 0xFFFF) < 0x8000:
            resent += 1
        elif highest is None or ((p["seq"] - highest) & 0xFFFF) < 0x8000:
            highest = p["seq"]
    return resent


class _Bounded(list):
    """A list that keeps its first `limit` entries and counts the ones it dropped."""

    def __init__(self, limit):
        super().__init__()
        self.limit = limit
        self.dropped = 0

    def append(self, item):
        if len(self) < self.limit:
            super().append(item)
        else:
            self.dropped += 1


class MediaSide:
    """One receiver's UDP media port. key/iv: the 32 and 16 bytes it issued; aes_mode: its AES
    mode (0 CBC, 1 OFB); serial: the session serial it issued."""

    OWN_SSRC = 0x52435652

    def __init__(self, address, key, iv, aes_mode, serial, port=RTP_PORT, nack=True,
                 drop_rate=0.0, drop_seed=1):
        """drop_rate: the share of the client's video RTP packets (first sends and resends alike)
        dropped at this receiver's input, as a lossy network would, drawn from drop_seed."""
        check_address(address)
        if not 0.0 <= drop_rate < 1.0:
            raise ValueError("drop rate %r outside [0, 1)" % drop_rate)
        self.drop_rate = drop_rate
        self.dropped_in = 0
        self._drop_random = random.Random(drop_seed)
        self.address = address
        self.key, self.iv, self.aes_mode, self.serial = key, iv, aes_mode, serial
        self.nack = nack
        # dicts: stream, seq, marker, pt, send_time, plain, cipher_len, key, arrival_ns (the
        # wall-clock ns of its arrival at this socket)
        self.packets = _Bounded(KEPT)
        self.streams = {name: _Bounded(KEPT) for name in STREAM_NAMES.values()}
        self.audio_chunks = _Bounded(KEPT)
        self.events = _Bounded(KEPT)
        self.rtcp = _Bounded(KEPT)
        self.arq_echoes = _Bounded(KEPT)
        self.bad = _Bounded(BAD_KEPT)
        self.peer = None
        self._audio_parts = []
        self._last_seq = {}
        self._bad_seq = {}  # stream -> the number that would confirm a jump (RFC 3550 A.1)
        self.resyncs = 0
        self._requested = set()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind((address, port))
        try:
            self._sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        except OSError:
            pass  # arrival times then come from the clock when the datagram is read
        self.port = self._sock.getsockname()[1]
        self._thread = None

    # ---- life -------------------------------------------------------------------------------
    def start(self):
        self._thread = threading.Thread(target=self._run, name="media-side", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=5)
        self._sock.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- requests the receiver makes -----------------------------------------------------
    def request_arq(self, first_seq, mask=1):
        self._send_bare(arq_request(first_seq, mask))

    def probe(self):
        self._send_bare(arq_probe(int(time.monotonic() * 1000)))

    def request_nack(self, media_ssrc, entries):
        self._send_keyed(multiplex_key(self.serial, STREAM_VIDEO, 1),
                         nack_packet(self.OWN_SSRC, media_ssrc, entries))

    # ---- results ----------------------------------------------------------------------------
    def wait_for(self, predicate, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self._lock:
                if predicate(self):
                    return True
            time.sleep(0.01)
        with self._lock:
            return predicate(self)

    def write(self, directory):
        """Stores what arrived: one file of decrypted payloads per stream (each payload behind a
        4-byte big-endian length), the joined audio chunks the same way, and a JSON summary."""
        os.makedirs(directory, exist_ok=True)
        with self._lock:
            for name, payloads in self.streams.items():
                with open(os.path.join(directory, "rtp_%s.bin" % name), "wb") as out:
                    for payload in payloads:
                        out.write(struct.pack("!I", len(payload)) + payload)
            with open(os.path.join(directory, "audio_chunks.bin"), "wb") as out:
                for chunk in self.audio_chunks:
                    out.write(struct.pack("!I", len(chunk)) + chunk)
            summary = [{k: v for k, v in p.items() if k != "plain"} for p in self.packets]
        with open(os.path.join(directory, "media_packets.json"), "w") as out:
            json.dump({"packets": summary, "events": self.events, "bad": list(self.bad),
                       "bad_dropped": self.bad.dropped}, out)

    # ---- the loop ---------------------------------------------------------------------------
    def _run(self):
        while not self._stop.is_set():
            ready, _, _ = select.select([self._sock], [], [], 0.05)
            if not ready:
                continue
            for _ in range(256):  # bounded batch, then the stop flag is looked at again
                try:
                    data, ancillary, _, peer = self._sock.recvmsg(
                        MAX_DATAGRAM, socket.CMSG_SPACE(_TIMESPEC.size), socket.MSG_DONTWAIT)
                except (BlockingIOError, OSError):
                    break
                arrival_ns = time.time_ns()
                for level, kind, value in ancillary:
                    if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and \
                            len(value) >= _TIMESPEC.size:
                        seconds, nanos = _TIMESPEC.unpack_from(value)
                        arrival_ns = seconds * 1000000000 + nanos
                with self._lock:
                    self.peer = peer
                    try:
                        self._datagram(data, arrival_ns)
                    except (struct.error, ValueError, IndexError) as exc:
                        self.bad.append("unreadable datagram: %s" % exc)

    def _send_bare(self, data):
        if self.peer is not None:
            self._sock.sendto(data, self.peer)

    def _send_keyed(self, key, data):
        if self.peer is not None:
            self._sock.sendto(struct.pack("!H", key) + data, self.peer)

    def _datagram(self, data, arrival_ns=0):
        if len(data) >= 4 and data[0] in (0, 1) and data[1:4] == b"ARQ":
            self._arq(data)
            return
        key = parse_key(data)
        if key is None:
            self.bad.append("no multiplex key")
            return
        serial, stream, rtcp = key
        if serial != self.serial & 31:
            self.bad.append("key of serial %d" % serial)
            return
        if rtcp:
            self._rtcp(data[2:])
            return
        head = parse_rtp(data[2:])
        if head is None or stream not in STREAM_NAMES:
            self.bad.append("not an RTP packet")
            return
        if stream == STREAM_VIDEO and self.drop_rate > 0.0 and \
                self._drop_random.random() < self.drop_rate:
            self.dropped_in += 1
            return
        cipher = data[2 + head["offset"]:]
        plain = decrypt(self.aes_mode, self.key, self.iv, cipher)
        if plain is None:
            self.bad.append("payload does not decrypt (seq %d)" % head["seq"])
            return
        name = STREAM_NAMES[stream]
        record = {"stream": name, "seq": head["seq"], "ts": head["ts"], "marker": head["marker"],
                  "pt": head["pt"],
                  "x": head["x"], "send_time": head["send_time"], "ssrc": head["ssrc"],
                  "cipher_len": len(cipher), "key": (data[0] << 8) | data[1], "plain": plain,
                  "arrival_ns": arrival_ns}
        if head["ext"] is not None and head["ext"]["body"][1:2] != bytes([head["second_byte"]]):
            self.bad.append("extension does not copy the header's second byte")
        self.packets.append(record)
        self.streams[name].append(plain)
        self._gap(stream, head)
        if stream == STREAM_AUDIO:
            if len(self._audio_parts) >= AUDIO_PARTS_MAX:
                self.bad.append("audio chunk of more than %d pieces" % AUDIO_PARTS_MAX)
                self._audio_parts = []
            self._audio_parts.append(plain)
            if head["marker"]:
                self.audio_chunks.append(b"".join(self._audio_parts))
                self._audio_parts = []

    def _gap(self, stream, head):
        seq = head["seq"]
        last = self._last_seq.get(stream)
        if last is not None and MAX_DROPOUT <= ((seq - last) & 0xFFFF) <= 0x10000 - MAX_MISORDER:
            # RFC 3550 A.1: a second packet right behind the one after the jump is a restart.
            if self._bad_seq.get(stream) != seq:
                self._bad_seq[stream] = (seq + 1) & 0xFFFF
                return
            self._bad_seq.pop(stream, None)
            self.resyncs += 1
            self._last_seq[stream] = seq
            return
        self._last_seq[stream] = seq if last is None or ((seq - last) & 0xFFFF) < 0x8000 else last
        if stream != STREAM_VIDEO or not self.nack or last is None:
            return
        missing = (seq - last - 1) & 0xFFFF
        if 0 < missing <= 16 and last not in self._requested:
            first = (last + 1) & 0xFFFF
            mask = (1 << (missing - 1)) - 1
            self._requested.add(last)
            self.events.append(("nack", first, missing))
            self._send_keyed(multiplex_key(self.serial, STREAM_VIDEO, 1),
                             nack_packet(self.OWN_SSRC, head["ssrc"], [(first, mask)]))

    def _rtcp(self, data):
        offset = 0
        while offset + 8 <= len(data):
            b0, pt, words = struct.unpack("!BBH", data[offset:offset + 4])
            size = 4 * (words + 1)
            if b0 >> 6 != 2 or offset + size > len(data):
                self.bad.append("malformed RTCP")
                return
            ssrc = struct.unpack("!I", data[offset + 4:offset + 8])[0]
            self.rtcp.append((pt, ssrc))
            if pt == RTCP_SR and size >= 28:
                ntp_mid = struct.unpack("!I", data[offset + 10:offset + 14])[0]
                last = self._last_seq.get(STREAM_VIDEO, 0)
                self._send_keyed(multiplex_key(self.serial, STREAM_VIDEO, 1),
                                 receiver_report(self.OWN_SSRC, ssrc, last, 0, ntp_mid))
            offset += size

    def _arq(self, data):
        if len(data) != ARQ_LEN:
            self.bad.append("ARQ of %d bytes" % len(data))
            return
        kind = data[0]
        state = struct.unpack("!I", data[24:28])[0]
        if kind == 0 and state == 1:
            self.arq_echoes.append(struct.unpack("!I", data[28:32])[0])
        elif kind == 0 and state == 0:
            echo = bytearray(data)
            struct.pack_into("!I", echo, 24, 1)
            self._send_bare(bytes(echo))
        self.events.append(("arq", kind, state))


def main(argv):
    if len(argv) < 6:
        print("usage: python3 -m test_receiver.media ADDRESS KEY_HEX IV_HEX AES_MODE SERIAL "
              "[SECONDS] [DIRECTORY]", file=sys.stderr)
        return 2
    address, key, iv = argv[1], bytes.fromhex(argv[2]), bytes.fromhex(argv[3])
    seconds = float(argv[6]) if len(argv) > 6 else 10.0
    with MediaSide(address, key, iv, int(argv[4]), int(argv[5])) as side:
        time.sleep(min(seconds, 3600.0))
    if len(argv) > 7:
        side.write(argv[7])
    print(json.dumps({name: len(p) for name, p in side.streams.items()}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
