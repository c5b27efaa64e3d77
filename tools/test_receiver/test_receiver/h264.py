"""H.264 over RTP as a receiver reads it (RFC 6184, non-interleaved mode), written from the RFC:
single NAL unit packets (types 1-23), aggregation packets STAP-A (24) and fragmentation units
FU-A (28). Interleaved-mode packets (STAP-B 25, MTAP16 26, MTAP24 27, FU-B 29) are counted and
dropped.

`Depacketiser` takes RTP packets in any order, with repeats (retransmissions), and builds one
access unit per RTP time stamp. An access unit is complete when its packets run without a gap from
the one after the previous unit's last packet to the packet that carries the marker bit, and every
fragmented NAL unit in it has its start and end. Only complete units go into the Annex B stream,
in time-stamp order; an incomplete one is counted as lost.
"""

import struct

NAL_STAP_A, NAL_STAP_B, NAL_MTAP16, NAL_MTAP24, NAL_FU_A, NAL_FU_B = 24, 25, 26, 27, 28, 29
START_CODE = b"\x00\x00\x00\x01"
# Packets kept per stream before the oldest undecided units are given up (a bounded receiver).
MAX_PENDING_PACKETS = 20000
# RFC 3550 A.1: a sequence number further than this ahead of (or MAX_MISORDER behind) the newest
# is a jump; two in a row from the new place mean the sender restarted its numbering.
MAX_DROPOUT = 3000
MAX_MISORDER = 100


def is_jump(seq, highest):
    """Whether seq is a jump away from highest (16-bit numbers) in RFC 3550 A.1's sense."""
    delta = (seq - highest) & 0xFFFF
    return MAX_DROPOUT <= delta <= 0x10000 - MAX_MISORDER


class PayloadError(ValueError):
    """A payload that does not follow the RFC's layout."""


def nal_units(payload):
    """The NAL units one RTP payload carries, as (nal bytes or fragment, kind) pairs: kind is
    "whole" for a complete NAL unit, or ("fu", start, end) for a FU-A fragment whose bytes are the
    fragment with the reconstructed NAL header in front when start is set."""
    if len(payload) < 1:
        raise PayloadError("empty payload")
    header = payload[0]
    if header & 0x80:
        raise PayloadError("forbidden bit set")
    kind = header & 0x1F
    if 1 <= kind <= 23:
        return [(bytes(payload), "whole")]
    if kind == NAL_STAP_A:
        units, offset = [], 1
        while offset < len(payload):
            if offset + 2 > len(payload):
                raise PayloadError("STAP-A size field cut short")
            (size,) = struct.unpack_from("!H", payload, offset)
            offset += 2
            if size == 0 or offset + size > len(payload):
                raise PayloadError("STAP-A unit of %d bytes does not fit" % size)
            units.append((bytes(payload[offset:offset + size]), "whole"))
            offset += size
        if not units:
            raise PayloadError("STAP-A without units")
        return units
    if kind == NAL_FU_A:
        if len(payload) < 3:
            raise PayloadError("FU-A without a fragment")
        fu = payload[1]
        start, end = bool(fu & 0x80), bool(fu & 0x40)
        if start and end:
            raise PayloadError("FU-A with both start and end")
        if fu & 0x20:
            raise PayloadError("FU-A reserved bit set")
        body = bytes(payload[2:])
        if start:
            body = bytes([(header & 0xE0) | (fu & 0x1F)]) + body
        return [(body, ("fu", start, end))]
    if kind in (NAL_STAP_B, NAL_MTAP16, NAL_MTAP24, NAL_FU_B):
        raise PayloadError("interleaved-mode packet type %d" % kind)
    raise PayloadError("NAL unit type %d" % kind)


