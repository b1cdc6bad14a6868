#!/usr/bin/env python3
"""Draws Talvoren's icons and pictures; standard library only.

    python3 res/art/draw.py                   rewrite the files next to this script
    python3 res/art/draw.py --preview DIR     also write 8x PNG previews to DIR

Shapes are signed distance functions in pixel coordinates (x right, y down);
each pixel is the average of SS x SS samples, which gives the anti-aliasing.
"""
import math
import os
import struct
import sys
import zlib

SS = 8


def rgb(h, a=255):
    h = h.lstrip('#')
    return (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16), a)


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(4))


# ---------------------------------------------------------------- distances

def sd_box(x0, y0, x1, y1, r=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2

    def f(x, y):
        qx = abs(x - cx) - hx + r
        qy = abs(y - cy) - hy + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return f


def sd_circle(cx, cy, rad):
    return lambda x, y: math.hypot(x - cx, y - cy) - rad


def _seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
    return math.hypot(x - ax - dx * t, y - ay - dy * t)


def sd_polyline(pts, w):
    segs = list(zip(pts, pts[1:]))

    def f(x, y):
        return min(_seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - w / 2
    return f


def sd_polygon(pts):
    n = len(pts)

    def f(x, y):
        d = min(_seg_dist(x, y, *pts[i], *pts[(i + 1) % n]) for i in range(n))
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d
    return f


def sd_bar(ax, ay, bx, by, w, r):
    """A straight stroke from a to b with square ends whose corners are rounded by r."""
    cx, cy = (ax + bx) / 2, (ay + by) / 2
    ln = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / ln, (by - ay) / ln
    hx, hy = ln / 2, w / 2

    def f(x, y):
        px, py = x - cx, y - cy
        u = abs(px * ux + py * uy) - hx + r
        v = abs(-px * uy + py * ux) - hy + r
        return math.hypot(max(u, 0), max(v, 0)) + min(max(u, v), 0) - r
    return f


def sd_union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


# ---------------------------------------------------------------- layers

class Shape:
    """Fill inside the distance field, with an optional outline of width sw (pixels)."""

    def __init__(self, sd, fill, stroke=None, sw=1.0, bbox=None):
        self.sd, self.fill, self.stroke, self.sw, self.bbox = sd, fill, stroke, sw, bbox

    def at(self, x, y):
        d = self.sd(x, y)
        if d > 0:
            return None
        if self.stroke is not None and d > -self.sw:
            return self.stroke
        return self.fill(x, y) if callable(self.fill) else self.fill


class Pencil:
    """A pencil from its tip to its end; colours by part along and across it."""

    def __init__(self, tip, end, w, body, body_dark, body_light, outline,
                 wood=rgb('#f2d3a0'), lead=rgb('#2b2b2b'), ferrule=True,
                 eraser=rgb('#f08fa8'), cone=None, eraser_len=None, sw=1.0,
                 facets=True):
        self.tx, self.ty = tip
        ex, ey = end
        self.len = math.hypot(ex - self.tx, ey - self.ty)
        self.ux, self.uy = (ex - self.tx) / self.len, (ey - self.ty) / self.len
        self.w, self.sw, self.outline = w, sw, outline
        self.body, self.dark, self.light = body, body_dark, body_light
        self.wood, self.lead, self.eraser = wood, lead, eraser
        self.cone = cone if cone is not None else w * 1.15
        self.lead_len = self.cone * 0.38
        self.er = eraser_len if eraser_len is not None else w * 0.55
        self.fe = w * 0.55 if ferrule else 0.0
        self.facets = facets
        h = w / 2
        L = self.len
        # silhouette in (u, v): point at the tip, round-cornered end
        self.sil = sd_polygon([(0, 0), (self.cone, -h), (L, -h), (L, h), (self.cone, h)])
        self.end_round = min(h * 0.6, self.er * 0.7)
        xs = [self.tx, ex]
        ys = [self.ty, ey]
        self.bbox = (min(xs) - w, min(ys) - w, max(xs) + w, max(ys) + w)

    def at(self, x, y):
        px, py = x - self.tx, y - self.ty
        u = px * self.ux + py * self.uy
        v = -px * self.uy + py * self.ux
        h = self.w / 2
        L = self.len
        d = self.sil(u, v)
        # round the two end corners
        r = self.end_round
        if u > L - r and abs(v) > h - r:
            d = max(d, math.hypot(u - (L - r), abs(v) - (h - r)) - r)
        if d > 0:
            return None
        if d > -self.sw:
            return self.lead if u < self.lead_len + self.sw else self.outline
        if u < self.lead_len:
            return self.lead
        if u < self.cone:
            return self.wood
        if u > L - self.er:
            return self.eraser
        if u > L - self.er - self.fe:
            t = (v + h) / self.w
            c = mix(rgb('#f4f4f6'), rgb('#8a8c94'), abs(t - 0.3) * 1.6)
            k = (u - (L - self.er - self.fe)) / self.fe
            if self.fe >= 3 * self.sw and abs(k - 0.5) < 0.12:
                c = mix(c, rgb('#6a6c74'), 0.6)
            return c
        if not self.facets:
            return self.body
        t = (v + h) / self.w
        if t < 0.36:
            return self.light
        if t > 0.64:
            return self.dark
        return self.body


def render(size_w, size_h, layers, bg=None):
    """Returns rows of (r, g, b, a) tuples, 0..255, straight alpha."""
    n = SS * SS
    offs = [(i + 0.5) / SS for i in range(SS)]
    out = []
    for j in range(size_h):
        row = []
        for i in range(size_w):
            live = [l for l in layers if l.bbox is None or
                    (l.bbox[0] <= i + 1 and i <= l.bbox[2] and l.bbox[1] <= j + 1 and j <= l.bbox[3])]
            ar = ag = ab = aa = 0.0
            for oy in offs:
                y = j + oy
                for ox in offs:
                    x = i + ox
                    r = g = b = a = 0.0
                    if bg is not None:
                        r, g, b, a = bg[0], bg[1], bg[2], 1.0
                    for l in live:
                        c = l.at(x, y)
                        if c is None:
                            continue
                        ca = c[3] / 255.0
                        r = c[0] * ca + r * (1 - ca)
                        g = c[1] * ca + g * (1 - ca)
                        b = c[2] * ca + b * (1 - ca)
                        a = ca + a * (1 - ca)
                    ar += r
                    ag += g
                    ab += b
                    aa += a
            if aa <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(ar / aa), round(ag / aa), round(ab / aa), round(aa / n * 255)))
        out.append(row)
    return out


