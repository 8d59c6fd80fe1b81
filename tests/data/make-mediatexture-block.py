#!/usr/bin/env python3
"""Writes mediatexture-url-block.vntp: the project file holding one media
texture channel with known settings, put together byte by byte from the
project-file layout (docs/project-file.md) and the channel's tags, not by the
code under test. The persistence tests save the same channel and compare.

The channel: an URL channel whose include flag was set (saving clears it),
URL "http://127.0.0.1:8080/clip.mkv", truncated file name "clip.mkv", no
group, play-on-load off, looping off, sound on, start 250 ms, end 1750 ms,
capture device 2, rate 1.5.
"""
import os
import struct
import sys


def block(data):
    return struct.pack("<I", len(data)) + data


def tag(name, *blocks):
    content = b"".join(block(b) for b in blocks)
    return name.encode().ljust(4, b"\0") + struct.pack("<I", len(content)) + content


def text_field(text, size):
    raw = text.encode()
    assert len(raw) < size
    return raw + b"\0" * (size - len(raw))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "mediatexture-url-block.vntp")
    # {B275C9D3-292C-4D4B-AB19-6560A2C98554}
    guid = struct.pack("<IHH", 0xB275C9D3, 0x292C, 0x4D4B) + bytes(
        [0xAB, 0x19, 0x65, 0x60, 0xA2, 0xC9, 0x85, 0x54])
    body = b"".join([
        # The base channel's part: name, child creation count, interface type.
        tag("ZLCH", b"MediaTexture\0", struct.pack("<i", 0), struct.pack("<i", 0)),
        tag("MTFN", text_field("clip.mkv", 259)),
        tag("MTUR", text_field("http://127.0.0.1:8080/clip.mkv", 1024)),
        tag("MTNS", b"\0"),
        tag("MTPL", b"\0"),
        tag("MTLE", b"\0"),
        tag("MTEX", b"\0"),
        tag("MTMC", struct.pack("<i", 2), struct.pack("<f", 250.0), struct.pack("<f", 1750.0),
            struct.pack("<i", 2)),
        tag("MTPR", struct.pack("<f", 1.5)),
    ])
    record = b"CHAN" + guid + struct.pack("<I", len(body)) + body
    header = b"VNTPROJ\x1a" + struct.pack("<II", 1, 1)
    with open(out, "wb") as f:
        f.write(header + record)


if __name__ == "__main__":
    main()