def assemble(payloads):
    """The NAL units of one access unit from its payloads in sequence order; None when a
    fragmented unit is missing its start or end or a payload is malformed."""
    units, fragment = [], None
    for payload in payloads:
        try:
            parts = nal_units(payload)
        except PayloadError:
            return None
        for body, kind in parts:
            if kind == "whole":
                if fragment is not None:
                    return None  # a fragmented unit never ended
                units.append(body)
                continue
            _, start, end = kind
            if start:
                if fragment is not None:
                    return None
                fragment = bytearray(body)
            else:
                if fragment is None:
                    return None  # a fragment without its start
                fragment += body
            if end:
                units.append(bytes(fragment))
                fragment = None
    if fragment is not None:
        return None
    return units


class Depacketiser:
    """Access units from the RTP packets of one stream.

    feed(seq, ts, marker, payload, arrival_ns) for each packet as it arrives, poll(now_ns) now and
    then, flush() at the end. `units` then holds the complete access units in order, as dicts (ts,
    nals, first_seq, last_seq, arrival_ns of the packet that completed it), and `lost` the time
    stamps of the units given up. A unit that cannot be completed yet is waited for (its packets
    may still be resent) until `hold_ns` has passed since it was first found wanting. When a
    whole unit is lost, the unit behind it is given up too: its first packet cannot be told from
    a packet of the lost one.

    A jump in the numbering (RFC 3550 A.1) is taken for a restart once a second packet follows
    the first without a gap: what was pending is finished (or given up) and the stream goes on
    from the new place; the first packet after the jump is kept, not dropped. `resyncs` counts
    them."""

    def __init__(self, hold_ns=500_000_000):
        self.hold_ns = hold_ns
        self.units = []
        self.lost = []
        self.repeats = 0
        self.late = 0
        self.malformed = 0
        self._packets = {}  # extended sequence number -> (ts, marker, payload, arrival_ns)
        self._highest = None  # extended sequence number of the newest packet
        self._next = None  # extended sequence number the next access unit starts at
        self._stalled_since = None  # arrival time when the unit at _next was first found wanting
        self._loss_pending = False  # a unit was given up since the last one emitted
        self.resyncs = 0
        self._jumped = None  # (seq, ts, marker, payload, arrival_ns) of a packet after a jump

    def _extend(self, seq):
        if self._highest is None:
            return seq
        base = self._highest & ~0xFFFF
        candidates = (base - 0x10000 + seq, base + seq, base + 0x10000 + seq)
        return min(candidates, key=lambda c: abs(c - self._highest))

    def feed(self, seq, ts, marker, payload, arrival_ns=0):
        seq &= 0xFFFF
        if self._highest is not None and is_jump(seq, self._highest & 0xFFFF):
            held = self._jumped
            if held is None or seq != (held[0] + 1) & 0xFFFF:
                self._jumped = (seq, ts, marker, payload, arrival_ns)  # wait for a second one
                return
            self._jumped = None
            self.resyncs += 1
            self.flush()
            self._highest = self._next = None
            self._stalled_since = None
            self._feed(*held)
        elif self._jumped is not None:
            self._jumped = None  # a stray packet, as A.1 drops it
        self._feed(seq, ts, marker, payload, arrival_ns)

    def _feed(self, seq, ts, marker, payload, arrival_ns):
        ext = self._extend(seq & 0xFFFF)
        if self._next is not None and ext < self._next:
            if self.units or self.lost:
                self.late += 1
                return
            self._next = ext  # nothing decided yet: an earlier packet arrived second
        if ext in self._packets:
            self.repeats += 1
            return
        self._packets[ext] = (ts & 0xFFFFFFFF, bool(marker), bytes(payload), arrival_ns)
        if self._highest is None or ext > self._highest:
            self._highest = ext
        if self._next is None:
            self._next = ext
        self.poll(arrival_ns)
        while len(self._packets) > MAX_PENDING_PACKETS:
            self._give_up_next()

    def poll(self, now_ns):
        """Emits what is complete; gives up the unit at the head once it has waited too long."""
        while self._packets:
            run = self._complete_run()
            if run is not None:
                self._emit(run)
                self._stalled_since = None
                continue
            if self._stalled_since is None:
                self._stalled_since = now_ns
            if now_ns - self._stalled_since < self.hold_ns:
                return
            self._give_up_next()
            self._stalled_since = now_ns

    def flush(self):
        while self._packets:
            run = self._complete_run()
            if run is not None:
                self._emit(run)
            else:
                self._give_up_next()

    def _complete_run(self):
        """The sequence numbers of the unit at the head when it is complete, else None."""
        ext = self._next
        if ext not in self._packets:
            return None
        ts = self._packets[ext][0]
        run = []
        while ext in self._packets and self._packets[ext][0] == ts:
            run.append(ext)
            if self._packets[ext][1]:
                return run
            ext += 1
        # No marker: complete only when the next unit's first packet follows without a gap.
        if ext in self._packets:
            return run
        return None

    def _emit(self, run):
        ts = self._packets[run[0]][0]
        nals = assemble([self._packets[s][2] for s in run])
        arrival = max(self._packets[s][3] for s in run)
        for s in run:
            del self._packets[s]
        self._next = run[-1] + 1
        if nals is None:
            self.malformed += 1
            self.lost.append(ts)
            self._loss_pending = True
            return
        self.units.append({"ts": ts, "nals": nals, "first_seq": run[0] & 0xFFFF,
                           "last_seq": run[-1] & 0xFFFF, "arrival_ns": arrival,
                           "after_loss": self._loss_pending,
                           "idr": any(n[0] & 0x1F == 5 for n in nals)})
        self._loss_pending = False

    def _give_up_next(self):
        """Drops the unit at the head: every packet of the time stamp of the first packet present
        from the head on. The next unit starts behind the last of them."""
        if not self._packets:
            return
        first = min(self._packets)
        ts = self._packets[first][0]
        drop = [s for s, p in self._packets.items() if p[0] == ts]
        for s in drop:
            del self._packets[s]
        self.lost.append(ts)
        self._loss_pending = True
        # Whatever is missing between here and the next packet present may have begun the next
        # unit: that unit is only taken once its own start is there.
        self._next = max(drop) + 1

    def decodable_units(self):
        """The complete units a decoder can take: after a lost unit, nothing until the next one
        with an IDR slice (what follows a loss refers to the lost picture)."""
        out, broken = [], False
        for unit in self.units:
            broken = (broken or unit["after_loss"]) and not unit["idr"]
            if not broken:
                out.append(unit)
        return out

    def annexb(self, decodable=False):
        """The complete access units (or only the decodable ones) as one Annex B byte stream."""
        units = self.decodable_units() if decodable else self.units
        return b"".join(START_CODE + nal for unit in units for nal in unit["nals"])


def packetise(nals, mtu=1200):
    """A test producer's payloads for one access unit: NAL units up to `mtu` bytes alone (small
    neighbours joined into STAP-A), larger ones cut into FU-A fragments. Written from the RFC for
    the receiver's own tests."""
    payloads, pending = [], []

    def flush():
        if len(pending) == 1:
            payloads.append(pending[0])
        elif pending:
            payloads.append(bytes([0x18 | (max(n[0] & 0x60 for n in pending))]) +
                            b"".join(struct.pack("!H", len(n)) + n for n in pending))
        pending.clear()

    for nal in nals:
        if len(nal) > mtu:
            flush()
            header, body = nal[0], nal[1:]
            step = mtu - 2
            for offset in range(0, len(body), step):
                start = offset == 0
                end = offset + step >= len(body)
                fu = (0x80 if start else 0) | (0x40 if end else 0) | (header & 0x1F)
                payloads.append(bytes([(header & 0xE0) | NAL_FU_A, fu]) + body[offset:offset + step])
            continue
        if pending and 1 + sum(2 + len(n) for n in pending) + 2 + len(nal) > mtu:
            flush()
        pending.append(nal)
    flush()
    return payloads
