#!/usr/bin/python3
"""Compound RTCP packets written from the RFC 3550, 4585, 5104, 3611 and 2032 layouts.

Prints one case per line: name, reduced-size flag, the packet in hex and the steps a walker
must yield, each as CODE or CODE:key=value:key=value. The codes are the walker's step codes:
1 RR, 2 SR, 3 report block, 4 extended report block, 5 SDES, 6 CNAME chunk, 7 BYE,
8 NACK, 9 NACK item, 10 PLI, 11 RPSI, 12 SLI, 13 SLI item, 14 TMMBR, 15 TMMBR item,
16 TMMBN, 17 TMMBN item, 18 FIR, 19 FIR item, 20 SR request, 21 VoIP metrics, 22 APP,
23 APP data, 24 H.261 FIR.

With "receiver" it prints named packets for the RTCP receiver, with "module" named packets (and a
scripted loss trace) for a module whose SSRC is MEDIA.
"""
import struct
import sys

SENDER = 0x11223344
MEDIA = 0x55667788


def header(count, pt, body_len, padding=False):
    """RFC 3550 common header: V=2, P, count/FMT, PT, length in words minus one."""
    assert body_len % 4 == 0
    b0 = 0x80 | (0x20 if padding else 0) | (count & 0x1F)
    return struct.pack("!BBH", b0, pt, (body_len + 4) // 4 - 1)


def packet(count, pt, body):
    return header(count, pt, len(body)) + body


def report_block(ssrc, fraction, cumulative, ehsn, jitter, lsr, dlsr):
    return struct.pack("!IB", ssrc, fraction) + cumulative.to_bytes(3, "big") + struct.pack(
        "!IIII", ehsn, jitter, lsr, dlsr)


def extended_block(ssrc, residual, max_loss, rate_kbps, ratio):
    # SSRC, residual loss, then 6 bits of the largest loss in one frame and 10 bits of the
    # receive rate, then the ratio byte.
    word = ((max_loss & 0x3F) << 10) | (rate_kbps & 0x3FF)
    return struct.pack("!IBHB", ssrc, residual, word, ratio)


def sr(ssrc, blocks, count=None, ntp=(0xE0000001, 0x80000000), rtp=90000, pkts=7, octets=7000):
    body = struct.pack("!IIIIII", ssrc, ntp[0], ntp[1], rtp, pkts, octets) + b"".join(blocks)
    return packet(len(blocks) if count is None else count, 200, body)


def rr(ssrc, blocks, count=None):
    return packet(len(blocks) if count is None else count, 201, struct.pack("!I", ssrc) +
                  b"".join(blocks))


def sdes_cname(ssrc, cname):
    """One chunk with a CNAME item, the end item and padding to a word boundary."""
    chunk = struct.pack("!IBB", ssrc, 1, len(cname)) + cname + b"\x00"
    chunk += b"\x00" * (-len(chunk) % 4)
    return packet(1, 202, chunk)


def bye(ssrcs):
    return packet(len(ssrcs), 203, b"".join(struct.pack("!I", s) for s in ssrcs))


def app(subtype, name, data):
    return packet(subtype, 204, struct.pack("!I", SENDER) + name + data)


def feedback(pt, fmt, fci):
    return packet(fmt, pt, struct.pack("!II", SENDER, MEDIA) + fci)


def tmmb_entry(ssrc, exp, mantissa, overhead):
    # RFC 5104 4.2.1: SSRC, MxTBR Exp (6), MxTBR Mantissa (17), Measured Overhead (9).
    word = (exp << 26) | (mantissa << 9) | overhead
    return struct.pack("!II", ssrc, word)


def voip_metrics(ssrc):
    # RFC 3611 4.7: BT=7, reserved, block length 8, then 32 bytes.
    return struct.pack("!BBH", 7, 0, 8) + struct.pack(
        "!IBBBBHHHHBBBBBBBBBBHHH", ssrc, 10, 11, 12, 13, 300, 301, 302, 303, 20, 21, 22, 16, 93,
        94, 41, 42, 0xAB, 0, 60, 120, 240)


def xr(ssrc, blocks):
    return packet(0, 207, struct.pack("!I", ssrc) + b"".join(blocks))


RB = report_block(MEDIA, 25, 0x012345, 0x0001FFFF, 77, 0xAABBCCDD, 65536)
XB = extended_block(MEDIA, 9, 33, 1000, 200)
RB_EXPECT = ("3:ssrc=%d:fraction=25:cumulative=%d:ehsn=%d:jitter=77:lsr=%d:dlsr=65536" %
             (MEDIA, 0x012345, 0x0001FFFF, 0xAABBCCDD))
XB_EXPECT = "4:ssrc=%d:residual=9:maxloss=33:rate=1000:ratio=200" % MEDIA
CNAME = b"user@10.0.0.1"

CASES = [
    ("SrWithBlockThenSdes", 0, sr(SENDER, [RB]) + sdes_cname(SENDER, CNAME),
     ["2:ssrc=%d:count=1:ntpsec=%d:ntpfrac=%d:rtp=90000:packets=7:octets=7000" %
      (SENDER, 0xE0000001, 0x80000000), RB_EXPECT, "5",
      "6:ssrc=%d:cname=%s" % (SENDER, CNAME.decode())]),
    ("RrWithExtendedBlockThenBye", 0, rr(SENDER, [RB, XB]) + bye([SENDER, MEDIA]),
     ["1:ssrc=%d:count=2" % SENDER, RB_EXPECT, XB_EXPECT, "7:ssrc=%d" % SENDER]),
    ("RrFourBlocksTwoOfEach", 0, rr(SENDER, [RB, RB, XB, XB]),
     ["1:count=4", RB_EXPECT, RB_EXPECT, XB_EXPECT, XB_EXPECT]),
    ("EmptyRrThenNack", 0, rr(SENDER, []) + feedback(
        205, 1, struct.pack("!HH", 1000, 0x8001) + struct.pack("!HH", 65535, 0)),
     ["1:count=0", "8:sender=%d:media=%d" % (SENDER, MEDIA), "9:pid=1000:blp=32769",
      "9:pid=65535:blp=0"]),
    ("PliThenFir", 0, rr(SENDER, []) + feedback(206, 1, b"") + feedback(
        206, 4, struct.pack("!IB3x", MEDIA, 42)),
     ["1", "10:sender=%d:media=%d" % (SENDER, MEDIA), "18", "19:ssrc=%d:seq=42" % MEDIA]),
    ("TmmbrAndTmmbn", 0, rr(SENDER, []) + feedback(205, 3, tmmb_entry(MEDIA, 3, 125000, 40)) +
     feedback(205, 4, tmmb_entry(MEDIA, 3, 125000, 300)),
     ["1", "14", "15:ssrc=%d:rate=1000000:overhead=40" % MEDIA, "16",
      "17:ssrc=%d:rate=1000:overhead=300" % MEDIA]),
    ("TmmbrShiftCountWraps", 1, feedback(205, 3, tmmb_entry(MEDIA, 40, 1, 0)) +
     feedback(205, 4, tmmb_entry(MEDIA, 40, 1, 0)), ["14", "15:rate=256", "16", "17:rate=0"]),
    ("SrRequest", 1, feedback(205, 5, b"") + rr(SENDER, []), ["20", "1"]),
    ("AppOf300Bytes", 1, app(20, b"QVGG", bytes(range(256)) + bytes(44)),
     ["22:subtype=20:name=%d" % struct.unpack("!I", b"QVGG")[0], "23:size=128:first=0",
      "23:size=128:first=128", "23:size=44:first=0"]),
    ("XrVoipMetrics", 1, xr(SENDER, [voip_metrics(MEDIA)]) + rr(SENDER, []),
     ["21:ssrc=%d:loss=10:discard=11:burstdur=300:rtd=302:gmin=16:mosq=42:rx=171:jbabs=240"
      % MEDIA, "1"]),
    ("H261Fir", 1, packet(0, 192, struct.pack("!I", MEDIA)), ["24:ssrc=%d" % MEDIA]),
    ("Rpsi", 1, feedback(206, 3, struct.pack("!BB", 4, 96) + b"\x12\x30") + rr(
        SENDER, []), ["11", "11:pt=96:bits=12", "1"]),
    ("Sli", 1, feedback(206, 2, struct.pack("!I", (100 << 19) | (20 << 6) | 5)),
     ["12", "13:first=100:number=20:pic=5"]),
    ("ShortSrEndsWalk", 0, packet(0, 200, struct.pack("!IIIII", SENDER, 1, 2, 3, 4)) +
     rr(SENDER, []), []),
    ("UnknownTypesSkipped", 0, rr(SENDER, []) + packet(0, 195, b"\x00" * 4) +
     packet(0, 100, b"") + bye([SENDER]), ["1", "7"]),
    ("CnameWithPercentDropsChunk", 0, rr(SENDER, []) + sdes_cname(SENDER, b"a%b") +
     bye([SENDER]), ["1", "5", "7"]),
    ("CnameEndingAtBlockEndRefused", 1,
     packet(1, 202, struct.pack("!IBB", SENDER, 1, 2) + b"ab") + bye([SENDER]), ["5", "7"]),
    ("RtpfbFmt2Skipped", 1, feedback(205, 2, b"\x00" * 4) + bye([SENDER]), ["7"]),
    ("SdesFirstNotReduced", 0, sdes_cname(SENDER, CNAME), []),
    ("SdesFirstReduced", 1, sdes_cname(SENDER, CNAME), ["5", "6:cname=%s" % CNAME.decode()]),
    ("LengthWrapsToZero", 1, struct.pack("!BBH", 0x80, 201, 16383) + b"\x00" * 8, []),
    ("PacketPastEndEndsWalk", 1, rr(SENDER, [])[:4] + b"\x00" * 2, []),
    ("Version1Refused", 1, b"\x40" + rr(SENDER, [])[1:], []),
]

# Packets for the RTCP receiver: the peer SENDER reports on our stream MEDIA.
OTHER = 0x99AABBCC
RB_US = report_block(MEDIA, 64, 12, 5000, 30, 0x00010000, 0x1000)
RB_OTHER = report_block(OTHER, 128, 1, 1, 1, 0, 0)
RECEIVER_PACKETS = [
    ("SrWithBlockAndCname", sr(SENDER, [RB_US], ntp=(1, 1 << 30)) + sdes_cname(SENDER, CNAME)),
    # Count 4: two standard blocks, then two extended blocks.
    ("RrTwoBlocksOneAboutUs", rr(SENDER, [RB_OTHER, RB_US, extended_block(MEDIA, 9, 33, 1000, 200),
                                          extended_block(OTHER, 1, 1, 1, 1)], count=4)),
    ("RrSingleBlockAboutOther", rr(OTHER, [RB_OTHER])),
    ("NackOnly", feedback(205, 1, struct.pack("!HH", 65535, 0x0001) +
                          struct.pack("!HH", 1000, 0x8001))),
    ("NackFromStranger", packet(1, 205, struct.pack("!II", 0x01020304, MEDIA) +
                                struct.pack("!HH", 5, 0))),
    ("Pli", rr(SENDER, []) + feedback(206, 1, b"")),
    ("Fir7", rr(SENDER, []) + feedback(206, 4, struct.pack("!IB3x", MEDIA, 7))),
    ("Tmmbr", rr(SENDER, []) + packet(3, 205, struct.pack("!II", SENDER, 0) +
                                      tmmb_entry(MEDIA, 3, 125000, 40))),
    ("Tmmbn", rr(SENDER, []) + feedback(205, 4, tmmb_entry(MEDIA, 3, 125000, 40))),
    ("AppQvgg", rr(SENDER, []) + app(20, b"QVGG", bytes([0, 5, 6, 44, 1, 2, 0x12, 0x34]))),
    ("XrVoip", rr(SENDER, []) + xr(SENDER, [voip_metrics(MEDIA)])),
    ("SrRequest", rr(SENDER, []) + feedback(205, 5, b"")),
    ("Bye", rr(SENDER, []) + bye([SENDER])),
]

# Packets for a module whose SSRC is MEDIA, from the peer SENDER (and a second peer OTHER).
QVGG = b"QVGG"


def tmmbr(sender, ssrc, bps, overhead):
    """RFC 5104 4.2.1 with the media source 0: bps = mantissa << exp, 17-bit mantissa."""
    exp = 0
    while (bps >> exp) >= (1 << 17):
        exp += 1
    return packet(3, 205, struct.pack("!II", sender, 0) + tmmb_entry(ssrc, exp, bps >> exp, overhead))


def module_trace():
    """Receiver reports with the extended block, one per estimate period: a clean path that
    delivers 1.2 Mbit/s, then 25 % loss at 0.6 Mbit/s."""
    out, ehsn, cum = [], 100, 0
    for i in range(50):
        lossy = i >= 30
        ehsn += 300
        fraction = 64 if lossy else 0
        cum += 75 if lossy else 0
        rate10k = 60 if lossy else 120
        blocks = [report_block(MEDIA, fraction, cum, ehsn, 90, 0, 0),
                  extended_block(MEDIA, 2 if lossy else 0, 9 if lossy else 0, rate10k, 0)]
        out.append(("Trace%02d" % i, rr(SENDER, blocks)))
    return out


MODULE_PACKETS = [
    ("Rr", rr(SENDER, [report_block(MEDIA, 0, 0, 100, 0, 0, 0)])),
    # PID 1000 with BLP bits 0 and 2: 1000, 1001 and 1003.
    ("Nack", rr(SENDER, []) + feedback(205, 1, struct.pack("!HH", 1000, 0x0005))),
    # Across the wrap: 65535 and 0.
    ("NackWrap", rr(SENDER, []) + feedback(205, 1, struct.pack("!HH", 65535, 0x0001))),
    ("NackToOther", rr(SENDER, []) + packet(1, 205, struct.pack("!II", SENDER, OTHER) +
                                            struct.pack("!HH", 1000, 0))),
    ("Pli", rr(SENDER, []) + feedback(206, 1, b"")),
    ("Fir", rr(SENDER, []) + feedback(206, 4, struct.pack("!IB3x", MEDIA, 7))),
    ("H261Fir", rr(SENDER, []) + packet(0, 192, struct.pack("!I", SENDER))),
    ("Tmmbr1000", rr(SENDER, []) + tmmbr(SENDER, MEDIA, 1000000, 40)),
    ("Tmmbr600", rr(OTHER, []) + tmmbr(OTHER, MEDIA, 600000, 40)),
    # QVGG reports: extended RR (residual loss 5, frame loss 6, run 44, 1 and 2 lost in two and
    # three frames, 0x1234 kbit/s received), net state (state 0, 10 % lost, 400 and 500 kbit/s,
    # big-endian words), jitter (loss 7, jitter 30, audio 64 and video 900 kbit/s).
    ("AppExtendRR", rr(SENDER, []) + app(20, QVGG, bytes([0, 5, 6, 44, 1, 2, 0x12, 0x34]))),
    ("AppNetState", rr(SENDER, []) + app(15, QVGG, struct.pack("!HHHH", 0, 10, 400, 500))),
    ("AppJitter", rr(SENDER, []) + app(10, QVGG, struct.pack("!BBHHH", 0, 7, 30, 64, 900))),
    ("AppJitterLong", rr(SENDER, []) + app(10, QVGG, struct.pack("!BBHHH", 0, 7, 30, 64, 900) +
                                           bytes(4))),
    ("AppExtendRRShort", rr(SENDER, []) + app(20, QVGG, bytes([0, 5, 6, 44]))),
    ("AppOtherName", rr(SENDER, []) + app(20, b"ABCD", bytes([0, 5, 6, 44, 1, 2, 0x12, 0x34]))),
] + module_trace()

if len(sys.argv) > 1 and sys.argv[1] == "module":
    for name, data in MODULE_PACKETS:
        print("%s\t%s" % (name, data.hex()))
    sys.exit(0)

if len(sys.argv) > 1 and sys.argv[1] == "receiver":
    for name, data in RECEIVER_PACKETS:
        print("%s\t%s" % (name, data.hex()))
else:
    for name, reduced, data, steps in CASES:
        print("%s\t%d\t%s\t%s" % (name, reduced, data.hex(), " ".join(steps)))
