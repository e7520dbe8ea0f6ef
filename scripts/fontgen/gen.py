#!/usr/bin/env python3
# Builds data/font_glyphs.inc, the 8x8 UI font, from:
#  - Debian's console-setup 8x8 VGA console fonts (/usr/share/consolefonts/*-VGA8.psf.gz;
#    public domain / MIT-style terms, see /usr/share/doc/console-setup/copyright.fonts.gz)
#    for Latin, Greek, Cyrillic, Hebrew, punctuation and symbols;
#  - Debian's fonts-misaki (misaki_gothic.ttf, free licence, see
#    /usr/share/doc/fonts-misaki/copyright) for Hiragana and Katakana, read from its
#    embedded 8-pixel bitmap strike;
#  - programs below that draw box drawing, block elements and the legacy computing
#    symbols from their character names (names.txt holds those names);
#  - hand-drawn art (art.py) for icons and pictographs.
# Run by hand: python3 scripts/fontgen/gen.py > data/font_glyphs.inc
import os, re, sys, math
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import psf, ttf, art

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- pixel helpers
def empty():
    return [[0] * 8 for _ in range(8)]

def from_rows(rows):
    g = empty()
    for y in range(8):
        for x in range(8):
            g[y][x] = (rows[y] >> (7 - x)) & 1
    return g

def from_art(lines):
    assert len(lines) == 8, lines
    g = empty()
    for y, line in enumerate(lines):
        assert len(line) == 8, line
        for x, ch in enumerate(line):
            g[y][x] = 1 if ch == '#' else 0
    return g

def to_word(g):
    v = 0
    for y in range(8):
        b = 0
        for x in range(8):
            b = (b << 1) | (1 if g[y][x] else 0)
        v = (v << 8) | b
    return v

def rect(g, x0, y0, x1, y1):   # inclusive
    for y in range(max(0, y0), min(7, y1) + 1):
        for x in range(max(0, x0), min(7, x1) + 1):
            g[y][x] = 1
    return g

def line(g, x0, y0, x1, y1):
    dx, dy = abs(x1 - x0), abs(y1 - y0)
    n = max(dx, dy)
    for i in range(n + 1):
        t = i / n if n else 0
        x = int(round(x0 + (x1 - x0) * t)); y = int(round(y0 + (y1 - y0) * t))
        if 0 <= x < 8 and 0 <= y < 8:
            g[y][x] = 1
    return g

def union(a, b):
    return [[a[y][x] | b[y][x] for x in range(8)] for y in range(8)]

def invert(a):
    return [[1 - a[y][x] for x in range(8)] for y in range(8)]

def mirror_x(a):
    return [row[::-1] for row in a]

def mirror_y(a):
    return a[::-1]

def rot90(a):   # clockwise
    return [[a[7 - x][y] for x in range(8)] for y in range(8)]

def shift(a, dx, dy):
    g = empty()
    for y in range(8):
        for x in range(8):
            if a[y][x] and 0 <= x + dx < 8 and 0 <= y + dy < 8:
                g[y + dy][x + dx] = 1
    return g

def fill_fn(f):
    g = empty()
    for y in range(8):
        for x in range(8):
            g[y][x] = 1 if f(x + 0.5, y + 0.5) else 0
    return g

def shade(phase=0):
    return fill_fn(lambda x, y: (int(x) + int(y) + phase) % 2 == 0)

def outline(a):
    g = empty()
    for y in range(8):
        for x in range(8):
            if a[y][x]:
                continue
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    yy, xx = y + dy, x + dx
                    if 0 <= yy < 8 and 0 <= xx < 8 and a[yy][xx]:
                        g[y][x] = 1
    return g

def visible(g):
    return any(any(r) for r in g)

# ---------------------------------------------------------------- sources
CONSOLE_ORDER = ['Uni2', 'Uni1', 'Lat15', 'Lat2', 'Lat38', 'Lat7', 'Greek', 'FullGreek',
                 'Hebrew', 'CyrSlav', 'CyrKoi', 'FullCyrSlav']
console = {}
for n in CONSOLE_ORDER:
    h, m = psf.load('/usr/share/consolefonts/%s-VGA8.psf.gz' % n)
    assert h == 8
    for k, v in m.items():
        console.setdefault(k, list(v))

misaki_data = open('/usr/share/fonts/truetype/misaki/misaki_gothic.ttf', 'rb').read()
_mt = ttf.tables(misaki_data)
misaki_cmap = ttf.cmap(misaki_data, _mt)
misaki_strike = ttf.strikes(misaki_data, _mt)[8]

