#!/usr/bin/env python3
"""Packs PNG images into a Windows .ico file whose entries are stored as PNG.

Windows Vista and later read PNG-compressed icon entries of any size, which keeps the file
small and the images exactly as drawn. Each input must be a square 8-bit RGBA PNG of at most
256 pixels; entries are written in the order given.

    python3 tools/make-ico.py -o resources/brvFlashmate.ico a-256.png a-128.png ...
"""

import argparse
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICONDIR = struct.Struct("<HHH")  # reserved, type (1 = icon), image count
ICONDIRENTRY = struct.Struct("<BBBBHHII")  # w, h, colours, reserved, planes, bpp, size, offset
ICON_TYPE = 1
MAX_SIZE = 256
COLOR_TYPE_RGBA = 6


class IcoError(Exception):
    pass


def png_size(data, name):
    """Returns the side of a square 8-bit RGBA PNG, checking what an icon entry relies on."""
    if not data.startswith(PNG_SIGNATURE):
        raise IcoError(f"{name}: not a PNG file")
    # IHDR must be the first chunk: length, type, then width, height, depth, colour type.
    if len(data) < 33 or data[12:16] != b"IHDR":
        raise IcoError(f"{name}: PNG has no IHDR chunk")
    width, height, depth, color_type = struct.unpack(">IIBB", data[16:26])
    if width != height:
        raise IcoError(f"{name}: image is {width}x{height}, icons must be square")
    if not 1 <= width <= MAX_SIZE:
        raise IcoError(f"{name}: {width} px is outside 1..{MAX_SIZE}")
    if depth != 8 or color_type != COLOR_TYPE_RGBA:
        # The directory entry claims 32 bits per pixel, so the PNG has to match it.
        raise IcoError(f"{name}: not 8-bit RGBA (bit depth {depth}, colour type {color_type})")
    return width


def build_ico(images):
    """images: list of (name, png bytes). Returns the .ico file's bytes."""
    if not images:
        raise IcoError("no images given")
    if len(images) > 0xFFFF:
        raise IcoError("too many images")
    sizes = [png_size(data, name) for name, data in images]
    seen = set()
    for (name, _), size in zip(images, sizes):
        if size in seen:
            raise IcoError(f"{name}: a {size} px image was already given")
        seen.add(size)

    header = ICONDIR.pack(0, ICON_TYPE, len(images))
    offset = ICONDIR.size + ICONDIRENTRY.size * len(images)
    entries = []
    for (_, data), size in zip(images, sizes):
        # A width or height byte of 0 stands for 256.
        side = 0 if size == MAX_SIZE else size
        entries.append(ICONDIRENTRY.pack(side, side, 0, 0, 1, 32, len(data), offset))
        offset += len(data)
    return header + b"".join(entries) + b"".join(data for _, data in images)


def main(argv):
    parser = argparse.ArgumentParser(description="Pack PNG images into a Windows .ico file.")
    parser.add_argument("-o", "--output", required=True, help="the .ico file to write")
    parser.add_argument("pngs", nargs="+", help="square 8-bit RGBA PNG images, up to 256 px")
    args = parser.parse_args(argv)

    try:
        images = []
        for path in args.pngs:
            with open(path, "rb") as f:
                images.append((path, f.read()))
        ico = build_ico(images)
        with open(args.output, "wb") as f:
            f.write(ico)
    except (OSError, IcoError) as e:
        print(f"make-ico: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