# ---------------------------------------------------------------- pictures

YELLOW = dict(body=rgb('#f7c531'), body_dark=rgb('#e0a010'), body_light=rgb('#ffe07a'),
              outline=rgb('#6b4a12'))


def clipboard(size):
    if size < 32:
        return clipboard16()
    s = size / 32.0
    px = 1.0  # outlines stay one real pixel wide at every size
    L = []
    # board
    L.append(Shape(sd_box(4 * s, 3 * s, 28 * s, 31.5 * s, 2.5 * s),
                   lambda x, y: mix(rgb('#c98f4e'), rgb('#9a6330'), y / size),
                   rgb('#5a3614'), px))
    # paper
    L.append(Shape(sd_box(6.5 * s, 6.5 * s, 25.5 * s, 29 * s, 0.6 * s), rgb('#ffffff'),
                   rgb('#b9b2a6'), px))
    # clip: a metal plate with a rounded top and a hole
    clip = sd_union(sd_box(10.5 * s, 4 * s, 21.5 * s, 9 * s, 1.5 * s),
                    sd_box(13 * s, 1 * s, 19 * s, 6 * s, 2.2 * s))
    hole = sd_circle(16 * s, 3.6 * s, 1.2 * s)
    L.append(Shape(lambda x, y: max(clip(x, y), -hole(x, y)),
                   lambda x, y: mix(rgb('#f0f1f4'), rgb('#9a9ea8'), (y / s - 1) / 8),
                   rgb('#4e525a'), px))
    # check list
    green = rgb('#1c9a2a')
    for ry in [13.0, 18.5, 24.0]:
        y = ry * s
        L.append(Shape(sd_polyline([(8.6 * s, y - 0.2 * s), (10.3 * s, y + 1.6 * s),
                                    (13.2 * s, y - 2.4 * s)], 2.0 * s), green))
        L.append(Shape(sd_polyline([(15.5 * s, y), (23.0 * s, y)], 1.6 * s), rgb('#8d939c')))
    # pencil lying across the lower right, tip to the lower left
    L.append(Pencil((15.0 * s, 31.0 * s), (31.0 * s, 15.0 * s), 6.0 * s, **YELLOW))
    return L


