"""The demo: one share through liblumora.so to the loopback test receiver, as an app does it.

Starts the test receiver and its projection-code lookup service on 127.0.0.1 (with a CA and
certificates made for the run, which the client is told to trust and verify), resolves an
8-letter projection code through the lookup service, connects, plays a generated screen-like
clip with sound for a few seconds, stops and disconnects. Prints each step as it happens, then
the figures, and leaves in the output folder the received stream (received.h264, playable with
ffplay), a PNG contact sheet of decoded pictures under their source frames, and a summary.

Usage: python3 tools/demo/demo.py LIBLUMORA_SO OUTPUT_DIR [--seconds N] [--size WxH]"""

import argparse
import ctypes
import json
import math
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "test_receiver"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import lumora_ctypes as lc  # noqa: E402
import test_receiver as tr  # noqa: E402
from test_receiver import clip  # noqa: E402

ADDRESS = "127.0.0.2"  # the receiver; the client binds its own media port on 127.0.0.1
CODE = "LUMORADM"
PASSWORD = "demo-4242"
FPS = 30
AUDIO_CHUNK = 1776  # 444 stereo 16-bit samples
FOURCC_420F = int.from_bytes(b"420f", "big")
NOTIFY_NAMES = {lc.NOTIFY_ERROR: "error", lc.NOTIFY_CONNECTED: "connected",
                lc.NOTIFY_CODE_RESOLVED: "code resolved", lc.NOTIFY_DISCONNECTED: "disconnected",
                lc.NOTIFY_SHARE_STARTED: "share started", lc.NOTIFY_SHARE_STOPPED: "share stopped"}


def step(text):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def load(path):
    lib = ctypes.CDLL(path)
    for name, argtypes in lc._SIGNATURES.items():
        if hasattr(lib, name):
            getattr(lib, name).argtypes = argtypes
            getattr(lib, name).restype = ctypes.c_uint32
    vp, sz = ctypes.c_void_p, ctypes.c_size_t
    lib.CVPixelBufferCreate.argtypes = [sz, sz, ctypes.c_uint32, ctypes.POINTER(vp)]
    lib.CVPixelBufferCreate.restype = ctypes.c_int32
    lib.CVPixelBufferGetBaseAddressOfPlane.argtypes = [vp, sz]
    lib.CVPixelBufferGetBaseAddressOfPlane.restype = vp
    lib.CVPixelBufferGetBytesPerRowOfPlane.argtypes = [vp, sz]
    lib.CVPixelBufferGetBytesPerRowOfPlane.restype = sz
    return lib


