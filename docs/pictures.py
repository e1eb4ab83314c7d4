#!/usr/bin/env python3
"""pictures.py: the pictures of the README, made with the standard library only.

  pictures.py desktop OUT.bmp [WIDTH HEIGHT]   a desktop-like 24 bpp BMP (wallpaper landscape,
                                               icons, two windows, a task bar), from a fixed seed
  pictures.py png IN.bmp OUT.png               a 24 or 32 bpp BMP as a PNG
  pictures.py strip OUT.png SCALE IN.bmp...    the BMPs side by side, each shrunk by SCALE
  pictures.py xwd IN.xwd OUT.png               an xwd dump (24 or 32 bits a pixel) as a PNG
  pictures.py toxwd IN.bmp OUT.xwd             a BMP as an xwd dump (for xwud to show)
  pictures.py zoom IN.png|IN.xwd OUT.png X Y W H FACTOR
                                               a W x H crop at X, Y, each pixel FACTOR x FACTOR
  pictures.py side OUT.png IN.png...           PNGs side by side on white, 8 pixels apart
"""
import random
import struct
import sys
import zlib


def write_bmp(path, width, height, pixel_rows):
    """pixel_rows: top row first, each a bytearray of R, G, B triples."""
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixel_rows):
        line = bytearray()
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        body += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def read_bmp(path):
    """Returns width, height and the rows (top first) as bytearrays of R, G, B."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    _, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    top_down = height < 0
    height = abs(height)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(height):
        src = y if top_down else height - 1 - y
        base = offset + src * stride
        row = bytearray(width * 3)
        for x in range(width):
            b, g, r = data[base + x * step:base + x * step + 3]
            row[3 * x:3 * x + 3] = bytes((r, g, b))
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(row) for row in rows)

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def read_xwd(path):
    """An X window dump of a TrueColor visual, 24 or 32 bits a pixel (what xwd writes for a
    depth-24 screen). Returns width, height and the rows (top first) as R, G, B bytearrays."""
    data = open(path, "rb").read()
    fields = struct.unpack_from(">25I", data, 0)
    header_size, version, _, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if version != 7 or bits_per_pixel not in (24, 32):
        raise SystemExit("pictures.py: %s is not a 24 or 32 bpp xwd dump" % path)
    offset = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        n = 0
        while mask and not mask & 1:
            mask >>= 1
            n += 1
        return n

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        base = offset + y * bytes_per_line
        row = bytearray(width * 3)
        for x in range(width):
            raw = data[base + x * step:base + x * step + step]
            value = int.from_bytes(raw, "little" if order == "<" else "big")
            row[3 * x] = (value & red_mask) >> shifts[0]
            row[3 * x + 1] = (value & green_mask) >> shifts[1]
            row[3 * x + 2] = (value & blue_mask) >> shifts[2]
        rows.append(row)
    return width, height, rows


def write_xwd(path, width, height, rows):
    """A 24-bit TrueColor ZPixmap dump, 32 bits a pixel, least significant byte first."""
    name = b"vortel\0"
    header_size = 100 + len(name)
    fields = [header_size, 7, 2, 24, width, height, 0, 0, 32, 0, 32, 32, width * 4, 4,
              0xFF0000, 0xFF00, 0xFF, 8, 256, 0, width, height, 0, 0, 0]
    body = bytearray()
    for row in rows:
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            body += bytes((b, g, r, 0))
    with open(path, "wb") as f:
        f.write(struct.pack(">25I", *fields) + name + bytes(body))


def read_png(path):
    """An 8-bit RGB PNG without interlacing (what write_png writes)."""
    data = open(path, "rb").read()
    pos = 8
    idat = b""
    width = height = 0
    while pos < len(data):
        length, = struct.unpack_from(">I", data, pos)
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 2 or interlace:
                raise SystemExit("pictures.py: %s is not an 8-bit RGB PNG" % path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, rows


def read_any(path):
    if path.endswith(".xwd"):
        return read_xwd(path)
    if path.endswith(".png"):
        return read_png(path)
    return read_bmp(path)


def zoom(width, height, rows, x0, y0, w, h, factor):
    out = []
    for y in range(y0, y0 + h):
        src = rows[y] if 0 <= y < height else bytearray(width * 3)
        line = bytearray()
        for x in range(x0, x0 + w):
            pixel = bytes(src[3 * x:3 * x + 3]) if 0 <= x < width else b"\xff\xff\xff"
            line += pixel * factor
        out.extend(bytearray(line) for _ in range(factor))
    return w * factor, h * factor, out


def side_by_side(pictures, gap=8):
    total = sum(w for w, _, _ in pictures) + gap * (len(pictures) - 1)
    height = max(h for _, h, _ in pictures)
    rows = [bytearray(b"\xff" * total * 3) for _ in range(height)]
    x0 = 0
    for w, h, src in pictures:
        for y in range(h):
            rows[y][3 * x0:3 * (x0 + w)] = src[y]
        x0 += w + gap
    return total, height, rows


def desktop(width, height):
    rnd = random.Random(1996)
    rows = [bytearray(width * 3) for _ in range(height)]

    def put(x, y, colour):
        if 0 <= x < width and 0 <= y < height:
            rows[y][3 * x:3 * x + 3] = bytes(colour)

    def rect(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(height, y1)):
            for x in range(max(0, x0), min(width, x1)):
                rows[y][3 * x:3 * x + 3] = bytes(colour)

    horizon = height * 45 // 100
    # Sky: a gradient from deep blue to a pale haze at the horizon.
    for y in range(horizon):
        t = y / horizon
        colour = (int(40 + 150 * t), int(90 + 120 * t), int(190 + 50 * t))
        for x in range(width):
            put(x, y, colour)
    # Far hills and a nearer ridge, then fields in furrowed strips down to the bottom.
    ridges = [(horizon - height // 12, (96, 118, 150), 0.011), (horizon - height // 30, (70, 110, 80), 0.023)]
    for top, colour, freq in ridges:
        phase = rnd.random() * 6.3
        for x in range(width):
            import math
            crest = top + int(height / 28 * math.sin(x * freq + phase) + height / 60 * math.sin(x * freq * 3.1))
            for y in range(crest, horizon):
                put(x, y, colour)
    field_colours = [(112, 150, 60), (150, 170, 70), (96, 128, 48), (180, 160, 90), (124, 164, 84)]
    y = horizon
    band = 0
    while y < height:
        h = 10 + (y - horizon) // 8 + rnd.randrange(6)
        base = field_colours[band % len(field_colours)]
        slope = rnd.uniform(-0.6, 0.6)
        for yy in range(y, min(height, y + h)):
            for x in range(width):
                furrow = ((x + int(slope * (yy - y))) // 6) % 2
                shade = -14 if furrow else 0
                noise = rnd.randrange(-6, 7)
                put(x, yy, tuple(max(0, min(255, c + shade + noise)) for c in base))
        y += h
        band += 1
    # A few trees along the field edges.
    for _ in range(40):
        tx, ty = rnd.randrange(width), rnd.randrange(horizon, height - 60)
        r = rnd.randrange(5, 11)
        for yy in range(-r, r + 1):
            for xx in range(-r, r + 1):
                if xx * xx + yy * yy <= r * r:
                    put(tx + xx, ty + yy, (30 + rnd.randrange(20), 80 + rnd.randrange(30), 30))
        rect(tx - 1, ty + r, tx + 2, ty + r + 6, (90, 60, 30))
    # Desktop icons down the left edge.
    for i in range(5):
        y0 = 16 + i * 72
        rect(22, y0, 54, y0 + 32, (240, 230, 140) if i % 2 else (200, 220, 250))
        rect(26, y0 + 4, 50, y0 + 28, (60, 100, 170) if i % 2 else (90, 140, 90))
        rect(14, y0 + 38, 62, y0 + 46, (255, 255, 255))

    def window(x0, y0, w, h, title):
        rect(x0 + 6, y0 + 6, x0 + w + 6, y0 + h + 6, (20, 30, 30))  # shadow
        rect(x0, y0, x0 + w, y0 + h, (212, 208, 200))
        rect(x0 + 3, y0 + 3, x0 + w - 3, y0 + 22, title)
        for k in range(3):
            rect(x0 + w - 22 - 18 * k, y0 + 6, x0 + w - 8 - 18 * k, y0 + 19, (212, 208, 200))
        rect(x0 + 8, y0 + 30, x0 + w - 8, y0 + h - 8, (255, 255, 255))
        for line in range(y0 + 38, y0 + h - 16, 14):
            length = rnd.randrange(w // 3, w - 30)
            rect(x0 + 14, line, x0 + 14 + length, line + 6, (70, 70, 90))

    window(width * 30 // 100, height * 12 // 100, width * 40 // 100, height * 30 // 100, (10, 36, 106))
    window(width * 58 // 100, height * 50 // 100, width * 34 // 100, height * 28 // 100, (128, 128, 128))
    # The task bar with its start button and clock.
    rect(0, height - 30, width, height, (192, 192, 192))
    rect(0, height - 30, width, height - 28, (255, 255, 255))
    rect(3, height - 26, 66, height - 4, (212, 208, 200))
    rect(8, height - 20, 22, height - 8, (200, 40, 30))
    rect(width - 80, height - 26, width - 4, height - 4, (170, 170, 170))
    return rows


def main(argv):
    if len(argv) >= 2 and argv[0] == "desktop":
        width = int(argv[2]) if len(argv) > 2 else 1024
        height = int(argv[3]) if len(argv) > 3 else 768
        write_bmp(argv[1], width, height, desktop(width, height))
    elif len(argv) == 3 and argv[0] == "png":
        write_png(argv[2], *read_bmp(argv[1]))
    elif len(argv) == 3 and argv[0] == "toxwd":
        write_xwd(argv[2], *read_bmp(argv[1]))
    elif len(argv) == 3 and argv[0] == "xwd":
        write_png(argv[2], *read_xwd(argv[1]))
    elif len(argv) == 8 and argv[0] == "zoom":
        x, y, w, h, factor = (int(v) for v in argv[3:])
        write_png(argv[2], *zoom(*read_any(argv[1]), x, y, w, h, factor))
    elif len(argv) >= 3 and argv[0] == "side":
        write_png(argv[1], *side_by_side([read_any(p) for p in argv[2:]]))
    elif len(argv) >= 4 and argv[0] == "strip":
        scale = int(argv[2])
        frames = [read_bmp(p) for p in argv[3:]]
        gap = 4
        widths = [w // scale for w, _, _ in frames]
        height = max(h // scale for _, h, _ in frames)
        total = sum(widths) + gap * (len(frames) - 1)
        rows = [bytearray(b"\xff" * total * 3) for _ in range(height)]
        x0 = 0
        for (w, h, src), sw in zip(frames, widths):
            for y in range(h // scale):
                for x in range(sw):
                    # the average of each scale x scale block
                    acc = [0, 0, 0]
                    for yy in range(scale):
                        row = src[y * scale + yy]
                        for xx in range(scale):
                            p = 3 * (x * scale + xx)
                            acc[0] += row[p]; acc[1] += row[p + 1]; acc[2] += row[p + 2]
                    n = scale * scale
                    rows[y][3 * (x0 + x):3 * (x0 + x) + 3] = bytes(c // n for c in acc)
            x0 += sw + gap
        write_png(argv[1], total, height, rows)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
