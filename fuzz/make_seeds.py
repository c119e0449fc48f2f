#!/usr/bin/env python3
"""Writes small valid inputs for each fuzz target: seeds/<target>/<name> under OUTDIR."""
import json
import os
import struct
import sys

RECORD_LENGTH = 3730


def text(s):
    b = s.encode("cp1252")[:40]
    return b + b" " * (40 - len(b))


def record(length=0, tracks=0, title="", artist="", play_mode=0, start_mode=0, cd_type=0,
           titles=(), play_count=0):
    starts = [150 + 180000 * k for k in range(tracks + 1)] + [0] * (40 - tracks - 1)
    lengths = [180000] * tracks + [0] * (39 - tracks) + [play_count]
    out = struct.pack("<ii4h", length, tracks, play_mode, 0, 1 if tracks else 0, start_mode)
    out += struct.pack("<40i", *starts) + struct.pack("<40i", *lengths)
    out += struct.pack("<8i", *([0] * 8))
    out += text(title) + text(artist) + struct.pack("<h", cd_type)
    out += b"".join(text(titles[k] if k < len(titles) else "") for k in range(40))
    out += b"".join(text("") for _ in range(40))
    out += struct.pack("<40h", *([-1] * tracks + [0] * (40 - tracks)))
    assert len(out) == RECORD_LENGTH
    return out


def disc_json(length, tracks, title):
    return json.dumps({
        "DiscLength": length, "TrackCount": tracks, "PlayMode": 1, "StartMode": 0,
        "TrackStarts": [150 + 180000 * k for k in range(tracks + 1)],
        "TrackLengths": [180000] * tracks, "CDTitle": title, "CDArtist": "Artist",
        "CDType": 1, "TrackTitles": ["Track %d" % (k + 1) for k in range(tracks)],
        "TrackSelected": [-1] * tracks})


def main():
    out = sys.argv[1]
    disc = record(2712345, 3, "Blue Mornings", "The Quiet Ones", 2, 1, 1,
                  ["Dawn", "Caf\u00e9 \u20ac", "Noon"], 4)
    other = record(1800000, 1, "Single", "Solo")
    seeds = {
        "record": {"empty": record(), "disc": disc, "other": other},
        "database": {
            "reserved-only": record(),
            "two-discs": record() + disc + other,
            "duplicate-key": record() + disc + other + disc,
            "trailing-piece": record() + disc + b"\x01\x02\x03",
        },
        "settings": {
            "player": b"[Settings]\r\nInstalled=1\r\n[CDPlayer]\r\nPlayMode=2\r\n"
                      b"OpenTimeInterval=1500\r\nDrive=/dev/sr0\r\n[Windows]\r\n"
                      b"CDPlayerTop= 2670\r\nContrast=1\r\n[Mixer]\r\n00DisplayLine=&H10\r\n",
            "comments": b"\xef\xbb\xbf; settings\n# more\n[cdplayer]\n  playmode = '4'\n"
                        b"[Windows]\nMixerLeft=-120.5\n",
        },
        "load": {
            "one": (disc_json(2712345, 3, "Blue Mornings") + "\n").encode(),
            "two": (disc_json(2712345, 3, "Blue") + "\n\n" + disc_json(900000, 1, "x" * 45)
                    + "\n").encode(),
            "reserved": b'{"RecordNo":1,"DiscLength":0}\n',
        },
        "request": {
            "session": b"open /dev/sr0 s1\nplay 0 180000 1\nseek 5000 0\nmode\n"
                       b"trackpos 2\ngain 65535 0\ngain\ncdtext\nstop 1\n",
            "escaped": b"open %2Fhome%2Fa%20b.iso\npause 0\neject 1\nsink\npid\n",
        },
        "sheet": {
            "cue": b'REM GENRE Jazz\r\nCATALOG 0724384960650\r\nTITLE "Caf\xe9"\r\n'
                   b'FILE "01 One.flac" WAVE\r\n  TRACK 01 AUDIO\r\n    ISRC USRC17607839\r\n'
                   b'    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 00 04:10:20\r\n'
                   b'FILE "02 Two.flac" WAVE\r\n    INDEX 01 00:00:00\r\n    POSTGAP 00:02:00\r\n',
            "toc": b'CD_DA\nCD_TEXT { LANGUAGE_MAP { 0 : EN }\n LANGUAGE 0 { TITLE "x" '
                   b'SIZE_INFO { 0, 1, 2 } } }\nTRACK AUDIO\nNO COPY\nPREGAP 0:2:0\n'
                   b'FILE "a.bin" SWAP #2352 0 00:10:00\nTRACK MODE1_RAW\nDATAFILE "d.bin" 4704\n',
        },
        "instance": {
            "raise": b"raise\n",
            "open": b"open /home/ann/My Music/album one.cue\n",
        },
        "lookup": {
            "release": b'{"id":"d","releases":[{"id":"r","title":"Blue","date":"1998-05-12",'
                       b'"country":"GB","barcode":"1","artist-credit":[{"name":"A",'
                       b'"joinphrase":" & "},{"name":"B"}],"label-info":[{"label":{"name":"L"}}],'
                       b'"release-group":{"secondary-types":["Compilation"]},"media":[{'
                       b'"position":1,"discs":[{"id":"d"}],"tracks":[{"position":1,"title":'
                       b'"T","length":1000,"artist-credit":[{"name":"C"}]}]}]}]}',
            "stub": b'{"id":"d","title":"Tape","artist":"Dee","track-count":1,'
                    b'"tracks":[{"title":"A","artist":"Dee","length":60000}]}',
            "error": b'{"error":"Not Found","help":"x"}',
            "deep": b"[" * 5000,
            "escapes": b'{"releases":[{"title":"\\u00e9\\"\\\\[","media":[1,{"tracks":[7]}]}]}',
        },
    }
    for target, files in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