def clipboard16():
    # laid out on whole pixels: at this size half-pixel edges just look blurred
    L = []
    L.append(Shape(sd_box(1, 1, 15, 16, 1.5),
                   lambda x, y: mix(rgb('#c98f4e'), rgb('#9a6330'), y / 16),
                   rgb('#5a3614')))
    L.append(Shape(sd_box(3, 3, 13, 15), rgb('#ffffff')))
    clip = sd_union(sd_box(5, 1.5, 11, 4.5, 0.8), sd_box(6.5, 0, 9.5, 3, 1.2))
    L.append(Shape(clip, lambda x, y: mix(rgb('#e6e8ec'), rgb('#9a9ea8'), y / 4),
                   rgb('#4e525a')))
    green = rgb('#1c9a2a')
    for y in [5.5, 9.5, 13.5]:
        L.append(Shape(sd_polyline([(3.5, y), (4.5, y + 1), (6.6, y - 1.1)], 1.2), green))
        L.append(Shape(sd_box(8, y - 0.5, 12, y + 0.5), rgb('#8d939c')))
    L.append(Pencil((7.6, 15.6), (15.8, 7.4), 4.4, facets=False, ferrule=False,
                    eraser_len=1.6, **YELLOW))
    return L


def document(size):
    s = size / 32.0
    px = 1.0
    L = []
    # whole-pixel edges keep the one-pixel outline sharp
    x0, y0, x1, y1, fold = 5 * s, 1 * s, 27 * s, 31 * s, 7 * s
    if size < 32:
        x0, y0, x1, y1, fold = 2, 0, 14, 16, 4
    page = sd_polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    L.append(Shape(page, rgb('#ffffff'), rgb('#8a8e96'), px))
    flap = sd_polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)])
    L.append(Shape(flap, rgb('#dcdee3'), rgb('#8a8e96'), px))
    bullet = rgb('#3a5fa8')
    grey = rgb('#9aa0a8')
    if size >= 32:
        for y in [11, 16, 21, 26]:
            L.append(Shape(sd_box(8 * s, (y - 1) * s, 10 * s, (y + 1) * s, 0.3 * s), bullet))
            L.append(Shape(sd_box(12 * s, (y - 0.75) * s, 24 * s, (y + 0.75) * s, 0.5 * s), grey))
    else:
        for y in [6.5, 9.5, 12.5]:
            L.append(Shape(sd_box(4.0, y - 0.5, 5.0, y + 0.5), bullet))
            L.append(Shape(sd_box(6.0, y - 0.5, 12.0, y + 0.5), grey))
    if size >= 32:
        L.append(Pencil((10.5 * s, 30.5 * s), (30.5 * s, 10.5 * s), 5.6 * s, **YELLOW))
    else:
        L.append(Pencil((6.0, 15.4), (15.6, 5.8), 4.2, facets=False, ferrule=False,
                        eraser_len=1.5, **YELLOW))
    return L


def red_cross(size):
    s = size / 32.0
    a, b = 6.5 * s, 25.5 * s
    w = 7.0 * s
    if size < 32:
        a, b, w = 3.2, 12.8, 3.9
    x = sd_union(sd_bar(a, a, b, b, w, w * 0.3), sd_bar(b, a, a, b, w, w * 0.3))
    c = size / 2

    def fill(px, py):
        # lit from the upper left
        t = ((px - c) + (py - c)) / size + 0.5
        return mix(rgb('#ff5a4a'), rgb('#d0121a'), t)
    return [Shape(x, fill, rgb('#8a0a0e'), 1.0 if size < 32 else 1.3)]


