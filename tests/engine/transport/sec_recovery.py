#!/usr/bin/python3
"""Independent recovery decoder for SEC check packets (Reed-Solomon and STND).

Written from the packet formats alone: RTP packets whose payload is an H.264 SEI NAL unit
(0x06, payload type 0xAC for Reed-Solomon or 0xAA for STND) carry, after emulation prevention is
undone, the SEI size, P parity bytes, a 4-byte group word (least significant byte first), the
16-bit length parity (most significant byte first), the media packet count n and the 0x80 stop
byte. Check packets follow their group's n media packets with consecutive sequence numbers, in
index order.

Reed-Solomon: the code word of every byte column (media packets in sending order as the highest
powers, then the r parity symbols) vanishes at alpha^1 .. alpha^r in GF(2^8) with x^8+x^4+x^3+x^2+1.
Payloads, their lengths (as 4 little-endian bytes) and marker bits (one byte) are coded alike.
STND: check j is the XOR of the media packets its matrix row covers (payloads zero-padded, lengths
and marker bits XOR-ed too).

Modes:
  verify FILE      drop packets (single, random, bursts, worst case) and require every packet the
                   code can recover to come back byte-exact (whole RTP packet), and every group
                   within the code's strength to be recovered.
  simulate FILE    frame completeness with and without protection under random and burst loss.
  stream FILE H264 an encoded stream (FILE as sent, H264 the encoder's own byte stream): the sent
                   media, depacketised (single NAL units and FU-A), must decode with ffmpeg to
                   the same frames as H264; under loss, the frames rebuilt from received and
                   recovered packets must decode to the same frames up to the first frame the
                   code could not repair.
"""
import random
import struct
import sys

# ---- GF(2^8) -------------------------------------------------------------------------------
EXP = [0] * 512
LOG = [-1] * 256
_v = 1
for _i in range(512):
    EXP[_i] = _v
    if _i < 255:
        LOG[_v] = _i
    _v <<= 1
    if _v & 0x100:
        _v ^= 0x11D


def gf_mul(a, b):
    if a == 0 or b == 0:
        return 0
    return EXP[LOG[a] + LOG[b]]


def gf_inv(a):
    return EXP[255 - LOG[a]]


def gf_pow_alpha(e):
    return EXP[e % 255]


MUL_TABLES = [bytes(gf_mul(a, b) for b in range(256)) for a in range(256)]


def scale(data, a):
    """data (bytes) times the field constant a, byte by byte."""
    if a == 0:
        return bytes(len(data))
    if a == 1:
        return data
    return data.translate(MUL_TABLES[a])


def xor_bytes(a, b):
    n = max(len(a), len(b))
    x = int.from_bytes(a.ljust(n, b"\0"), "big") ^ int.from_bytes(b.ljust(n, b"\0"), "big")
    return x.to_bytes(n, "big")


# ---- STND matrices: rows over the media packets 0..k-1 of a group ------------------------
STND = [
    (5, ["11110", "11101", "11011", "10111", "01111"]),
    (7, ["1101001", "1111010", "1011100", "1110111", "1001111", "0111101", "0101110"]),
    (8, ["10011101", "11110101", "01110011", "01001111"]),
    (9, ["110100111", "010101100", "001111101", "100110010", "011011111", "101100100"]),
    (10, ["0110011111", "1010110011", "0111100101", "1111111010"]),
    (11, ["11101100101", "10111010011", "01011001111", "00100111111"]),
    (12, ["011011101001", "001110011011", "111110100111", "101001111111", "010111111111",
          "101010101010"]),
    (15, ["111110101110011", "001010111010101", "101101111010010", "010011111001110",
          "010100100111111"]),
    (18, ["100100110011110101", "011001110101010011", "010101101011001111",
          "101111100100111111", "010010011111111111", "101010101001010110"]),
    (19, ["1010100111001001001", "1111101101011011011", "0110011100111000111",
          "0001111100000111111", "0000000011111111111"]),
    (24, ["110101110010010101000111", "101111001110001011001100", "010111100101011000111101",
          "001100111111111000010010", "001100100100100111111111", "110010111101100110100100",
          "101011110110111100101101"]),
    (26, ["11010111001100101011000111", "10111100111100010111001100",
          "01011110010010110010111101", "00110011111111110010010010",
          "00110010011001001101111111", "11001011111011001110100100"]),
]


