"""Reading the PNG files kovanleth writes (8-bit RGB, filter 0 on every row),
for the scripts and the tests that check or repack them.

  read_png(data)      the chunks and the unpacked image, every CRC checked
  png_problem(path)   None for a whole PNG of the program's kind, else what is wrong
  rgb_rows(png)       the pixels, row after row, without the filter bytes
  recompress(path)    the same pixels with the image data packed by zlib level 9

Run as a program: `python3 scripts/png_file.py recompress FILE.png`.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PngError(Exception):
    pass


class Png:
    def __init__(self, width, height, depth, colour, chunks, image):
        self.width, self.height, self.depth, self.colour = width, height, depth, colour
        self.chunks = chunks  # [(kind, body)] in file order
        self.image = image    # the zlib stream of the IDAT chunks, unpacked


def read_png(data):
    """Walks the chunks, checking each CRC; raises PngError for a damaged file."""
    if data[:8] != SIGNATURE:
        raise PngError("no PNG signature")
    at, idat, chunks = 8, b"", []
    width = height = depth = colour = 0
    while at + 12 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        if at + 12 + length > len(data):
            break
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise PngError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT":
            idat += body
        chunks.append((kind, body))
        at += 12 + length
    types = [kind for kind, _ in chunks]
    if at != len(data) or not types or types[0] != b"IHDR" or types[-1] != b"IEND":
        raise PngError(f"chunks {types!r}, {len(data) - at} bytes left over")
    try:
        image = zlib.decompress(idat)
    except zlib.error as e:
        raise PngError(f"image data: {e}") from None
    return Png(width, height, depth, colour, chunks, image)


def png_problem(path):
    """None when path is a whole PNG of the program's kind, else what is wrong."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        png = read_png(data)
    except PngError as e:
        return str(e)
    if len(png.image) != png.height * (png.width * 3 + 1):
        return "image data of the wrong size"
    return None


def rgb_rows(png):
    """The RGB bytes of the image, rows joined; PngError unless 8-bit RGB with filter 0."""
    if (png.depth, png.colour) != (8, 2):
        raise PngError(f"depth {png.depth}, colour type {png.colour}: not 8-bit RGB")
    row = 1 + 3 * png.width
    if len(png.image) != row * png.height:
        raise PngError("image data of the wrong size")
    if any(png.image[y * row] != 0 for y in range(png.height)):
        raise PngError("a row with a filter other than 0")
    return b"".join(png.image[y * row + 1:(y + 1) * row] for y in range(png.height))


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def recompress(path, level=9):
    """Rewrites path with its image data in one IDAT packed at the zlib level;
    the program itself writes stored (uncompressed) blocks."""
    with open(path, "rb") as f:
        png = read_png(f.read())
    out = SIGNATURE
    for kind, body in png.chunks:
        if kind == b"IDAT":
            continue
        if kind == b"IEND":
            out += _chunk(b"IDAT", zlib.compress(png.image, level))
        out += _chunk(kind, body)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "recompress":
        sys.exit("usage: png_file.py recompress FILE.png")
    try:
        recompress(sys.argv[2])
    except (OSError, PngError) as e:
        sys.exit(f"png_file: {sys.argv[2]}: {e}")
