#!/usr/bin/env python3
"""make_sprites.py: draws the program's bitmap resources and its icon.

Writes, next to this script:
  bitmap2.bmp   121 x 79, 1 bpp  mask of the storm-sky patch (rounded top corners, ragged bottom)
  bitmap3.bmp   121 x 79, 24 bpp storm-sky patch: slate billows, darker underneath, their crowns
                                 fading into haze at the top edge
  bitmap4.bmp    47 x 52, 1 bpp  mask of the small cloud (a cluster of round puffs)
  bitmap5.bmp    47 x 52, 24 bpp small cloud: slate and blue-grey, lit from the upper left, with a
                                 darker base
  bitmap6.bmp .. bitmap15.bmp
                 47 x 52, 1 bpp  ten debris masks: irregular rounded clods
  icon.bmp       32 x 32, 32 bpp a tornado funnel in a grey sky, with alpha
  icon.png       the same icon for the desktop entry

Masks are black (bit 0) inside the shape and white (bit 1) outside; each colour sprite is pure
black wherever its mask is white, so it can be ORed into the hole its mask cut.

The output depends on nothing but this file: a private generator drives every random choice,
and the drawing uses only +, -, *, / and sqrt, which IEEE 754 rounds the same way everywhere.
The build never runs this script; its output is committed.

  make_sprites.py                 write the files
  make_sprites.py --check         exit 1 unless the committed files are what this draws
  make_sprites.py --preview FILE  also write a PNG contact sheet of the set, scaled up 3x
                                  (drawn by sprite_sheet.py)
"""

import argparse
import math
import os
import struct
import sys
import zlib

MASK64 = (1 << 64) - 1
HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 0x566F7274656C3031


# ---- Randomness --------------------------------------------------------------------------