def misaki(cp):
    gid = misaki_cmap.get(cp)
    if gid is None or gid not in misaki_strike:
        return None
    w, h, bx, by, rows = ttf.bitmap(misaki_data, misaki_strike[gid])
    g = empty()
    top = 6 - by   # the strike's ascent is 6 rows above the baseline
    for r in range(h):
        for c in range(w):
            if (rows[r] >> (w - 1 - c)) & 1:
                x, y = bx + c, top + r
                if 0 <= x < 8 and 0 <= y < 8:
                    g[y][x] = 1
    return g

def con(cp):
    r = console.get(cp)
    return from_rows(r) if r is not None else None

names = {}
for ln in open(os.path.join(HERE, 'names.txt')):
    cp, nm = ln.strip().split(';')
    names[int(cp, 16)] = nm

# ---------------------------------------------------------------- box drawing
C = 3   # centre row/column of light lines

def box_arms(name):
    """Arm weights (0 none, 1 light, 2 heavy, 3 double) for up, down, left, right."""
    arms = {'UP': 0, 'DOWN': 0, 'LEFT': 0, 'RIGHT': 0}
    weight = 1
    for part in name.split(' AND '):
        words = part.split()
        for w in words:
            if w in ('LIGHT', 'SINGLE'): weight = 1
            elif w == 'HEAVY': weight = 2
            elif w == 'DOUBLE': weight = 3
        for w in words:
            if w == 'VERTICAL': arms['UP'] = arms['DOWN'] = weight
            elif w == 'HORIZONTAL': arms['LEFT'] = arms['RIGHT'] = weight
            elif w in arms: arms[w] = weight
    return arms['UP'], arms['DOWN'], arms['LEFT'], arms['RIGHT']

def box(up, down, left, right):
    g = empty()
    hd = left == 3 or right == 3
    vd = up == 3 or down == 3
    def near(a, b, far_a, far_b):
        # start offset of a double stroke that lies on the side of arm a
        if a: return C + 1 if a == 3 else C
        if b: return C - 1 if b == 3 else C
        return C
    # horizontal arms
    for side, w in (('R', right), ('L', left)):
        if not w: continue
        if w == 3:
            s_up = near(up, down, 0, 0); s_dn = near(down, up, 0, 0)
            for row, s in ((C - 1, s_up), (C + 1, s_dn)):
                if side == 'R': line(g, s if side == 'R' else 0, row, 7, row)
                else: line(g, 0, row, 2 * C - s, row)
        else:
            ext = C
            if w == 1 and vd and not (left if side == 'R' else right):
                ext = C - 1 if side == 'R' else C + 1
            rows = (C, C + 1) if w == 2 else (C,)
            for row in rows:
                if side == 'R': line(g, min(ext, C), row, 7, row)
                else: line(g, 0, row, max(ext, C + (1 if (up == 2 or down == 2) else 0)), row)
    # vertical arms
    for side, w in (('D', down), ('U', up)):
        if not w: continue
        if w == 3:
            s_l = near(left, right, 0, 0); s_r = near(right, left, 0, 0)
            for col, s in ((C - 1, s_l), (C + 1, s_r)):
                if side == 'D': line(g, col, s, col, 7)
                else: line(g, col, 0, col, 2 * C - s)
        else:
            ext = C
            if w == 1 and hd and not (up if side == 'D' else down):
                ext = C - 1 if side == 'D' else C + 1
            cols = (C, C + 1) if w == 2 else (C,)
            for col in cols:
                if side == 'D': line(g, col, min(ext, C), col, 7)
                else: line(g, col, 0, max(ext, C + (1 if (left == 2 or right == 2) else 0)), col)
    return g

def box_glyph(cp, name):
    n = name[len('BOX DRAWINGS '):]
    if 'ARC' in n:
        g = empty()
        if 'DOWN AND RIGHT' in n: line(g, 5, C, 7, C); g[C + 1][C + 1] = 1; line(g, C, 5, C, 7)
        if 'DOWN AND LEFT' in n: line(g, 0, C, 1, C); g[C + 1][C - 1] = 1; line(g, C, 5, C, 7)
        if 'UP AND LEFT' in n: line(g, 0, C, 1, C); g[C - 1][C - 1] = 1; line(g, C, 0, C, 1)
        if 'UP AND RIGHT' in n: line(g, 5, C, 7, C); g[C - 1][C + 1] = 1; line(g, C, 0, C, 1)
        return g
    if 'DIAGONAL' in n and cp < 0x2580:
        g = empty()
        if 'UPPER RIGHT TO LOWER LEFT' in n or 'CROSS' in n: line(g, 7, 0, 0, 7)
        if 'UPPER LEFT TO LOWER RIGHT' in n or 'CROSS' in n: line(g, 0, 0, 7, 7)
        return g
    return box(*box_arms(n))

# ---------------------------------------------------------------- block elements
FRACTIONS = {'ONE EIGHTH': 1, 'ONE QUARTER': 2, 'THREE EIGHTHS': 3, 'HALF': 4, 'FIVE EIGHTHS': 5,
             'THREE QUARTERS': 6, 'SEVEN EIGHTHS': 7}

