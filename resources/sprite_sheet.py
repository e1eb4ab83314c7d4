"""sprite_sheet.py: a PNG contact sheet of the sprite set, for the README (make_sprites.py
--preview). Not part of the resources: nothing checks its bytes."""

import math

from make_sprites import (CLOUD_H, CLOUD_W, ICON_SIZE, SKY_H, SKY_W, SplitMix64, fbm, mix,
                          png_bytes, to_byte)


def pile(pictures, width, height, scene):
    """The clouds piled the way a full-screen run piles them, on a 4:3 canvas of this width,
    cropped to its top: storm-sky patches first, then small clouds over them."""
    canvas_h = width * 3 // 4
    out = [[scene(x, y) for x in range(width)] for y in range(height)]
    rng = SplitMix64(12345)
    count = (width + 4) // 5
    for i in range(count):
        x = math.floor(rng.uniform() * width) - 20
        kind = "cloud" if i > 20 else "sky"
        cube = 125.0 if kind == "cloud" else 343.0
        y = int(canvas_h / 6.0 - (rng.uniform() * canvas_h ** 3 / cube) ** 0.333 + 0.5)
        mask, image = pictures[kind]
        for yy, row in enumerate(image):
            for xx, p in enumerate(row):
                if 0 <= y + yy < height and 0 <= x + xx < width and mask[yy][xx]:
                    out[y + yy][x + xx] = p
    return out


def preview(pictures, scale=3):
    """The set at 1x: masks beside images, each pair composited over a sample scene, the ten
    debris masks, the same masks filled as earth clods, and the icon; then scaled up."""
    paper = (226, 226, 230)
    gap = 8
    width = gap + 3 * (SKY_W + gap) + ICON_SIZE + gap
    width = max(width, gap + 10 * (CLOUD_W + gap))
    pile_w, pile_h = width - 2 * gap, 150
    height = gap + (SKY_H + gap) + (CLOUD_H + gap) + 2 * (CLOUD_H + gap) + pile_h + gap
    sheet = [[paper] * width for _ in range(height)]

    def scene(x, y):
        # A stand-in desktop: a blue gradient with a pale window.
        colour = mix((40.0, 90.0, 150.0), (120.0, 170.0, 210.0), y / 80.0)
        if 30 <= x < 90 and 40 <= y < 70:
            colour = (235.0, 235.0, 228.0)
        return tuple(to_byte(c) for c in colour)

    def put_mask(ox, oy, mask):
        for y, row in enumerate(mask):
            for x, inside in enumerate(row):
                sheet[oy + y][ox + x] = (0, 0, 0) if inside else (255, 255, 255)

    def put_image(ox, oy, image):
        for y, row in enumerate(image):
            for x, p in enumerate(row):
                sheet[oy + y][ox + x] = p

    def put_composite(ox, oy, mask, image):
        # What the engine does: AND the mask in (black hole), then OR the image in.
        for y, row in enumerate(image):
            for x, p in enumerate(row):
                d = (0, 0, 0) if mask[y][x] else scene(x, y)
                sheet[oy + y][ox + x] = tuple(d[i] | p[i] for i in range(3))

    def put_clod(ox, oy, mask, seed):
        for y, row in enumerate(mask):
            for x, inside in enumerate(row):
                if not inside:
                    continue
                rim = any(not mask[yy][xx] for yy, xx in ((y - 1, x), (y + 1, x), (y, x - 1),
                                                          (y, x + 1))
                          if 0 <= yy < CLOUD_H and 0 <= xx < CLOUD_W)
                n = fbm(x / 4.0, y / 4.0, seed, 3)
                light = 1.0 - 0.35 * (y / CLOUD_H)
                earth = mix((70.0, 50.0, 30.0), (150.0, 116.0, 74.0), n * light)
                if rim:
                    earth = mix(earth, (40.0, 28.0, 16.0), 0.7)
                sheet[oy + y][ox + x] = tuple(to_byte(c) for c in earth)

    y0 = gap
    sky_m, sky_i = pictures["sky"]
    put_mask(gap, y0, sky_m)
    put_image(2 * gap + SKY_W, y0, sky_i)
    put_composite(3 * gap + 2 * SKY_W, y0, sky_m, sky_i)
    for y, row in enumerate(pictures["icon"]):
        for x, (r, g, b, a) in enumerate(row):
            ox = 4 * gap + 3 * SKY_W
            base = sheet[y0 + y][ox + x]
            sheet[y0 + y][ox + x] = tuple(to_byte((c * a + base[i] * (255 - a)) / 255.0)
                                          for i, c in enumerate((r, g, b)))
    y0 += SKY_H + gap
    cloud_m, cloud_i = pictures["cloud"]
    put_mask(gap, y0, cloud_m)
    put_image(2 * gap + CLOUD_W, y0, cloud_i)
    put_composite(3 * gap + 2 * CLOUD_W, y0, cloud_m, cloud_i)
    y0 += CLOUD_H + gap
    for i, clod in enumerate(pictures["clods"]):
        put_mask(gap + i * (CLOUD_W + gap), y0, clod)
        put_clod(gap + i * (CLOUD_W + gap), y0 + CLOUD_H + gap, clod, 900 + i)

    y0 += 2 * (CLOUD_H + gap)
    put_image(gap, y0, pile(pictures, pile_w, pile_h, scene))

    big = []
    for row in sheet:
        wide = [p for p in row for _ in range(scale)]
        big.extend([wide] * scale)
    return png_bytes(width * scale, height * scale, big, compress=True)
