"""Generated clips for the screen path and what the receiver makes of them: NV12 source frames
(ffmpeg's generated sources, each frame stamped with its number in its top rows), the strict
decode of a received Annex B stream, per-picture PSNR against the source, and a contact sheet.

ffmpeg is used only to generate raw pictures and to decode; numpy for the pixel arithmetic."""

import math
import shutil
import os
import subprocess

import numpy as np

STAMP_BITS = 12
STAMP_ROWS = 16
SOURCES = {
    "screen": "testsrc=size={w}x{h}:rate={fps}",
    "natural": "mandelbrot=size={w}x{h}:rate={fps}",
}


class ToolMissing(RuntimeError):
    pass


def need(tool):
    if shutil.which(tool) is None:
        raise ToolMissing("%s is missing (scripts/deps installs it)" % tool)


def tool_env():
    """The environment of the checking tools: without the sanitizer runtimes that a sanitizer
    run preloads into python3 for the library under test (ffmpeg is not built for them, and
    would report its own threads)."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def source_frames(kind, width, height, count, fps=30):
    """count NV12 frames (flat uint8 arrays) of generated content, stamped with their number."""
    need("ffmpeg")
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         SOURCES[kind].format(w=width, h=height, fps=fps), "-frames:v", str(count),
         "-pix_fmt", "nv12", "-f", "rawvideo", "-"],
        check=True, capture_output=True, timeout=300, env=tool_env()).stdout
    size = width * height * 3 // 2
    if len(raw) != size * count:
        raise RuntimeError("ffmpeg gave %d bytes for %d frames" % (len(raw), count))
    frames = []
    for index in range(count):
        frame = np.frombuffer(raw[index * size:(index + 1) * size], dtype=np.uint8).copy()
        stamp(frame, width, height, index)
        frames.append(frame)
    return frames


def luma(frame, width, height):
    return frame[:width * height].reshape(height, width)


def stamp(frame, width, height, index):
    """Writes index into the top rows: one black or white block per bit, grey chroma."""
    y = luma(frame, width, height)
    uv = frame[width * height:].reshape(height // 2, width)
    block = width // STAMP_BITS
    for bit in range(STAMP_BITS):
        y[:STAMP_ROWS, bit * block:(bit + 1) * block] = 235 if (index >> bit) & 1 else 16
    uv[:STAMP_ROWS // 2, :] = 128


def read_stamp(y, width):
    """The frame number a decoded luma plane carries."""
    block = width // STAMP_BITS
    value = 0
    for bit in range(STAMP_BITS):
        area = y[2:STAMP_ROWS - 2, bit * block + 2:(bit + 1) * block - 2]
        if area.mean() > 125:
            value |= 1 << bit
    return value


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * math.log10(255.0 * 255.0 / mse)


def decode(path, width, height, pix_fmt="gray", rows=None):
    """ffmpeg's strict decode of an Annex B file: (return code, error text, pictures), the
    pictures as luma planes (gray) or flat NV12 frames (nv12). rows: only the top rows of each
    picture (an even count; enough for read_stamp with STAMP_ROWS), to keep long clips small."""
    need("ffmpeg")
    crop = [] if rows is None else ["-vf", "crop=iw:%d:0:0" % rows]
    if rows is not None:
        height = rows
    # Always NV12 out: a conversion to grey would stretch the video range of the luma samples.
    run = subprocess.run(["ffmpeg", "-v", "error", "-err_detect", "explode", "-f", "h264",
                          "-i", path] + crop + ["-f", "rawvideo", "-pix_fmt", "nv12", "-"],
                         capture_output=True, timeout=300, env=tool_env())
    size = width * height * 3 // 2
    if run.returncode != 0 or len(run.stdout) % size != 0:
        return run.returncode or 1, run.stderr.decode(errors="replace") or \
            "decoded size is not %dx%d" % (width, height), []
    pictures = []
    for offset in range(0, len(run.stdout), size):
        picture = np.frombuffer(run.stdout[offset:offset + size], dtype=np.uint8)
        pictures.append(luma(picture, width, height) if pix_fmt == "gray" else picture)
    return 0, "", pictures


def contact_sheet(path, pairs, width, height, columns=6, thumb_width=320):
    """A PNG of (source, decoded) NV12 frame pairs: sources on the upper row of each band, what
    the receiver decoded beneath them."""
    need("ffmpeg")
    pairs = list(pairs)
    rows = 2 * ((len(pairs) + columns - 1) // columns)
    blank = np.full(width * height * 3 // 2, 128, dtype=np.uint8)
    blank[:width * height] = 16
    ordered = []
    for band in range(0, len(pairs), columns):
        chunk = pairs[band:band + columns]
        chunk += [(blank, blank)] * (columns - len(chunk))
        ordered += [source for source, _ in chunk] + [decoded for _, decoded in chunk]
    raw = b"".join(frame.tobytes() for frame in ordered)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "nv12",
                    "-s", "%dx%d" % (width, height), "-i", "-", "-vf",
                    "scale=%d:-2,tile=%dx%d:padding=4:margin=4" % (thumb_width, columns, rows),
                    "-frames:v", "1", path], input=raw, check=True, capture_output=True,
                   timeout=300, env=tool_env())