# ---- packets ---------------------------------------------------------------------------------
def read_stream(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"SECG":
        raise ValueError("not a packet file")
    pos, packets = 4, []
    while pos < len(data):
        frame, length = struct.unpack_from(">IH", data, pos)
        pos += 6
        packets.append((frame, data[pos:pos + length]))
        pos += length
    return packets


def rtp_seq(pkt):
    return struct.unpack_from(">H", pkt, 2)[0]


def rtp_payload(pkt):
    cc = pkt[0] & 0x0F
    return pkt[12 + 4 * cc:]


def unescape(ebsp):
    out, zeros = bytearray(), 0
    for b in ebsp:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def parse_check(pkt):
    """The check packet's fields, or None for a media packet."""
    payload = rtp_payload(pkt)
    if len(payload) < 2 or payload[0] != 0x06 or payload[1] not in (0xAC, 0xAA):
        return None
    rbsp = unescape(payload)
    pos, size = 2, 0
    while True:
        b = rbsp[pos]
        pos += 1
        size += b
        if b != 0xFF:
            break
    p = size - 7
    if len(rbsp) != pos + size + 1 or rbsp[-1] != 0x80:
        raise ValueError("bad check packet size")
    parity = rbsp[pos:pos + p]
    word = struct.unpack_from("<I", rbsp, pos + p)[0]
    length_parity = struct.unpack_from(">H", rbsp, pos + p + 4)[0]
    count = rbsp[pos + p + 6]
    c = {"rs": payload[1] == 0xAC, "seq": rtp_seq(pkt), "header": pkt[:12], "parity": parity,
         "length_parity": length_parity, "n": count}
    if c["rs"]:
        c["marker_parity"] = word & 0xFF
        c["e"] = (word >> 8) & 0xF
        c["r"] = (word >> 12) & 0xF
        c["index"] = (word >> 16) & 0xFF
        c["counter"] = word >> 28
    else:
        c["counter"] = word & 0xF
        c["last_marker"] = (word >> 8) & 1
        c["matrix"] = (word >> 4) & 0xF
        c["marker_parity"] = (word >> 9) & 1
        c["index"] = (word >> 11) & 0xF
        mask_swapped = word >> 16
        c["mask"] = ((mask_swapped & 0xFF) << 8) | (mask_swapped >> 8)
    c["first_media"] = (c["seq"] - c["index"] - c["n"]) & 0xFFFF
    return c


def groups_of(packets):
    """{(first media seq, rs): {"n":, "checks": {index: check}, ...}} from all sent packets."""
    groups = {}
    for _, pkt in packets:
        c = parse_check(pkt)
        if c is None:
            continue
        g = groups.setdefault((c["first_media"], c["rs"]), {"n": c["n"], "rs": c["rs"], "checks": {}})
        g["checks"][c["index"]] = c
    return groups


def media_symbol(pkt, plen, marker=None):
    """What the code protects of a media packet: payload padded to plen, 16-bit length as two
    little-endian bytes, marker bit as one byte (marker overrides the packet's own bit)."""
    payload = rtp_payload(pkt)
    if marker is None:
        marker = (pkt[1] >> 7) & 1
    return payload.ljust(plen, b"\0") + struct.pack("<H", len(payload)) + bytes([marker])


def check_symbol(c, plen):
    lp = c["length_parity"]
    return c["parity"].ljust(plen, b"\0") + bytes([lp & 0xFF, lp >> 8, c["marker_parity"]])


def rebuild(symbol, plen, template, seq):
    """A whole RTP packet from a recovered symbol and the header of a check packet (same stream,
    same frame: only sequence number and marker differ)."""
    length = symbol[plen] | (symbol[plen + 1] << 8)
    marker = symbol[plen + 2] & 1
    header = bytearray(template)
    header[1] = (header[1] & 0x7F) | (marker << 7)
    header[2:4] = struct.pack(">H", seq)
    return bytes(header) + symbol[:length]


def solve_gf256(rows, rhs):
    """Solves rows x = rhs (square, coefficients in GF(2^8), right sides byte strings)."""
    n = len(rows)
    a = [list(r) for r in rows]
    b = list(rhs)
    for col in range(n):
        piv = next((i for i in range(col, n) if a[i][col] != 0), None)
        if piv is None:
            return None
        a[col], a[piv] = a[piv], a[col]
        b[col], b[piv] = b[piv], b[col]
        inv = gf_inv(a[col][col])
        a[col] = [gf_mul(v, inv) for v in a[col]]
        b[col] = scale(b[col], inv)
        for i in range(n):
            if i != col and a[i][col] != 0:
                f = a[i][col]
                a[i] = [v ^ gf_mul(f, w) for v, w in zip(a[i], a[col])]
                b[i] = xor_bytes(b[i], scale(b[col], f))
    return b


def recover_rs(group, received_media, received_checks):
    """received_media: {position: packet}. Returns {position: packet} of recovered media."""
    n = group["n"]
    any_check = next(iter(received_checks.values()))
    r = any_check["r"]
    plen = len(any_check["parity"])
    big_n = n + r
    lost = [p for p in range(n) if p not in received_media]
    if not lost:
        return {}
    unknown = [(big_n - 1 - p) for p in lost] + [(r - 1 - i) for i in range(r)
                                                 if i not in received_checks]
    if len(unknown) > r:
        return {}
    known = [(big_n - 1 - p, media_symbol(pkt, plen)) for p, pkt in received_media.items()]
    known += [(r - 1 - i, check_symbol(c, plen)) for i, c in received_checks.items()]
    rows, rhs = [], []
    for k in range(1, len(unknown) + 1):
        rows.append([gf_pow_alpha(k * pos) for pos in unknown])
        acc = bytes(plen + 3)
        for pos, sym in known:
            acc = xor_bytes(acc, scale(sym, gf_pow_alpha(k * pos)))
        rhs.append(acc)
    sol = solve_gf256(rows, rhs)
    if sol is None:
        return {}
    template = any_check["header"]
    first = any_check["first_media"]
    return {p: rebuild(sol[i], plen, template, (first + p) & 0xFFFF) for i, p in enumerate(lost)}


def recover_stnd(group, received_media, received_checks):
    n = group["n"]
    any_check = next(iter(received_checks.values()))
    k, rows = STND[any_check["matrix"]]
    plen = max(len(c["parity"]) for c in received_checks.values())
    lost = [p for p in range(n) if p not in received_media]
    if not lost:
        return {}
    # The code covered the last packet's marker before it moved to the last check packet.
    last_marker = any_check["last_marker"]
    col = {p: i for i, p in enumerate(lost)}
    eqs = []
    for j, c in received_checks.items():
        rhs = int.from_bytes(check_symbol(c, plen), "big")
        bits = 0
        for p in range(min(n, k)):
            if rows[j][p] != "1":
                continue
            if p in col:
                bits |= 1 << col[p]
            else:
                marker = last_marker if p == n - 1 else None
                rhs ^= int.from_bytes(media_symbol(received_media[p], plen, marker), "big")
        if bits:
            eqs.append([bits, rhs])
    # Gauss-Jordan elimination over GF(2).
    pivots = {}
    for c in range(len(lost)):
        piv = next((e for e in eqs if e[0] >> c & 1 and id(e) not in pivots.values()), None)
        if piv is None:
            continue
        for e in eqs:
            if e is not piv and e[0] >> c & 1:
                e[0] ^= piv[0]
                e[1] ^= piv[1]
        pivots[c] = id(piv)
    out = {}
    template = any_check["header"]
    first = any_check["first_media"]
    for e in eqs:
        if e[0] and e[0] & (e[0] - 1) == 0:
            p = lost[e[0].bit_length() - 1]
            sym = bytearray(e[1].to_bytes(plen + 3, "big"))
            if p == n - 1:
                sym[plen + 2] = 0  # sent without its marker
            out[p] = rebuild(bytes(sym), plen, template, (first + p) & 0xFFFF)
    return out


def recover(group, received_media, received_checks):
    if not received_checks:
        return {}
    if group["rs"]:
        return recover_rs(group, received_media, received_checks)
    return recover_stnd(group, received_media, received_checks)


# ---- verification ------------------------------------------------------------------------
def split_group(packets, key, group):
    first = key[0]
    by_seq = {rtp_seq(pkt): pkt for _, pkt in packets}
    media = {p: by_seq[(first + p) & 0xFFFF] for p in range(group["n"])}
    return media


def stnd_recoverable_alone(group, p):
    """A single lost packet p is recoverable when a sent row covers it."""
    c = next(iter(group["checks"].values()))
    k, rows = STND[c["matrix"]]
    return p < k and any(rows[j][p] == "1" for j in group["checks"])


def same_packet(got, want, group, p, frames):
    """A recovered packet against the one sent. The code does not cover the RTP header: a group
    that spans frames rebuilds the time stamp from its check packets' frame, which is all a
    receiver can do (so bytes 4-7 are compared only within that frame), and in STND the marker
    of the group's last packet may have been moved to the last check packet."""
    check_seq = next(iter(group["checks"].values()))["seq"]
    mask = bytearray(b"\xff" * len(want))
    if frames[rtp_seq(want)] != frames[check_seq]:
        mask[4:8] = b"\0\0\0\0"
    if not group["rs"] and p == group["n"] - 1:
        mask[1] = 0x7F
    if len(got) != len(want):
        return False
    return all((a & m) == (b & m) for a, b, m in zip(got, want, mask))


def verify(path):
    packets = read_stream(path)
    frames = {rtp_seq(pkt): f for f, pkt in packets}
    groups = groups_of(packets)
    if not groups:
        print("no check packets found")
        return 1
    rng = random.Random(2024)
    failures, recovered_total, trials = 0, 0, 0
    for key, group in sorted(groups.items()):
        media = split_group(packets, key, group)
        n = group["n"]
        checks = group["checks"]
        patterns = []
        for p in range(n):
            patterns.append(({p}, set()))
        for _ in range(6):
            patterns.append(({p for p in range(n) if rng.random() < 0.1},
                             {i for i in checks if rng.random() < 0.1}))
        for start in range(0, n + len(checks), 3):  # 3-packet bursts over media and checks
            span = set(range(start, start + 3))
            patterns.append(({p for p in span if p < n},
                             {i for i in checks if n + sorted(checks).index(i) in span}))
        if group["rs"]:  # the worst case the code must still repair: as many media as checks
            lost = set(rng.sample(range(n), min(n, len(checks))))
            patterns.append((lost, set()))
        for lost_media, lost_checks in patterns:
            if not lost_media:
                continue
            trials += 1
            got = {p: pkt for p, pkt in media.items() if p not in lost_media}
            recv = {i: c for i, c in checks.items() if i not in lost_checks}
            out = recover(group, got, recv)
            for p, pkt in out.items():
                if p not in lost_media or not same_packet(pkt, media[p], group, p, frames):
                    failures += 1
                    print(f"group {key}: packet {p} recovered wrong")
            recovered_total += len(out)
            if group["rs"]:
                must = len(lost_media) <= len(recv)
                if must and set(out) != lost_media:
                    failures += 1
                    print(f"group {key}: {sorted(lost_media)} lost with {len(recv)} checks: "
                          f"only {sorted(out)} recovered")
            elif len(lost_media) == 1 and not lost_checks:
                p = next(iter(lost_media))
                if stnd_recoverable_alone(group, p) and p not in out:
                    failures += 1
                    print(f"group {key}: single loss {p} not recovered")
    kind = "Reed-Solomon" if next(iter(groups.values()))["rs"] else "STND"
    print(f"{kind}: {len(groups)} groups, {trials} loss patterns, {recovered_total} packets "
          f"recovered, {failures} failures")
    return 1 if failures else 0


# ---- frame completeness ------------------------------------------------------------------
def lose(count, model, rng):
    """Indices lost among count packets sent in a row."""
    lost = set()
    if model[0] == "random":
        lost = {i for i in range(count) if rng.random() < model[1]}
    else:  # bursts of model[1] packets, one starting every model[2] packets on average
        i = 0
        while i < count:
            if rng.random() < 1.0 / model[2]:
                lost.update(range(i, min(count, i + model[1])))
                i += model[1]
            else:
                i += 1
    return lost


def simulate(path):
    packets = read_stream(path)
    groups = groups_of(packets)
    frames = sorted({f for f, _ in packets})
    media_only = [(f, pkt) for f, pkt in packets if parse_check(pkt) is None]
    models = [("random 5 %", ("random", 0.05)), ("random 10 %", ("random", 0.10)),
              ("3-packet bursts", ("burst", 3, 60))]
    for name, model in models:
        rng = random.Random(7)
        lost_plain = lose(len(media_only), model, rng)
        bad = {media_only[i][0] for i in lost_plain}
        plain = 1.0 - len(bad) / len(frames)
        rng = random.Random(7)
        lost_idx = lose(len(packets), model, rng)
        lost_seq = {rtp_seq(packets[i][1]) for i in lost_idx}
        complete = set(frames)
        frame_of = {rtp_seq(pkt): f for f, pkt in packets}
        for i in lost_idx:
            if parse_check(packets[i][1]) is None:
                complete.discard(packets[i][0])
        for key, group in groups.items():
            first, n = key[0], group["n"]
            seqs = [(first + p) & 0xFFFF for p in range(n)]
            lost = [p for p, s in enumerate(seqs) if s in lost_seq]
            if not lost:
                continue
            by_seq = {rtp_seq(pkt): pkt for _, pkt in packets}
            got = {p: by_seq[s] for p, s in enumerate(seqs) if s not in lost_seq}
            recv = {i: c for i, c in group["checks"].items() if c["seq"] not in lost_seq}
            out = recover(group, got, recv)
            if set(out) == set(lost) and all(out[p] == by_seq[seqs[p]] for p in lost):
                complete.add(frame_of[seqs[0]])
        kind = "Reed-Solomon" if next(iter(groups.values()))["rs"] else "STND"
        print(f"{kind} {name}: frames complete {100 * plain:.1f} % unprotected, "
              f"{100 * len(complete) / len(frames):.1f} % protected "
              f"({len(frames)} frames)")
    return 0


# ---- a real stream ---------------------------------------------------------------------------
def depacketise(frame_packets):
    """Annex B bytes of the media packets of one frame (in sending order)."""
    out, fu = bytearray(), None
    for pkt in frame_packets:
        payload = rtp_payload(pkt)
        if (payload[0] & 0x1F) == 28:
            ind, hdr = payload[0], payload[1]
            if hdr & 0x80:
                fu = bytearray([(ind & 0xE0) | (hdr & 0x1F)])
            if fu is not None:
                fu += payload[2:]  # the FU header's reserved bit is ignored (RFC 6184)
            if hdr & 0x40 and fu is not None:
                out += b"\0\0\0\1" + fu
                fu = None
        else:
            out += b"\0\0\0\1" + payload
    return bytes(out)


def framemd5(data):
    import subprocess
    res = subprocess.run(["ffmpeg", "-v", "error", "-f", "h264", "-i", "-", "-f", "framemd5", "-"],
                         input=data, capture_output=True, timeout=120)
    lines = [l for l in res.stdout.decode().splitlines() if l and not l.startswith("#")]
    return res.returncode, res.stderr.decode().strip(), [l.split(",")[-1] for l in lines]


def stream(path, h264_path):
    packets = read_stream(path)
    groups = groups_of(packets)
    with open(h264_path, "rb") as f:
        rc, err, want = framemd5(f.read())
    if rc != 0 or not want:
        print(f"ffmpeg cannot decode the encoder's stream: {err}")
        return 1
    media = [(f, pkt) for f, pkt in packets if parse_check(pkt) is None]
    frame_of = {rtp_seq(pkt): f for f, pkt in media}
    frame_seqs = {}
    for f, pkt in media:
        frame_seqs.setdefault(f, []).append(rtp_seq(pkt))
    frames = sorted({f for f, _ in media})
    by_frame = {f: [pkt for g, pkt in media if g == f] for f in frames}
    rc, err, got = framemd5(b"".join(depacketise(by_frame[f]) for f in frames))
    failures = 0
    if not groups:
        print("the stream carries no check packets")
        failures += 1
    if rc != 0 or err or got != want:
        print(f"the protected stream does not decode like the encoder's: {err}")
        failures += 1
    print(f"protected stream: {len(frames)} frames, {len(groups)} groups, decodes as the "
          f"encoder's stream: {got == want}")
    models = [("random 5 %", ("random", 0.05)), ("random 10 %", ("random", 0.10)),
              ("3-packet bursts", ("burst", 3, 60))]
    for name, model in models:
        rng = random.Random(11)
        lost_seq = {rtp_seq(packets[i][1]) for i in lose(len(packets), model, rng)}
        have = {rtp_seq(pkt): pkt for _, pkt in packets if rtp_seq(pkt) not in lost_seq}
        rebuilt = set()
        for key, group in groups.items():
            first, n = key[0], group["n"]
            seqs = [(first + p) & 0xFFFF for p in range(n)]
            got_media = {p: have[s] for p, s in enumerate(seqs) if s in have}
            recv = {i: c for i, c in group["checks"].items() if c["seq"] not in lost_seq}
            template_ts = next(iter(group["checks"].values()))["header"][4:8]
            for p, pkt in recover(group, got_media, recv).items():
                # A group across frames rebuilds every packet with its check packets' time
                # stamp; a receiver takes a frame's time stamp from a packet of that frame it
                # received.
                f = frame_of.get(seqs[p])
                ts = next((have[q][4:8] for q in frame_seqs.get(f, []) if q in have
                           and q not in rebuilt), None)
                if ts is not None and ts != template_ts:
                    pkt = pkt[:4] + ts + pkt[8:]
                have[seqs[p]] = pkt
                rebuilt.add(seqs[p])
        complete = []
        for f in frames:
            seqs = [rtp_seq(pkt) for pkt in by_frame[f]]
            if not all(s in have for s in seqs):
                break
            if [have[s] for s in seqs] != by_frame[f]:
                print(f"{name}: frame {f} rebuilt wrong")
                failures += 1
                break
            complete.append(f)
        rebuilt = b"".join(depacketise(by_frame[f]) for f in complete)
        rc, err, got = framemd5(rebuilt) if complete else (0, "", [])
        if rc != 0 or err or got != want[:len(got)] or len(got) + 1 < len(complete):
            print(f"{name}: the rebuilt frames do not decode as sent: {err}")
            failures += 1
        print(f"{name}: {len(complete)} of {len(frames)} frames whole before the first loss the "
              f"code could not repair, decoded to the encoder's pictures: {got == want[:len(got)]}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "stream":
        sys.exit(stream(sys.argv[2], sys.argv[3]))
    if len(sys.argv) != 3 or sys.argv[1] not in ("verify", "simulate"):
        print(__doc__)
        sys.exit(2)
    sys.exit(verify(sys.argv[2]) if sys.argv[1] == "verify" else simulate(sys.argv[2]))
