"""The test receiver's H.264 depacketiser against packets built from RFC 6184's layout by hand,
and against its own test producer: order, repeats, loss, wrap-around and malformed payloads."""

import importlib.util
import os
import random
import struct

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
H264_PY = os.path.join(HERE, "..", "..", "tools", "test_receiver", "test_receiver", "h264.py")
_spec = importlib.util.spec_from_file_location("test_receiver_h264", H264_PY)
h264 = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(h264)


def nal(kind, size, seed, nri=3):
    rnd = random.Random(seed)
    return bytes([(nri << 5) | kind]) + bytes(rnd.randrange(256) for _ in range(size - 1))


def stream(count, big_every=3):
    """Access units: the first with SPS, PPS and an IDR slice, then P slices; every third large."""
    units = [[nal(7, 12, 1), nal(8, 5, 2), nal(5, 5000, 3)]]
    for i in range(1, count):
        units.append([nal(1, 4000 if i % big_every == 0 else 300, 10 + i, nri=2)])
    return units


def packets_of(units, first_seq=0, mtu=1200):
    out, seq = [], first_seq
    for index, unit in enumerate(units):
        payloads = h264.packetise(unit, mtu)
        for k, payload in enumerate(payloads):
            out.append((seq & 0xFFFF, 3000 * index, k == len(payloads) - 1, payload))
            seq += 1
    return out


def run(packets, hold_ns=10**12):
    d = h264.Depacketiser(hold_ns=hold_ns)
    for i, (seq, ts, marker, payload) in enumerate(packets):
        d.feed(seq, ts, marker, payload, arrival_ns=i)
    d.flush()
    return d


def test_hand_built_packets_of_each_kind():
    sps, pps, idr = nal(7, 10, 1), nal(8, 4, 2), nal(5, 30, 3)
    stap = bytes([0x78]) + struct.pack("!H", len(sps)) + sps + struct.pack("!H", len(pps)) + pps
    fu_indicator = (idr[0] & 0xE0) | 28
    fu1 = bytes([fu_indicator, 0x80 | 5]) + idr[1:11]
    fu2 = bytes([fu_indicator, 0x00 | 5]) + idr[11:21]
    fu3 = bytes([fu_indicator, 0x40 | 5]) + idr[21:]
    single = nal(1, 20, 4)
    d = run([(10, 0, False, stap), (11, 0, False, fu1), (12, 0, False, fu2), (13, 0, True, fu3),
             (14, 3000, True, single)])
    assert [u["nals"] for u in d.units] == [[sps, pps, idr], [single]]
    assert d.annexb() == b"".join(b"\0\0\0\1" + n for n in (sps, pps, idr, single))
    assert d.lost == []


# missing: units that must not come out; given up: the time stamps the depacketiser gave up.
@pytest.mark.parametrize("name, change, missing, given_up", [
    ("in order", lambda p: p, [], []),
    ("reversed within pairs", lambda p: [x for i in range(0, len(p), 2) for x in p[i:i + 2][::-1]],
     [], []),
    ("every packet twice", lambda p: [x for x in p for _ in (0, 1)], [], []),
    ("middle fragment of a large unit lost", lambda p: p[:4] + p[5:], [0], [0]),
    # The unit behind a wholly lost one cannot be told complete (its first packet may be missing).
    ("a small unit's only packet lost", lambda p: [x for x in p if x[1] != 3000 * 4],
     [3000 * 4, 3000 * 5], [3000 * 5]),
])
def test_order_repeats_and_loss(name, change, missing, given_up):
    units = stream(8)
    packets = packets_of(units)
    d = run(change(packets))
    got = {u["ts"]: u["nals"] for u in d.units}
    for index, unit in enumerate(units):
        ts = 3000 * index
        if ts in missing:
            assert ts not in got, name
        else:
            assert got.get(ts) == unit, (name, index)
    assert d.lost == given_up


def test_sequence_numbers_wrap():
    units = stream(6)
    d = run(packets_of(units, first_seq=65530))
    assert [u["nals"] for u in d.units] == units