def edge_block(side, n):
    g = empty()
    if side == 'UPPER': rect(g, 0, 0, 7, n - 1)
    if side == 'LOWER': rect(g, 0, 8 - n, 7, 7)
    if side == 'LEFT': rect(g, 0, 0, n - 1, 7)
    if side == 'RIGHT': rect(g, 8 - n, 0, 7, 7)
    return g

QUAD = {'UPPER LEFT': (0, 0), 'UPPER RIGHT': (1, 0), 'LOWER LEFT': (0, 1), 'LOWER RIGHT': (1, 1)}

def quadrants(cells):
    g = empty()
    for qx, qy in cells:
        rect(g, qx * 4, qy * 4, qx * 4 + 3, qy * 4 + 3)
    return g

def block_element(cp, name):
    if name == 'FULL BLOCK': return rect(empty(), 0, 0, 7, 7)
    if name == 'LIGHT SHADE': return fill_fn(lambda x, y: int(x) % 2 == 0 and int(y) % 2 == 0)
    if name == 'MEDIUM SHADE': return shade()
    if name == 'DARK SHADE': return invert(fill_fn(lambda x, y: int(x) % 2 == 1 and int(y) % 2 == 0))
    if name.startswith('QUADRANT '):
        parts = name[len('QUADRANT '):].split(' AND ')
        return quadrants([QUAD[p] for p in parts])
    m = re.match(r'(UPPER|LOWER|LEFT|RIGHT) (.*) BLOCK$', name)
    if m and m.group(2) in FRACTIONS:
        return edge_block(m.group(1), FRACTIONS[m.group(2)])
    raise Exception('block element %X %s' % (cp, name))

# ---------------------------------------------------------------- legacy computing
def cells(digits, cols, rows_bounds, col_bounds):
    g = empty()
    for d in digits:
        i = int(d) - 1
        cx, cy = i % cols, i // cols
        x0, x1 = col_bounds[cx]; y0, y1 = rows_bounds[cy]
        rect(g, x0, y0, x1, y1)
    return g

SEXTANT_ROWS = [(0, 2), (3, 4), (5, 7)]
HALF_COLS = [(0, 3), (4, 7)]
OCTANT_ROWS = [(0, 1), (2, 3), (4, 5), (6, 7)]

# Points on the cell for the smooth mosaic wedges, in pixel-edge coordinates 0..8.
EDGE_POINTS = {
    'UPPER LEFT': (0, 0), 'UPPER CENTRE': (4, 0), 'UPPER RIGHT': (8, 0),
    'UPPER MIDDLE LEFT': (0, 8 / 3), 'LOWER MIDDLE LEFT': (0, 16 / 3),
    'UPPER MIDDLE RIGHT': (8, 8 / 3), 'LOWER MIDDLE RIGHT': (8, 16 / 3),
    'LOWER LEFT': (0, 8), 'LOWER CENTRE': (4, 8), 'LOWER RIGHT': (8, 8),
}
# Points for the light diagonal lines, in pixel coordinates 0..7 on the light line grid.
LINE_POINTS = {
    'UPPER LEFT': (0, 0), 'UPPER CENTRE': (C, 0), 'UPPER RIGHT': (7, 0),
    'MIDDLE LEFT': (0, C), 'MIDDLE CENTRE': (C, C), 'MIDDLE RIGHT': (7, C),
    'LOWER LEFT': (0, 7), 'LOWER CENTRE': (C, 7), 'LOWER RIGHT': (7, 7),
}