class SplitMix64:
    """A small, well-known 64-bit generator: all random choices come from here."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def uniform(self, lo=0.0, hi=1.0):
        return lo + (hi - lo) * ((self.next() >> 11) / float(1 << 53))


def lattice(ix, iy, seed):
    """A value in [0, 1) for an integer lattice point, from an integer hash."""
    h = (ix * 0x9E3779B1 + iy * 0x85EBCA77 + seed * 0xC2B2AE3D) & MASK64
    h ^= h >> 33
    h = (h * 0xFF51AFD7ED558CCD) & MASK64
    h ^= h >> 33
    h = (h * 0xC4CEB9FE1A85EC53) & MASK64
    h ^= h >> 33
    return (h >> 11) / float(1 << 53)


def fade(t):
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0)


def value_noise(x, y, seed):
    """Smooth value noise in [0, 1)."""
    x0 = math.floor(x)
    y0 = math.floor(y)
    fx = fade(x - x0)
    fy = fade(y - y0)
    a = lattice(x0, y0, seed)
    b = lattice(x0 + 1, y0, seed)
    c = lattice(x0, y0 + 1, seed)
    d = lattice(x0 + 1, y0 + 1, seed)
    top = a + (b - a) * fx
    bottom = c + (d - c) * fx
    return top + (bottom - top) * fy


def fbm(x, y, seed, octaves):
    """Fractal sum of value noise, normalised to [0, 1)."""
    total = 0.0
    weight = 1.0
    norm = 0.0
    for octave in range(octaves):
        total += weight * value_noise(x, y, seed + octave * 7919)
        norm += weight
        weight *= 0.5
        x = x * 2.03 + 17.1
        y = y * 2.03 + 5.3
    return total / norm


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smoothstep(e0, e1, v):
    t = clamp((v - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def to_byte(v):
    return int(clamp(v, 0.0, 255.0) + 0.5)


# ---- Storm-sky patch ---------------------------------------------------------------------

SKY_W, SKY_H = 121, 79
SKY_CORNER = 13.0


def sky_bottom(x, seed):
    """Depth of the ragged lower edge below the bottom row at column x (pixels)."""
    ragged = fbm(x / 15.0, 3.7, seed, 3)
    scallop = value_noise(x / 7.0, 9.1, seed + 3)
    edge = min(x + 0.5, SKY_W - x - 0.5) / 22.0
    taper = 1.0 - clamp(edge)
    return 4.0 + 26.0 * ragged * ragged + 5.0 * scallop + 16.0 * taper * taper


def sky_mask(seed):
    depth = [sky_bottom(x, seed) for x in range(SKY_W)]
    mask = []
    for y in range(SKY_H):
        row = []
        for x in range(SKY_W):
            px, py = x + 0.5, y + 0.5
            inside = py < SKY_H - depth[x]
            if py < SKY_CORNER:
                # Rounded top corners: outside the quarter circles in the two top corners.
                cx = min(max(px, SKY_CORNER), SKY_W - SKY_CORNER)
                dx, dy = px - cx, py - SKY_CORNER
                if dx * dx + dy * dy > SKY_CORNER * SKY_CORNER:
                    inside = False
            row.append(inside)
        mask.append(row)
    return mask, depth


def smooth_max(a, b, k):
    """max(a, b) with the crease rounded off over a width of k."""
    h = max(k - abs(a - b), 0.0) / k
    return max(a, b) + h * h * k * 0.25


def sky_puffs(rng):
    """Rows of billows (x, y, r) across the patch, larger at the top."""
    puffs = []
    for row in range(5):
        y = 4.0 + row * 15.5
        x = rng.uniform(-14.0, -4.0)
        while x < SKY_W + 12.0:
            r = rng.uniform(11.0, 17.0) - row * 0.8
            puffs.append((x, y + rng.uniform(-4.0, 4.0), r))
            x += r * rng.uniform(1.1, 1.5)
    return puffs


def sky_height(px, py, puffs, seed):
    """Height of the billows: a soft union of flattened domes, warped and roughened by noise
    so that no dome stays a clean circle."""
    qx = px + 9.0 * (fbm(px / 24.0, py / 18.0, seed + 11, 2) - 0.5)
    qy = py + 7.0 * (fbm(px / 24.0, py / 18.0, seed + 12, 2) - 0.5)
    h = 0.0
    for cx, cy, r in puffs:
        dx, dy = qx - cx, (qy - cy) * 1.3
        d2 = dx * dx + dy * dy
        if d2 < r * r:
            h = smooth_max(h, 0.8 * math.sqrt(r * r - d2), 6.0)
    return h + 3.5 * fbm(px / 12.0, py / 8.0, seed + 13, 3)


def sky_crown(x, seed):
    """How far below the patch's top edge the billows' crowns begin at column x (pixels): a
    scalloped line, so the top edge of the patch is a row of crowns over darker gaps."""
    rise = fbm(x / 11.0, 1.3, seed + 21, 2)
    bump = value_noise(x / 5.0, 4.9, seed + 22)
    return -5.0 + 20.0 * rise * rise + 6.0 * bump


def sky_image(mask, depth, puffs, seed):
    # Slate storm colours: near-black slate underneath, blue-grey bodies, pale lit tops.
    dark = (20.0, 23.0, 30.0)
    mid = (62.0, 70.0, 84.0)
    light = (142.0, 152.0, 168.0)
    haze = (38.0, 43.0, 54.0)  # the gaps between the crowns, close to the small clouds' bases
    lx, ly, lz = -0.25, -0.75, 0.62
    norm = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / norm, ly / norm, lz / norm
    crown = [sky_crown(x + 0.5, seed) for x in range(SKY_W)]
    image = []
    for y in range(SKY_H):
        row = []
        for x in range(SKY_W):
            if not mask[y][x]:
                row.append((0, 0, 0))
                continue
            px, py = x + 0.5, y + 0.5
            h = sky_height(px, py, puffs, seed)
            gx = sky_height(px + 1.0, py, puffs, seed) - sky_height(px - 1.0, py, puffs, seed)
            gy = sky_height(px, py + 1.0, puffs, seed) - sky_height(px, py - 1.0, puffs, seed)
            nx, ny, nz = -gx / 2.0, -gy / 2.0, 1.0
            n = math.sqrt(nx * nx + ny * ny + nz * nz)
            lambert = clamp((nx * lx + ny * ly + nz * lz) / n)
            t = py / SKY_H
            under = clamp((SKY_H - depth[x] - py) / 16.0)  # 0 at the ragged edge, 1 above it
            mottle = fbm(px / 7.0, py / 5.0, seed, 4)
            depth_shade = clamp((h - 3.0) / 10.0)  # the creases between billows stay dark
            tone = (0.08 + 0.9 * lambert * (0.4 + 0.6 * depth_shade)) * (0.7 + 0.6 * mottle)
            tone *= (1.0 - 0.7 * t * t) * (0.5 + 0.5 * under)
            tone = clamp(tone)
            colour = mix(dark, mid, clamp(tone * 1.6)) if tone < 0.625 else mix(
                mid, light, clamp((tone - 0.625) / 0.375))
            # Above the crowns the patch is haze, faded in over a few pixels, so that its
            # straight top edge never carries the bright crowns along its whole length.
            behind = smoothstep(crown[x] + 3.0, crown[x] - 1.0, py)
            haze_tone = mix(haze, dark, 0.4 * fbm(px / 6.0, py / 3.0, seed + 23, 2))
            colour = mix(colour, haze_tone, 0.85 * behind)
            row.append(tuple(max(10, to_byte(c)) for c in colour))
        image.append(row)
    return image


# ---- Small cloud -------------------------------------------------------------------------

CLOUD_W, CLOUD_H = 47, 52


CLOUD_BASE = 45.5  # the flat underside


def cloud_puffs(rng):
    """Circles (x, y, r) whose union is the cloud: a broad base with rounded heads on top."""
    base = [(12.5, 35.0, 10.0), (24.0, 32.0, 13.0), (35.0, 35.5, 9.5), (17.5, 21.5, 9.0),
            (30.0, 19.5, 9.5), (8.0, 30.0, 5.5), (40.0, 29.0, 5.5)]
    return [(x + rng.uniform(-0.8, 0.8), y + rng.uniform(-0.8, 0.8), r + rng.uniform(-0.5, 0.5))
            for x, y, r in base]


def cloud_height(px, py, puffs, seed):
    """Height of a soft union of spheres, with a little noise on the radii; negative outside
    (minus the distance to the nearest sphere)."""
    best = -1e9
    for i, (cx, cy, r) in enumerate(puffs):
        rr = r * (0.95 + 0.1 * value_noise(px / 5.0, py / 5.0, seed + i))
        dx, dy = px - cx, py - cy
        d2 = dx * dx + dy * dy
        if d2 < rr * rr:
            h = math.sqrt(rr * rr - d2)
            best = smooth_max(best, h, 5.0) if best > 0.0 else h
        else:
            best = max(best, rr - math.sqrt(d2))
    return min(best, 2.0 * (CLOUD_BASE - py)) if best > 0.0 else best


def cloud_mask(puffs, seed):
    return [[cloud_height(x + 0.5, y + 0.5, puffs, seed) > 0.0 for x in range(CLOUD_W)]
            for y in range(CLOUD_H)]


def cloud_image(mask, puffs, seed):
    # Storm colours: a darker base, slate and blue-grey bodies side by side, lighter tops.
    shadow = (30.0, 34.0, 42.0)
    slate = (84.0, 90.0, 100.0)
    blue_grey = (72.0, 86.0, 106.0)
    light = (150.0, 160.0, 176.0)
    lx, ly, lz = -0.5, -0.65, 0.58
    norm = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / norm, ly / norm, lz / norm
    image = []
    for y in range(CLOUD_H):
        row = []
        for x in range(CLOUD_W):
            if not mask[y][x]:
                row.append((0, 0, 0))
                continue
            px, py = x + 0.5, y + 0.5
            gx = cloud_height(px + 0.75, py, puffs, seed) - cloud_height(px - 0.75, py, puffs, seed)
            gy = cloud_height(px, py + 0.75, puffs, seed) - cloud_height(px, py - 0.75, puffs, seed)
            nx, ny, nz = -gx / 1.5, -gy / 1.5, 1.0
            n = math.sqrt(nx * nx + ny * ny + nz * nz)
            # Wrapped light: soft like vapour, not hard like stone.
            lit = clamp(0.42 + 0.58 * (nx * lx + ny * ly + nz * lz) / n)
            mottle = fbm(px / 3.5, py / 3.5, seed + 200, 3)
            base = smoothstep(CLOUD_BASE - 14.0, CLOUD_BASE, py)  # 1 at the flat underside
            tone = clamp(lit * (0.62 + 0.7 * mottle) - 0.45 * (py / CLOUD_H) - 0.25 * base + 0.1)
            body = mix(slate, blue_grey, fbm(px / 9.0, py / 9.0, seed + 201, 2))
            colour = mix(shadow, body, clamp(tone / 0.6)) if tone < 0.6 else mix(
                body, light, clamp((tone - 0.6) / 0.4))
            gleam = lit * lit
            gleam *= gleam * gleam
            colour = mix(colour, (188.0, 196.0, 208.0), 0.25 * gleam * (1.0 - base))
            row.append(tuple(max(12, to_byte(c)) for c in colour))
        image.append(row)
    return image


# ---- Debris clods ------------------------------------------------------------------------

def clod_mask(rng, seed):
    """An irregular rounded clod: an ellipse whose radius follows smooth noise on the circle."""
    cx = CLOUD_W / 2.0 + rng.uniform(-1.2, 1.2)
    cy = CLOUD_H / 2.0 + rng.uniform(-1.2, 1.2)
    ax = rng.uniform(21.5, 23.5)
    ay = rng.uniform(23.5, 26.0)
    roughness = rng.uniform(0.2, 0.34)
    reach = rng.uniform(0.9, 1.6)  # how far round the circle the noise is sampled: lumpiness
    flat = rng.uniform(0.0, 0.35)  # a flattened top, as torn off the ground
    ox, oy = rng.uniform(0, 50), rng.uniform(0, 50)
    mask = []
    for y in range(CLOUD_H):
        row = []
        for x in range(CLOUD_W):
            dx = (x + 0.5 - cx) / ax
            dy = (y + 0.5 - cy) / ay
            d = math.sqrt(dx * dx + dy * dy)
            if d == 0.0:
                row.append(True)
                continue
            ux, uy = dx / d, dy / d
            n = fbm(ox + reach * ux, oy + reach * uy, seed, 3)
            nibble = value_noise(ox + 3.1 * ux, oy + 3.1 * uy, seed + 31)
            radius = 1.0 + roughness * (2.0 * n - 1.0) - 0.07 * nibble
            if uy < 0.0:
                radius -= flat * uy * uy * 0.25
            row.append(d < radius)
        mask.append(row)
    return mask


# ---- Icon --------------------------------------------------------------------------------

ICON_SIZE = 32


def funnel_centre(t):
    u = 2.0 * t - 1.0
    return 16.0 - 2.6 * u + 2.8 * u * u * u


def icon_sample(px, py, seed):
    """Colour and coverage (r, g, b, a) of one sample point of the icon."""
    # Rounded square tile.
    r = 5.0
    qx = max(abs(px - 16.0) - (16.0 - r), 0.0)
    qy = max(abs(py - 16.0) - (16.0 - r), 0.0)
    if qx * qx + qy * qy > r * r:
        return (0.0, 0.0, 0.0, 0.0)
    t = py / 32.0
    sky = mix((80.0, 86.0, 100.0), (190.0, 192.0, 198.0), smoothstep(0.1, 0.85, t))
    sky = mix(sky, (198.0, 200.0, 204.0), 0.25 * fbm(px / 6.0, py / 3.0, seed, 3))
    colour = sky
    ground_top = 26.0 + 1.2 * value_noise(px / 5.0, 1.0, seed + 9)
    if py > ground_top:
        colour = mix((92.0, 98.0, 58.0), (58.0, 56.0, 36.0), clamp((py - ground_top) / 5.0))
    # Heavy cloud deck at the top with a bumpy underside.
    deck = 5.5 + 2.2 * fbm(px / 4.0, 2.0, seed + 3, 3)
    if py < deck:
        colour = mix((96.0, 98.0, 108.0), (52.0, 54.0, 62.0), clamp(py / deck))
    # The funnel: wide under the deck, a thin tip that touches the ground.
    ft = (py - 3.0) / 24.0
    if 0.0 <= ft <= 1.0:
        half = 0.9 + 9.0 * (1.0 - ft) * (1.0 - 0.6 * ft)
        dx = px - funnel_centre(ft)
        if abs(dx) < half:
            across = dx / half
            swirl = value_noise(py * 0.9 + 2.5 * across, across * 1.5, seed + 17)
            band = 0.5 + 0.5 * (2.0 * abs((py * 0.55 + 1.3 * across) % 1.0 - 0.5))
            shade = 0.2 + 0.55 * band * (0.5 + 0.5 * swirl) - 0.25 * across
            funnel = mix((34.0, 36.0, 44.0), (128.0, 130.0, 140.0), clamp(shade))
            colour = mix(colour, funnel, smoothstep(1.0, 0.75, abs(across)))
    # A dust cloud where the tip touches the ground.
    tip = funnel_centre(1.0)
    dx, dy = (px - tip) / 5.0, (py - 27.0) / 2.4
    dust = 1.0 - (dx * dx + dy * dy)
    if dust > 0.0:
        colour = mix(colour, (120.0, 104.0, 78.0), clamp(dust * 1.6) * 0.85)
    return (colour[0], colour[1], colour[2], 255.0)


def icon_pixels(seed):
    """32 x 32 ARGB, 4 x 4 samples a pixel."""
    rows = []
    for y in range(ICON_SIZE):
        row = []
        for x in range(ICON_SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = icon_sample(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0, seed)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / 16.0
            if acc[3] > 0.0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0.0, 0.0, 0.0]
            row.append((to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]), to_byte(alpha)))
        rows.append(row)
    return rows


# ---- BMP and PNG writers -----------------------------------------------------------------

def bmp_bytes(width, height, bits, rows, palette=None):
    """An uncompressed bottom-up BMP; rows are given top-down."""
    stride = ((width * bits + 31) // 32) * 4
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in (palette or []))
    offset = 14 + 40 + len(pal)
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 1:
            for x0 in range(0, width, 8):
                byte = 0
                for i in range(8):
                    if x0 + i < width and row[x0 + i]:
                        byte |= 0x80 >> i
                line.append(byte)
        elif bits == 24:
            for r, g, b in row:
                line += bytes((b, g, r))
        else:
            for r, g, b, a in row:
                line += bytes((b, g, r, a))
        line += bytes(stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835,
                       len(palette or []), 0)
    return header + info + pal + bytes(data)


def mask_bmp(mask):
    # Bit 1 (white) outside the shape, bit 0 (black) inside.
    rows = [[not inside for inside in row] for row in mask]
    return bmp_bytes(len(mask[0]), len(mask), 1, rows, [(0, 0, 0), (255, 255, 255)])


def stored_zlib(data):
    """A zlib stream of stored (uncompressed) blocks: the same bytes whatever zlib is installed."""
    out = bytearray(b"\x78\x01")
    for start in range(0, max(len(data), 1), 65535):
        block = data[start:start + 65535]
        final = 1 if start + 65535 >= len(data) else 0
        out += struct.pack("<BHH", final, len(block), len(block) ^ 0xFFFF) + block
    return bytes(out + struct.pack(">I", zlib.adler32(data) & 0xFFFFFFFF))


def png_bytes(width, height, rows, compress=False):
    """A PNG of RGB rows, or of RGBA rows (then with alpha). Uncompressed unless asked, so that
    the bytes depend on nothing but this file."""
    channels = len(rows[0][0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8,
                                         6 if channels == 4 else 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9) if compress else stored_zlib(bytes(raw)))
            + chunk(b"IEND", b""))


# ---- The set -----------------------------------------------------------------------------

def build():
    """Everything, as {file name: (bytes, picture data for the preview)}."""
    rng = SplitMix64(SEED)
    sky_seed = rng.next() & 0xFFFFFF
    sky_m, sky_depth = sky_mask(sky_seed)
    sky_i = sky_image(sky_m, sky_depth, sky_puffs(rng), sky_seed)
    cloud_seed = rng.next() & 0xFFFFFF
    puffs = cloud_puffs(rng)
    cloud_m = cloud_mask(puffs, cloud_seed)
    cloud_i = cloud_image(cloud_m, puffs, cloud_seed)
    clods = [clod_mask(rng, rng.next() & 0xFFFFFF) for _ in range(10)]
    icon = icon_pixels(rng.next() & 0xFFFFFF)

    files = {
        "bitmap2.bmp": mask_bmp(sky_m),
        "bitmap3.bmp": bmp_bytes(SKY_W, SKY_H, 24, sky_i),
        "bitmap4.bmp": mask_bmp(cloud_m),
        "bitmap5.bmp": bmp_bytes(CLOUD_W, CLOUD_H, 24, cloud_i),
        "icon.bmp": bmp_bytes(ICON_SIZE, ICON_SIZE, 32, icon),
        "icon.png": png_bytes(ICON_SIZE, ICON_SIZE, icon),
    }
    for i, clod in enumerate(clods):
        files["bitmap%d.bmp" % (i + 6)] = mask_bmp(clod)
    pictures = {"sky": (sky_m, sky_i), "cloud": (cloud_m, cloud_i), "clods": clods, "icon": icon}
    return files, pictures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the files on disk instead of writing them")
    parser.add_argument("--out", default=HERE, help="folder for the bitmaps (default: here)")
    parser.add_argument("--preview", help="also write a PNG contact sheet here")
    args = parser.parse_args()

    files, pictures = build()
    stale = []
    for name, data in sorted(files.items()):
        path = os.path.join(args.out, name)
        if args.check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if args.preview:
        import sprite_sheet  # only needed here; it imports this module
        with open(args.preview, "wb") as f:
            f.write(sprite_sheet.preview(pictures))
    if stale:
        print("make_sprites.py: differs from what the generator draws: " + ", ".join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