def blue_pencil():
    # tip at the lower left, eraser at the upper right
    return [Pencil((2.2, 46.8), (46.6, 2.4), 13.0,
                   body=rgb('#2f6fd6'), body_dark=rgb('#1b449a'), body_light=rgb('#5b93ec'),
                   outline=rgb('#14306e'), wood=rgb('#f3d9ae'), lead=rgb('#2a2a2e'),
                   eraser=rgb('#f29ab0'), cone=13.5, eraser_len=6.5)]


# ---------------------------------------------------------------- file formats

def ico_bytes(images):
    """images: list of (size, rows). Classic ICO: BITMAPINFOHEADER + BGRA + AND mask."""
    blobs = []
    for size, rows in images:
        hdr = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = bytearray()
        for row in reversed(rows):
            for r, g, b, a in row:
                xor += bytes((b, g, r, a))
        stride = ((size + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(rows):
            line = bytearray(stride)
            for i, p in enumerate(row):
                if p[3] == 0:
                    line[i // 8] |= 0x80 >> (i % 8)
            mask += line
        blob = hdr + bytes(xor) + bytes(mask)
        blob = blob[:20] + struct.pack('<I', len(xor) + len(mask)) + blob[24:]
        blobs.append((size, blob))
    out = bytearray(struct.pack('<HHH', 0, 1, len(blobs)))
    off = 6 + 16 * len(blobs)
    for size, blob in blobs:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(blob), off)
        off += len(blob)
    for _, blob in blobs:
        out += blob
    return bytes(out)


def bmp24_bytes(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        data += line
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    return head + info + bytes(data)


def png_bytes(rows):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw += bytes(p[:3])

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def preview(images, zoom=8):
    """All sizes side by side, each at 1x and at zoom, over light and dark backgrounds."""
    backs = [(255, 255, 255), (236, 236, 236), (32, 48, 72)]
    pad = 8
    tallest = max(len(r) for r in images)
    cell_w = [len(r[0]) * zoom + len(r[0]) + 3 * pad for r in images]
    W = sum(cell_w) + pad
    band = tallest * zoom + 2 * pad
    H = band * len(backs)
    canvas = [[(128, 128, 128)] * W for _ in range(H)]
    for bi, back in enumerate(backs):
        for y in range(bi * band, (bi + 1) * band):
            canvas[y] = [back] * W
        x = pad
        for k, rows in enumerate(images):
            h, w = len(rows), len(rows[0])

            def put(X, Y, p):
                a = p[3] / 255.0
                canvas[Y][X] = tuple(round(p[c] * a + back[c] * (1 - a)) for c in range(3))
            top = bi * band + pad
            for j in range(h):
                for i in range(w):
                    put(x + i, top + j, rows[j][i])
            zx = x + w + pad
            for j in range(h * zoom):
                for i in range(w * zoom):
                    put(zx + i, top + j, rows[j // zoom][i // zoom])
            x += cell_w[k]
    return canvas


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    prev_dir = None
    if '--preview' in argv:
        prev_dir = argv[argv.index('--preview') + 1]
        os.makedirs(prev_dir, exist_ok=True)

    main_icon = [(n, render(n, n, clipboard(n))) for n in (16, 32, 48)]
    icons = {
        'Talvoren.ico': main_icon,
        'About.ico': [im for im in main_icon if im[0] in (16, 32)],
        'myIco10.ico': [(n, render(n, n, document(n))) for n in (16, 32)],
        'myIco6.ico': [(n, render(n, n, red_cross(n))) for n in (16, 32)],
    }
    for name, imgs in icons.items():
        with open(os.path.join(here, name), 'wb') as f:
            f.write(ico_bytes(imgs))
        if prev_dir:
            with open(os.path.join(prev_dir, name[:-4] + '.png'), 'wb') as f:
                f.write(png_bytes(preview([r for _, r in imgs])))

    pencil = render(49, 49, blue_pencil(), bg=(255, 255, 255))
    with open(os.path.join(here, 'img3.bmp'), 'wb') as f:
        f.write(bmp24_bytes(pencil))
    if prev_dir:
        with open(os.path.join(prev_dir, 'img3.png'), 'wb') as f:
            f.write(png_bytes(preview([pencil])))


if __name__ == '__main__':
    main(sys.argv[1:])