def send_frame(lib, frame, width, height):
    """Copies one NV12 frame into a fresh pixel buffer and hands its reference to the library."""
    ref = ctypes.c_void_p()
    if lib.CVPixelBufferCreate(width, height, FOURCC_420F, ctypes.byref(ref)) != 0:
        raise RuntimeError("no pixel buffer")
    for plane, rows, offset in ((0, height, 0), (1, height // 2, width * height)):
        base = lib.CVPixelBufferGetBaseAddressOfPlane(ref, plane)
        stride = lib.CVPixelBufferGetBytesPerRowOfPlane(ref, plane)
        for r in range(rows):
            start = offset + r * width
            ctypes.memmove(base + r * stride, frame[start:start + width].ctypes.data, width)
    return lib.LumoraSendVideoData(ref, width * height * 3 // 2, width, height)


def tone(index):
    """One chunk of a 440 Hz stereo tone at 44.1 kHz, 16-bit little-endian."""
    samples = AUDIO_CHUNK // 4
    out = bytearray()
    for i in range(samples):
        value = int(8000 * math.sin(2 * math.pi * 440 * (index * samples + i) / 44100))
        out += value.to_bytes(2, "little", signed=True) * 2
    return bytes(out)


def expect(notes, wanted, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            note = notes.get(timeout=max(0.05, end - time.monotonic()))
        except Exception:
            break
        if note["id"] == wanted:
            return note
        step("  notification %s (%s, %s)" % (NOTIFY_NAMES.get(note["id"], note["id"]),
                                             note["param1"], note["param2"]))
        if note["id"] == lc.NOTIFY_ERROR:
            raise SystemExit("%s failed: error notification %s" % (what, note["param1"]))
    raise SystemExit("%s: no %s notification within %d s" % (what, NOTIFY_NAMES[wanted], timeout))


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else float("nan")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("out")
    parser.add_argument("--seconds", type=int, default=4)
    parser.add_argument("--size", default="1280x720")
    args = parser.parse_args(argv)
    width, height = (int(v) for v in args.size.split("x"))
    os.makedirs(args.out, exist_ok=True)
    lib = load(args.library)

    step("generating a %d s screen-like clip at %dx%d, %d fps" % (args.seconds, width, height, FPS))
    frames = clip.source_frames("screen", width, height, args.seconds * FPS, FPS)
    pki = os.path.join(args.out, "pki")
    ca, ca_key = tr.make_ca(pki, "ca")
    cert, key = tr.make_leaf(pki, "receiver", ca, ca_key, ips=[ADDRESS])
    trust = tr.trust_dir(os.path.join(pki, "trust"), ca)

    notes = lc.Notifications()
    info = lc.AppInfo()
    info.appInfo = b"lumora-demo"
    info.exePath = os.fsencode(sys.executable)
    with tr.Receiver(ADDRESS, PASSWORD, cert, key) as receiver, \
            tr.LookupService(ADDRESS, cert, key, {CODE: (ADDRESS, PASSWORD)}) as lookup:
        receiver.script.common_caps = tr.control.common_caps(bandwidth=8000, protocol=2)
        step("test receiver on %s (HTTPS %d, control %d, RTP %d); lookup service on port %d" % (
            ADDRESS, tr.HTTPS_PORT, tr.CONTROL_PORT, tr.media.RTP_PORT, lookup.port))
        if lib.LumoraInitialize(info, notes.callback) != lc.OK:
            raise SystemExit("LumoraInitialize failed")
        try:
            tls = lc.TlsInfo()
            tls.caCertpath = os.fsencode(trust)
            tls.clientCertpath = os.fsencode(trust)
            tls.verifyMode = 1
            assert lib.LumoraSetTls(tls) == lc.OK
            assert lib.LumoraSetPolicy(ctypes.byref(lc.SharePolicy(1, 1, 0))) == lc.OK
            step("resolving projection code %s through the lookup service" % CODE)
            assert lib.LumoraDiscover(CODE.encode(), ADDRESS.encode(), lookup.port) == lc.OK
            found = expect(notes, lc.NOTIFY_CODE_RESOLVED, 15, "resolving the code")["result"]
            addresses = found.addresses()
            step("  the code names %s" % ", ".join(addresses))
            step("connecting")
            encoded = [a.encode() for a in addresses]
            assert lib.LumoraConnect(tr.CONTROL_PORT, len(encoded), lc.address_list(*encoded),
                                     found.password) == lc.OK
            device = expect(notes, lc.NOTIFY_CONNECTED, 20, "connecting")["result"]
            step("  connected to \"%s\" at %s" % (device.deviceName.decode(),
                                                  device.deviceAddress.decode()))
            step("playing")
            assert lib.LumoraPlay() == lc.OK
            expect(notes, lc.NOTIFY_SHARE_STARTED, 15, "starting the share")
            side = receiver.media
            if side is None:
                raise SystemExit("the receiver has no media side: %s" % list(receiver.events))
            step("sending %d frames and their sound" % len(frames))
            sent_at = []
            start = time.monotonic()
            for index, frame in enumerate(frames):
                sent_at.append(time.time_ns())
                if send_frame(lib, frame, width, height) != lc.OK:
                    step("  frame %d refused" % index)
                for chunk in (2 * index, 2 * index + 1):
                    lib.LumoraSendAudioData(tone(chunk), AUDIO_CHUNK)
                if index % FPS == FPS - 1:
                    with side._lock:
                        count = sum(1 for p in side.packets if p["stream"] == "video")
                    step("  %d s: %d video packets at the receiver" % ((index + 1) // FPS, count))
                delay = start + (index + 1) / FPS - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            time.sleep(1.0)
            step("stopping")
            assert lib.LumoraStop() == lc.OK
            expect(notes, lc.NOTIFY_SHARE_STOPPED, 10, "stopping")
            step("disconnecting")
            assert lib.LumoraDisconnect() == lc.OK
            expect(notes, lc.NOTIFY_DISCONNECTED, 10, "disconnecting")
        finally:
            lib.LumoraUninitialize()

    with side._lock:
        video = [dict(p) for p in side.packets if p["stream"] == "video"]
        audio_chunks = len(side.audio_chunks)
    resent = tr.media.resent_count(video)
    depacketiser = tr.h264.Depacketiser()
    for p in video:
        depacketiser.feed(p["seq"], p["ts"], p["marker"], p["plain"], p["arrival_ns"])
    depacketiser.flush()
    stream_path = os.path.join(args.out, "received.h264")
    with open(stream_path, "wb") as out:
        out.write(depacketiser.annexb(decodable=True))
    code, error, decoded = clip.decode(stream_path, width, height, pix_fmt="nv12")
    if code != 0:
        raise SystemExit("the received stream does not decode: %s" % error)
    indices = [clip.read_stamp(clip.luma(p, width, height), width) for p in decoded]
    values = [clip.psnr(clip.luma(p, width, height), clip.luma(frames[i], width, height))
              for p, i in zip(decoded, indices)]
    units = depacketiser.decodable_units()
    latency = [(u["arrival_ns"] - sent_at[i]) / 1e6 for u, i in zip(units, indices)
               if i < len(sent_at)]
    picks = [k * max(1, len(decoded) // 12) for k in range(min(12, len(decoded)))]
    sheet = os.path.join(args.out, "contact_sheet.png")
    clip.contact_sheet(sheet, [(frames[indices[k]], decoded[k]) for k in picks], width, height)
    figures = {
        "frames_sent": len(frames), "frames_encoded": len({p["ts"] for p in video}),
        "frames_decoded": len(decoded), "video_packets": len(video),
        "video_bytes": sum(p["cipher_len"] for p in video), "packets_recovered": resent,
        "frames_lost": len(depacketiser.lost), "audio_chunks": audio_chunks,
        "psnr_min_db": round(min(values), 2) if values else None,
        "psnr_mean_db": round(sum(values) / len(values), 2) if values else None,
        "latency_p50_ms": round(percentile(latency, 0.5), 1),
        "latency_p95_ms": round(percentile(latency, 0.95), 1),
    }
    with open(os.path.join(args.out, "summary.json"), "w") as out:
        json.dump(figures, out, indent=2)
    step("done")
    print("  frames sent %(frames_sent)d, encoded %(frames_encoded)d, decoded %(frames_decoded)d"
          % figures)
    print("  video: %(video_packets)d packets, %(video_bytes)d bytes, %(packets_recovered)d "
          "recovered by resends, %(frames_lost)d frames lost; %(audio_chunks)d sound chunks"
          % figures)
    print("  PSNR min %s dB, mean %s dB; frame to receiver latency p50 %s ms, p95 %s ms" % (
        figures["psnr_min_db"], figures["psnr_mean_db"], figures["latency_p50_ms"],
        figures["latency_p95_ms"]))
    print("  stream: %s (ffplay %s)" % (stream_path, stream_path))
    print("  contact sheet: %s" % sheet)
    return 0 if figures["frames_decoded"] > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