@pytest.mark.parametrize("jump", [5000, 40000, 65536 - 101], ids=["ahead", "half", "behind"])
def test_a_restarted_numbering_is_followed_without_losing_its_first_unit(jump):
    """RFC 3550 A.1: two packets in a row from a new place are a restart; the first of them (the
    new stream's SPS) is kept, not dropped."""
    first, second = stream(4), stream(4)
    packets = packets_of(first, first_seq=100) + packets_of(second, first_seq=100 + jump)
    d = run(packets)
    assert d.resyncs == 1
    assert d.lost == []
    assert [u["nals"] for u in d.units] == first + second


def test_one_stray_number_is_not_a_restart():
    units = stream(4)
    packets = packets_of(units, first_seq=100)
    seq, ts, marker, payload = packets[2]
    packets.insert(2, ((seq + 20000) & 0xFFFF, ts, marker, payload))  # a stray, then back
    d = run(packets)
    assert d.resyncs == 0
    assert [u["nals"] for u in d.units] == units


def test_a_missing_marker_ends_at_the_next_unit():
    a, b = nal(1, 50, 1), nal(1, 60, 2)
    d = run([(1, 0, False, a), (2, 3000, True, b)])
    assert [u["nals"] for u in d.units] == [[a], [b]]


@pytest.mark.parametrize("payload", [
    b"",
    bytes([0x80 | 1, 1, 2]),                           # forbidden bit
    bytes([0x78]) + struct.pack("!H", 50) + b"abc",    # STAP-A unit longer than the packet
    bytes([0x78, 0x00]),                               # STAP-A size field cut short
    bytes([0x7C, 0xC5, 1, 2]),                         # FU-A with start and end
    bytes([0x7C, 0x05]),                               # FU-A without a fragment
    bytes([0x79, 0, 0, 0]),                            # STAP-B (interleaved mode)
    bytes([0x7D, 0x85, 1]),                            # FU-B
])
def test_malformed_payloads_lose_their_unit_only(payload):
    good = nal(1, 40, 9)
    d = run([(1, 0, True, payload), (2, 3000, True, good)])
    assert [u["nals"] for u in d.units] == [[good]]
    assert d.lost == [0]


def test_a_unit_waits_for_its_resent_packet_until_the_hold_runs_out():
    units = stream(4)
    packets = packets_of(units)
    missing = packets[2]
    d = h264.Depacketiser(hold_ns=100)
    for i, (seq, ts, marker, payload) in enumerate(packets):
        if (seq, ts) != missing[:2]:
            d.feed(seq, ts, marker, payload, arrival_ns=i)
    assert len(d.units) == 0  # the first unit waits for its third packet
    d.feed(*missing, arrival_ns=50)  # resent within the hold
    d.flush()
    assert [u["nals"] for u in d.units] == units
    # Without the resend the head unit is given up once the hold has passed.
    d = h264.Depacketiser(hold_ns=100)
    for i, (seq, ts, marker, payload) in enumerate(packets):
        if (seq, ts) != missing[:2]:
            d.feed(seq, ts, marker, payload, arrival_ns=i)
    d.poll(1000)
    assert d.lost == [0]
    assert [u["nals"] for u in d.units] == units[1:]


def test_after_a_loss_only_an_idr_makes_the_stream_decodable_again():
    units = stream(6)
    units[4] = [nal(5, 400, 44)]  # an IDR two units after the loss
    # Unit 3 (a large P slice) loses its middle fragments.
    packets = [p for p in packets_of(units) if not (p[1] == 3000 * 3 and p[3][1] & 0x40 == 0
                                                    and p[3][1] & 0x80 == 0)]
    d = run(packets)
    assert d.lost == [9000]  # unit 3 lost its middle fragments
    assert [u["ts"] for u in d.units] == [0, 3000, 6000, 12000, 15000]
    assert [u["ts"] for u in d.decodable_units()] == [0, 3000, 6000, 12000, 15000]
    plain = units[:4] + [[nal(1, 400, 44)]] + units[5:]  # no IDR: nothing after the loss
    d = run([p for p in packets_of(plain) if p[1] != 3000 * 3 or p[2]])
    assert [u["ts"] for u in d.decodable_units()] == [0, 3000, 6000]
    # Unit 2 lost whole: unit 3 is given up with it, and unit 4 (an IDR) starts a clean stream.
    packets = [p for p in packets_of(units) if p[1] != 3000 * 2]
    d = run(packets)
    assert [u["ts"] for u in d.units] == [0, 3000, 12000, 15000]
    assert [u["ts"] for u in d.decodable_units()] == [0, 3000, 12000, 15000]
