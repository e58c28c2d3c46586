"""Draws the tray image tray_icon.png beside this script (run it again after a
change): a teal microphone in a ring of uneven radial bars on a dark rounded
square with transparent corners; 1024 x 1024, 8-bit RGBA, non-interlaced."""
import struct
import sys
import zlib

import numpy as np

SIZE = 1024
CORNER = 200
BACKGROUND = (18, 22, 29)
ACCENT = (76, 200, 188)
BARS = 72


def smooth_cover(distance):
    """Coverage of a shape from the signed distance to its edge (negative inside)."""
    return np.clip(0.5 - distance, 0.0, 1.0)


def segment_distance(x, y, ax, ay, bx, by):
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = np.clip((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - t * dx, py - t * dy)


def draw():
    y, x = np.mgrid[0:SIZE, 0:SIZE].astype(np.float64) + 0.5
    c = SIZE / 2

    # Rounded square.
    qx = np.maximum(np.abs(x - c) - (c - CORNER), 0.0)
    qy = np.maximum(np.abs(y - c) - (c - CORNER), 0.0)
    square = smooth_cover(np.hypot(qx, qy) - CORNER)

    # Ring of bars with lengths from a fixed pseudo-random sequence.
    rng = np.random.default_rng(7)
    lengths = 40 + 90 * rng.random(BARS)
    bars = np.zeros_like(x)
    inner = 300
    for i in range(BARS):
        angle = 2 * np.pi * i / BARS
        ax, ay = c + inner * np.cos(angle), c + inner * np.sin(angle)
        bx, by = c + (inner + lengths[i]) * np.cos(angle), c + (inner + lengths[i]) * np.sin(angle)
        bars = np.maximum(bars, smooth_cover(segment_distance(x, y, ax, ay, bx, by) - 9))

    # Microphone: capsule, cradle arc and stem.
    capsule = smooth_cover(segment_distance(x, y, c, c - 110, c, c + 20) - 62)
    r = np.hypot(x - c, y - (c - 20))
    below = y > c - 20
    cradle = smooth_cover(np.abs(r - 120) - 14) * below
    stem = smooth_cover(segment_distance(x, y, c, c + 100, c, c + 170) - 14)
    base = smooth_cover(segment_distance(x, y, c - 60, c + 170, c + 60, c + 170) - 14)
    mic = np.maximum.reduce([capsule, cradle, stem, base])

    accent = np.maximum(bars * 0.85, mic)
    rgb = np.empty((SIZE, SIZE, 3))
    for k in range(3):
        rgb[..., k] = BACKGROUND[k] * (1 - accent) + ACCENT[k] * accent
    alpha = square
    pixels = np.dstack([rgb, alpha * 255]).round().clip(0, 255).astype(np.uint8)
    return pixels


def png_bytes(pixels):
    height, width, _ = pixels.shape
    raw = b"".join(b"\x00" + pixels[row].tobytes() for row in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "tray_icon.png", "wb") as out:
        out.write(png_bytes(draw()))
