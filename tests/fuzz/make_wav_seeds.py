#!/usr/bin/env python3
"""Writes a few small WAV files into a folder as the fuzzer's seed corpus:
the format the reader accepts and the nearby ones it must refuse."""
import struct
import sys
from pathlib import Path

SUBFORMAT_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def wav(code=1, channels=1, rate=16000, bits=16, samples=b"\x00\x00\xff\x7f\x00\x80", extensible=False, extra=b""):
    align = channels * ((bits + 7) // 8)
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else code, channels, rate, rate * align, align, bits)
    if extensible:
        fmt += struct.pack("<HHIH", 22, bits, 4, code) + SUBFORMAT_TAIL
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra
    body += b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    seeds = {
        "mono16k.wav": wav(),
        "empty.wav": wav(samples=b""),
        "stereo.wav": wav(channels=2, samples=b"\x00" * 8),
        "44k.wav": wav(rate=44100),
        "float32.wav": wav(code=3, bits=32, samples=b"\x00" * 8),
        "extensible.wav": wav(extensible=True),
        "list_chunk.wav": wav(extra=b"LIST" + struct.pack("<I", 5) + b"INFOx\x00"),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
