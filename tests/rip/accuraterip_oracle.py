#!/usr/bin/python3
"""The independent reckoning of a track's checks that the rip tests compare with: the
AccurateRip v1 and v2 checksums of whipper's checksum module (its C extension, nothing else
of whipper) and the CRC32 of zlib, over the same WAV file.

usage: accuraterip_oracle.py WAV TRACK TRACKS   prints "V1 V2 CRC32" in hexadecimal
"""
import sys
import wave
import zlib

import accuraterip


def main():
    path, track, tracks = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    v1, v2 = accuraterip.compute(path, track, tracks)
    with wave.open(path, "rb") as w:
        crc = zlib.crc32(w.readframes(w.getnframes()))
    print("%08X %08X %08X" % (v1, v2, crc))


if __name__ == "__main__":
    main()