def wedge(corner, p1, p2):
    (x1, y1), (x2, y2) = EDGE_POINTS[p1], EDGE_POINTS[p2]
    cx, cy = EDGE_POINTS[corner]
    cx = min(max(cx, 0.01), 7.99); cy = min(max(cy, 0.01), 7.99)
    side = lambda x, y: (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
    s = side(cx, cy)
    return fill_fn(lambda x, y: side(x, y) * s > 0)

def polyline(spec):
    g = empty()
    for path in spec.split(' AND '):
        pts = [LINE_POINTS[p.strip()] for p in path.split(' TO ')]
        for a, b in zip(pts, pts[1:]):
            line(g, a[0], a[1], b[0], b[1])
    return g

def circle_fn(cx, cy, r, ring):
    def f(x, y):
        d = math.hypot(x - cx, y - cy)
        return d <= r and (not ring or d > r - 1.2)
    return f

def seven_segment(d):
    segs = {'0': 'abcdef', '1': 'bc', '2': 'abged', '3': 'abgcd', '4': 'fgbc', '5': 'afgcd',
            '6': 'afgedc', '7': 'abc', '8': 'abcdefg', '9': 'abcdfg'}[d]
    g = empty()
    if 'a' in segs: line(g, 2, 0, 5, 0)
    if 'b' in segs: line(g, 6, 1, 6, 2)
    if 'c' in segs: line(g, 6, 4, 6, 5)
    if 'd' in segs: line(g, 2, 6, 5, 6)
    if 'e' in segs: line(g, 1, 4, 1, 5)
    if 'f' in segs: line(g, 1, 1, 1, 2)
    if 'g' in segs: line(g, 2, 3, 5, 3)
    return g

def big_picture(rows16, qx, qy):
    return from_art([r[qx * 8:qx * 8 + 8] for r in rows16[qy * 8:qy * 8 + 8]])

DIGIT_NAMES = ['ZERO', 'ONE', 'TWO', 'THREE', 'FOUR', 'FIVE', 'SIX', 'SEVEN', 'EIGHT', 'NINE']

def sixteenth(i):
    return rect(empty(), (i % 4) * 2, (i // 4) * 2, (i % 4) * 2 + 1, (i // 4) * 2 + 1)

def rotations_of(base, name):
    """base drawn pointing up; gives the glyph for a LEFT/UP/RIGHT/DOWN-POINTING name."""
    if name.startswith('UP') : return base
    if name.startswith('RIGHT'): return rot90(base)
    if name.startswith('DOWN'): return rot90(rot90(base))
    if name.startswith('LEFT'): return rot90(rot90(rot90(base)))
    return None

def legacy(cp, name):
    m = re.match(r'BLOCK SEXTANT-(\d+)$', name)
    if m: return cells(m.group(1), 2, SEXTANT_ROWS, HALF_COLS)
    m = re.match(r'BLOCK OCTANT-(\d+)$', name)
    if m: return cells(m.group(1), 2, OCTANT_ROWS, HALF_COLS)
    m = re.match(r'SEPARATED BLOCK QUADRANT-(\d+)$', name)
    if m: return cells(m.group(1), 2, [(0, 2), (4, 6)], [(0, 2), (4, 6)])
    m = re.match(r'SEPARATED BLOCK SEXTANT-(\d+)$', name)
    if m: return cells(m.group(1), 2, [(0, 1), (3, 4), (6, 7)], [(0, 2), (4, 6)])
    m = re.match(r'(UPPER|LOWER) (LEFT|RIGHT) BLOCK DIAGONAL (.*) TO (.*)$', name)
    if m: return wedge(m.group(1) + ' ' + m.group(2), m.group(3), m.group(4))
    if 0x1CE90 <= cp <= 0x1CE9F: return sixteenth(cp - 0x1CE90)
    m = re.match(r'(LEFT|RIGHT|UPPER|LOWER) (HALF|THREE QUARTERS) (LEFT|RIGHT|UPPER|LOWER) ONE QUARTER BLOCK$', name)
    if m:
        a, amount, strip = m.group(1), FRACTIONS[m.group(2)], m.group(3)
        return [[edge_block(a, amount)[y][x] & edge_block(strip, 2)[y][x] for x in range(8)] for y in range(8)]
    m = re.match(r'(VERTICAL|HORIZONTAL) ONE EIGHTH BLOCK-(\d+)$', name)
    if m:
        g = empty()
        for d in m.group(2):
            i = int(d) - 1
            if m.group(1) == 'VERTICAL': rect(g, i, 0, i, 7)
            else: rect(g, 0, i, 7, i)
        return g
    m = re.match(r'(LEFT|RIGHT|UPPER|LOWER) AND (LEFT|RIGHT|UPPER|LOWER) ONE EIGHTH BLOCK$', name)
    if m: return union(edge_block(m.group(1), 1), edge_block(m.group(2), 1))
    m = re.match(r'(UPPER|LOWER|LEFT|RIGHT) (ONE QUARTER|THREE EIGHTHS|FIVE EIGHTHS|THREE QUARTERS|SEVEN EIGHTHS) BLOCK$', name)
    if m: return edge_block(m.group(1), FRACTIONS[m.group(2)])
    m = re.match(r'(LEFT|RIGHT|UPPER|LOWER) HALF MEDIUM SHADE$', name)
    if m: return [[shade()[y][x] & edge_block(m.group(1), 4)[y][x] for x in range(8)] for y in range(8)]
    if name == 'INVERSE MEDIUM SHADE': return shade(1)
    m = re.match(r'(UPPER|LOWER|LEFT|RIGHT) HALF (BLOCK|INVERSE MEDIUM SHADE) AND (UPPER|LOWER|LEFT|RIGHT) HALF (BLOCK|INVERSE MEDIUM SHADE)$', name)
    if m:
        def part(side, kind):
            fill = rect(empty(), 0, 0, 7, 7) if kind == 'BLOCK' else shade(1)
            e = edge_block(side, 4)
            return [[fill[y][x] & e[y][x] for x in range(8)] for y in range(8)]
        return union(part(m.group(1), m.group(2)), part(m.group(3), m.group(4)))
    tri = {
        'LEFT': lambda x, y: x < y and x < 8 - y,
        'RIGHT': lambda x, y: 8 - x < y and 8 - x < 8 - y,
        'UPPER': lambda x, y: y < x and y < 8 - x,
        'LOWER': lambda x, y: 8 - y < x and 8 - y < 8 - x,
    }
    m = re.match(r'(LEFT|RIGHT|UPPER|LOWER) TRIANGULAR ONE QUARTER BLOCK$', name)
    if m: return fill_fn(tri[m.group(1)])
    m = re.match(r'(\w+) AND (\w+) AND (\w+) TRIANGULAR THREE QUARTERS BLOCK$', name)
    if m:
        missing = ({'LEFT', 'RIGHT', 'UPPER', 'LOWER'} - {m.group(1), m.group(2), m.group(3)}).pop()
        return invert(fill_fn(tri[missing]))
    m = re.match(r'(UPPER AND LOWER|LEFT AND RIGHT) TRIANGULAR HALF BLOCK$', name)
    if m:
        a, b = m.group(1).split(' AND ')
        return union(fill_fn(tri[a]), fill_fn(tri[b]))
    m = re.match(r'(UPPER|LOWER) (LEFT|RIGHT) TRIANGULAR MEDIUM SHADE$', name)
    if m:
        up, left = m.group(1) == 'UPPER', m.group(2) == 'LEFT'
        def inside(x, y):
            u = x if left else 8 - x
            v = y if up else 8 - y
            return u + v < 8
        t = fill_fn(inside)
        return [[t[y][x] & shade()[y][x] for x in range(8)] for y in range(8)]
    if name == 'CHECKER BOARD FILL': return fill_fn(lambda x, y: (int(x) // 2 + int(y) // 2) % 2 == 0)
    if name == 'INVERSE CHECKER BOARD FILL': return fill_fn(lambda x, y: (int(x) // 2 + int(y) // 2) % 2 == 1)
    if name == 'HEAVY HORIZONTAL FILL': return fill_fn(lambda x, y: int(y) % 4 < 2)
    if name == 'UPPER LEFT TO LOWER RIGHT FILL': return fill_fn(lambda x, y: (int(x) - int(y)) % 4 == 0)
    if name == 'UPPER RIGHT TO LOWER LEFT FILL': return fill_fn(lambda x, y: (int(x) + int(y)) % 4 == 3)
    m = re.match(r'BOX DRAWINGS LIGHT DIAGONAL (.*)$', name)
    if m and m.group(1) != 'DIAMOND':
        return polyline(m.group(1))
    if name == 'BOX DRAWINGS LIGHT DIAGONAL DIAMOND':
        return polyline('UPPER CENTRE TO MIDDLE RIGHT TO LOWER CENTRE TO MIDDLE LEFT TO UPPER CENTRE')
    if name == 'BOX DRAWINGS LIGHT HORIZONTAL WITH VERTICAL STROKE':
        return line(line(empty(), 0, C, 7, C), C, C - 2, C, C + 2)
    m = re.match(r'BOX DRAWINGS DOUBLE DIAGONAL (.*)$', name)
    if m:
        g = polyline(m.group(1))
        return union(g, shift(g, 0, 2))
    m = re.match(r'(TOP|BOTTOM|LEFT|RIGHT) JUSTIFIED (UPPER|LOWER|LEFT|RIGHT) HALF (WHITE|BLACK) CIRCLE$', name)
    if m:
        just, half, ring = m.group(1), m.group(2), m.group(3) == 'WHITE'
        cx, cy = {'TOP': (4, 0), 'BOTTOM': (4, 8), 'LEFT': (0, 4), 'RIGHT': (8, 4)}[just]
        return fill_fn(circle_fn(cx, cy, 4, ring))
    m = re.match(r'(TOP|BOTTOM) (LEFT|RIGHT) JUSTIFIED (UPPER|LOWER) (LEFT|RIGHT) QUARTER BLACK CIRCLE$', name)
    if m:
        cx = 0 if m.group(2) == 'LEFT' else 8
        cy = 0 if m.group(1) == 'TOP' else 8
        return fill_fn(circle_fn(cx, cy, 8, False))
    m = re.match(r'(UPPER|LOWER) CENTRE ONE QUARTER BLOCK$', name)
    if m: return rect(empty(), 2, 0 if m.group(1) == 'UPPER' else 4, 5, 3 if m.group(1) == 'UPPER' else 7)
    m = re.match(r'MIDDLE (LEFT|RIGHT) ONE QUARTER BLOCK$', name)
    if m: return rect(empty(), 0 if m.group(1) == 'LEFT' else 4, 2, 3 if m.group(1) == 'LEFT' else 7, 5)
    if name == 'LEFT TWO THIRDS BLOCK': return rect(empty(), 0, 0, 4, 7)
    if name == 'LEFT ONE THIRD BLOCK': return rect(empty(), 0, 0, 2, 7)
    m = re.match(r'SEGMENTED DIGIT (\w+)$', name)
    if m: return seven_segment(str(DIGIT_NAMES.index(m.group(1))))
    m = re.match(r'OUTLINED (LATIN CAPITAL LETTER|DIGIT) (\w+)$', name)
    if m:
        ch = m.group(2) if len(m.group(2)) == 1 else str(DIGIT_NAMES.index(m.group(2)))
        return outline(glyph_ascii(ord(ch)))
    if 0x1CC30 <= cp <= 0x1CC3F:
        i = cp - 0x1CC30; qx, qy = i % 4, i // 4
        if 1 <= qx <= 2 and 1 <= qy <= 2:
            cx = 8 if qx == 1 else 0; cy = 8 if qy == 1 else 0
            return fill_fn(circle_fn(cx, cy, 8, False))
        return fill_fn(lambda x, y: math.hypot(qx * 8 + x - 16, qy * 8 + y - 16) <= 16)
    fills = {
        'SPARSE HORIZONTAL FILL': lambda x, y: int(y) % 4 == 1,
        'SPARSE VERTICAL FILL': lambda x, y: int(x) % 4 == 1,
        'ORTHOGONAL CROSSHATCH FILL': lambda x, y: int(x) % 4 == 1 or int(y) % 4 == 1,
        'DIAGONAL CROSSHATCH FILL': lambda x, y: (int(x) + int(y)) % 4 == 0 or (int(x) - int(y)) % 4 == 0,
        'DENSE VERTICAL FILL': lambda x, y: int(x) % 2 == 0,
        'DENSE HORIZONTAL FILL': lambda x, y: int(y) % 2 == 0,
        'SPECKLE FILL FRAME-1': lambda x, y: (int(x) * 5 + int(y) * 3) % 7 == 0,
        'SPECKLE FILL FRAME-2': lambda x, y: (int(x) * 3 + int(y) * 5) % 7 == 2,
    }
    if name in fills: return fill_fn(fills[name])
    m = re.match(r'BLACK LARGE CIRCLE MINUS (LEFT|UPPER|RIGHT|LOWER) QUARTER SECTION$', name)
    if m:
        disc = circle_fn(4, 4, 4, False)
        cut = {'LEFT': lambda x, y: x - 4 < -abs(y - 4), 'RIGHT': lambda x, y: x - 4 > abs(y - 4),
               'UPPER': lambda x, y: y - 4 < -abs(x - 4), 'LOWER': lambda x, y: y - 4 > abs(x - 4)}[m.group(1)]
        return fill_fn(lambda x, y: disc(x, y) and not cut(x, y))
    m = re.match(r'(UPPER|LOWER) (LEFT|RIGHT) QUADRANT (.*)$', name)
    if m and m.group(3) in art.QUADRANT_FACE_PARTS or (m and m.group(3) in art.QUADRANT_PICTURES):
        qx = 0 if m.group(2) == 'LEFT' else 1
        qy = 0 if m.group(1) == 'UPPER' else 1
        what = m.group(3)
        if what in art.QUADRANT_PICTURES:
            return big_picture(art.QUADRANT_PICTURES[what], qx, qy)
        half = art.QUADRANT_FACE_PARTS[what]   # 16 x 8
        return from_art([r[qx * 8:qx * 8 + 8] for r in half])
    m = re.match(r'SQUARE SPIRAL FROM (TOP LEFT|TOP RIGHT|BOTTOM RIGHT|BOTTOM LEFT)$', name)
    if m:
        g = from_art(art.SPIRAL)
        for _ in range(['TOP LEFT', 'TOP RIGHT', 'BOTTOM RIGHT', 'BOTTOM LEFT'].index(m.group(1))):
            g = rot90(g)
        return g
    m = re.match(r'STRIPED (LEFT|UP|RIGHT|DOWN)-POINTING TRIANGLE$', name)
    if m: return rotations_of(from_art(art.STRIPED_TRIANGLE), m.group(1))
    # pictographs drawn facing right, mirrored for the left-facing ones
    key = re.sub(r'\b(LEFT|RIGHT)-(FACING|POINTING)\b', 'X', name)
    if key in art.MIRRORED:
        g = from_art(art.MIRRORED[key])
        return mirror_x(g) if re.search(r'\bLEFT-(FACING|POINTING)\b', name) else g
    # pictographs drawn pointing up and turned to the other directions
    m = re.search(r'\b(LEFT|UP|RIGHT|DOWN)-(FACING|POINTING)\b', name)
    key = re.sub(r'\b(LEFT|UP|RIGHT|DOWN)-(FACING|POINTING)\b', 'X', name)
    if m and key in art.ROTATED:
        return rotations_of(from_art(art.ROTATED[key]), m.group(1))
    if name in art.LEGACY:
        return from_art(art.LEGACY[name])
    return None

# ---------------------------------------------------------------- table contents
def glyph_ascii(cp):
    if cp == 0x41:
        return from_rows([0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00])
    if cp == 0x20:
        return empty()
    return con(cp)

LATIN_A_DROP = [0x114, 0x115, 0x12C, 0x12D, 0x132, 0x133, 0x13F, 0x140, 0x149, 0x14E, 0x14F,
                0x174, 0x175, 0x176, 0x177, 0x17F, 0x108, 0x109, 0x11C, 0x11D, 0x124, 0x125,
                0x126, 0x127, 0x128, 0x129, 0x134, 0x135, 0x138, 0x14A, 0x14B, 0x15C, 0x15D,
                0x166, 0x167, 0x168, 0x169, 0x12E]

SPACING = [0x2C6, 0x2C7, 0x2C9, 0x2D8, 0x2D9, 0x2DA, 0x2DB, 0x2DC, 0x2DD]
COMBINING = [0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307, 0x308, 0x30A, 0x30B, 0x30C,
             0x323, 0x327, 0x328, 0x335, 0x336, 0x337, 0x338]

PUNCT_CONSOLE = [0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2022,
                 0x2039, 0x203A, 0x203C, 0x207F, 0x20AC, 0x2116, 0x2122, 0x2190, 0x2191,
                 0x2192, 0x2193, 0x2194, 0x2195, 0x21A8, 0x21B5, 0x2206, 0x2212, 0x2219,
                 0x221A, 0x221F, 0x2248, 0x2260, 0x2264, 0x2265, 0x2302, 0x2320, 0x2321,
                 0x25A0, 0x25AC, 0x25B2, 0x25B6, 0x25BC, 0x25C0, 0x25C6, 0x25CB, 0x25CF,
                 0x25D8, 0x25D9, 0x2660, 0x2663, 0x2665, 0x2666, 0x266A, 0x266B]
BOX_SET = [0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C,
           0x2501, 0x2503, 0x250F, 0x2513, 0x2517, 0x251B, 0x2523, 0x252B, 0x2533, 0x253B, 0x254B] \
          + list(range(0x2550, 0x2578))
TRIANGLE_ARROWS = {0x2B60: 0x2190, 0x2B61: 0x2191, 0x2B62: 0x2192, 0x2B63: 0x2193, 0x2B64: 0x2194}

def accent_from(cp):
    """Spacing accents, and combining accents drawn like them in their own cell."""
    src = {0x2C6: None, 0x2DA: None, 0x300: 0x60, 0x301: 0xB4, 0x302: 0x2C6, 0x303: 0x2DC,
           0x304: 0x2C9, 0x306: 0x2D8, 0x307: 0x2D9, 0x308: 0xA8, 0x30A: 0x2DA, 0x30B: 0x2DD,
           0x30C: 0x2C7, 0x327: 0xB8, 0x328: 0x2DB}
    if cp in src and src[cp] is not None:
        return glyph_for(src[cp])
    if cp == 0x323: return shift(glyph_for(0x2D9), 0, 7 - 1 - top_row(glyph_for(0x2D9)))
    if cp == 0x335: return line(empty(), 2, 4, 5, 4)
    if cp == 0x336: return line(empty(), 0, 4, 7, 4)
    if cp == 0x337: return line(empty(), 2, 5, 5, 2)
    if cp == 0x338: return line(empty(), 1, 7, 6, 0)
    return None

def top_row(g):
    for y in range(8):
        if any(g[y]): return y
    return 0

cache = {}

def glyph_for(cp):
    if cp in cache: return cache[cp]
    g = None
    if cp in art.HAND: g = from_art(art.HAND[cp])
    elif cp in art.GREEK: g = from_art(art.GREEK[cp])
    elif cp in art.GREEK_SAME: g = glyph_for(art.GREEK_SAME[cp])
    elif cp in art.GREEK_COMPOSED: g = greek_composed(*art.GREEK_COMPOSED[cp])
    elif 0x20 <= cp <= 0x7E: g = glyph_ascii(cp)
    elif cp in TRIANGLE_ARROWS: g = glyph_for(TRIANGLE_ARROWS[cp])
    elif 0x2500 <= cp <= 0x257F: g = box_glyph(cp, names[cp])
    elif 0x2580 <= cp <= 0x259F: g = block_element(cp, names[cp])
    elif 0x3040 <= cp <= 0x30FF: g = kana(cp)
    elif cp >= 0x1CC00 and cp in names: g = legacy(cp, names[cp])
    elif cp in (0x384, 0x385):
        acute = glyph_for(0xB4)
        g = acute if cp == 0x384 else union(acute, glyph_for(0xA8))
    elif 0x2C6 <= cp <= 0x338:
        g = con(cp) if cp in console else accent_from(cp)
    else:
        g = con(cp)
    if g is None:
        raise SystemExit('no glyph for U+%04X %s' % (cp, names.get(cp, '')))
    cache[cp] = g
    return g

def greek_composed(base_cp, accent):
    base = glyph_for(base_cp)
    if accent == 'tonos':
        g = shift(base, 1, 0)
        g[0][1] = g[1][0] = 1
        g[0][0] = g[1][1] = 0
        return g
    # lower case: the accent rows of a Latin letter above the x-height
    src = glyph_for(0xE1 if accent == 'acute' else 0xE4)
    g = [row[:] for row in base]
    for y in range(2):
        g[y] = src[y][:]
    return g

def dakuten_of(base_cp, voiced_cp):
    a, b = misaki(base_cp), misaki(voiced_cp)
    return [[b[y][x] & (1 - a[y][x]) for x in range(8)] for y in range(8)]

def small_of(g):
    # shrink a full-size kana to 6x6 by dropping one row and one column, bottom-aligned
    rows = [r for i, r in enumerate(g[:7]) if i != 3]
    rows = [[v for i, v in enumerate(r[:7]) if i != 3] for r in rows]
    out = empty()
    for y in range(6):
        for x in range(6):
            out[y + 1][x + 1] = rows[y][x]
    return out

def kana(cp):
    g = misaki(cp)
    if g is not None: return g
    marks = dakuten_of(0x304B, 0x304C)   # the voiced mark as か and が differ
    if cp == 0x3094: return union(misaki(0x3046), marks)
    if cp == 0x3095: return small_of(misaki(0x304B))
    if cp == 0x3096: return small_of(misaki(0x3051))
    base = {0x30F7: 0x30EF, 0x30F8: 0x30F0, 0x30F9: 0x30F1, 0x30FA: 0x30F2}.get(cp)
    if base: return union(misaki(base), marks)
    return None

def code_points():
    cps = [7, 8, 9, 11] + list(range(14, 28))
    cps += list(range(0x20, 0x7F))
    cps += list(range(0xA0, 0x100)) + [c for c in range(0x100, 0x180) if c not in LATIN_A_DROP] + [0x192]
    cps += SPACING + COMBINING
    cps += [c for c in range(0x384, 0x3CF) if c not in (0x387, 0x38B, 0x38D, 0x3A2)]
    cps += [0x401] + list(range(0x410, 0x450)) + [0x451]
    cps += list(range(0x5D0, 0x5EB))
    cps += [0x1E80, 0x1E81, 0x1E82, 0x1E83, 0x1E84, 0x1E85, 0x1E9E, 0x1EF2, 0x1EF3]
    cps += PUNCT_CONSOLE + BOX_SET + list(range(0x2580, 0x25A0)) + list(TRIANGLE_ARROWS)
    cps += art.HAND_IN_PUNCTUATION
    cps += list(range(0x3041, 0x3097)) + [0x309B, 0x309C] + list(range(0x30A1, 0x30FE))
    cps += art.PRIVATE_USE
    cps += [0xFB01, 0xFB02]
    cps += sorted(c for c in names if 0x1CC00 <= c <= 0x1CEBF)
    cps += [0x1D11E, 0x1D121, 0x1D122, 0x1D12B, 0x1F5F2]
    cps += sorted(c for c in names if 0x1FB00 <= c <= 0x1FBFF)
    cps = sorted(cps)
    assert len(cps) == len(set(cps)), [hex(c) for c in cps if cps.count(c) > 1]
    return cps

def main():
    cps = code_points()
    out = []
    out.append('// Generated by scripts/fontgen/gen.py from Debian console-setup VGA8 fonts,')
    out.append('// fonts-misaki (kana) and our own drawings; do not edit by hand.')
    out.append('// Rows: code point, 8x8 bitmap (top row in the most significant byte, bit 7 left),')
    out.append('// metrics word (0 until first drawn; the space is preset).')
    for cp in cps:
        g = glyph_for(cp)
        if cp in (7, 8):
            g = empty()
        word = to_word(g)
        metrics = 0x400 if cp == 0x20 else 0
        out.append('{0x%05X, 0x%016XULL, 0x%X},' % (cp, word, metrics))
    sys.stdout.write('\n'.join(out) + '\n')
    sys.stderr.write('%d glyphs\n' % len(cps))

if __name__ == '__main__':
    main()
