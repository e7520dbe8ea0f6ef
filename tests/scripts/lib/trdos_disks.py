"""TR-DOS disk fixtures for the test scripts: BASIC programs made by
`zmakebas -r` and code made by `pasmo --bin`, put into TRD, SCL, FDI and
Hobeta files in TR-DOS's own layout.

A TR-DOS BASIC file holds the program, then 0x80, 0xAA and the line it
starts at; its catalogue entry has the program's length in both length
fields. A catalogue entry is 16 bytes: name (8), type, start (or the BASIC
length), length, sector count, first sector, first track."""
import os
import shutil
import struct
import subprocess
import tempfile

TOOLS = ("zmakebas", "pasmo")


def missing_tool():
    for t in TOOLS:
        if not shutil.which(t):
            return t
    return None


def basic(source, line=10):
    """(name-independent) TR-DOS BASIC file bytes and the program length."""
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "p.bas"), os.path.join(tmp, "p.raw")
        with open(src, "w") as f:
            f.write(source)
        subprocess.run(["zmakebas", "-r", "-o", out, src], check=True, capture_output=True)
        prog = open(out, "rb").read()
    return prog + bytes([0x80, 0xAA, line & 0xFF, line >> 8]), len(prog)


def code(asm):
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "c.asm"), os.path.join(tmp, "c.bin")
        with open(src, "w") as f:
            f.write(asm)
        subprocess.run(["pasmo", "--bin", src, out], check=True, capture_output=True)
        return open(out, "rb").read()


class File:
    def __init__(self, name, kind, data, start, length):
        self.name, self.kind, self.data, self.start, self.length = name, kind, data, start, length

    def sectors(self):
        return (len(self.data) + 255) // 256

    def entry14(self):
        return (self.name.ljust(8).encode()[:8] + self.kind.encode() +
                struct.pack("<HHB", self.start, self.length, self.sectors()))


def basic_file(name, source, line=10):
    data, n = basic(source, line)
    return File(name, "B", data, n, n)


def code_file(name, asm, start):
    data = code(asm)
    return File(name, "C", data, start, len(data))


def trd(files):
    img = bytearray(655360)
    free = 16
    for i, f in enumerate(files):
        img[16 * i:16 * i + 16] = f.entry14() + bytes([free % 16, free // 16])
        img[free * 256:free * 256 + len(f.data)] = f.data
        free += f.sectors()
    s = 8 * 256
    img[s + 0xE1], img[s + 0xE2], img[s + 0xE3], img[s + 0xE4] = free % 16, free // 16, 0x16, len(files)
    struct.pack_into("<H", img, s + 0xE5, 2560 - free)
    img[s + 0xE7] = 0x10
    img[s + 0xEA:s + 0xF3] = b" " * 9
    img[s + 0xF5:s + 0xFD] = b"SPECCY\0\0"
    return bytes(img)


def scl(files):
    out = bytearray(b"SINCLAIR" + bytes([len(files)]))
    for f in files:
        out += f.entry14()
    for f in files:
        out += f.data.ljust(f.sectors() * 256, b"\0")
    return bytes(out + struct.pack("<I", sum(out) & 0xFFFFFFFF))


def hobeta(f):
    head = f.entry14()[:13] + bytes([0, f.sectors()])
    check = (sum(head) * 257 + sum(range(15))) & 0xFFFF  # the usual Hobeta checksum
    return head + struct.pack("<H", check) + f.data.ljust(f.sectors() * 256, b"\0")


def fdi(image, tracks=80, sides=2, sectors=16):
    """A TRD image as an FDI file, each track's sectors stored in reverse
    order (so a sector's neighbour in the file is not the next sector)."""
    size = 256
    t = tracks * sides
    headers = bytearray()
    for k in range(t):
        headers += struct.pack("<IHB", k * sectors * size, 0, sectors)
        for s in range(sectors):
            stored = sectors - 1 - s
            headers += bytes([k // sides, k % sides, s + 1, 1, 2]) + struct.pack("<H", stored * size)
    comment = b"test disk\0"
    data_offset = 14 + len(headers) + len(comment)
    head = b"FDI\0" + struct.pack("<HHHHH", tracks, sides, 14 + len(headers), data_offset, 0)
    body = bytearray()
    for k in range(t):
        track = image[k * sectors * size:(k + 1) * sectors * size]
        for stored in range(sectors):
            s = sectors - 1 - stored
            body += track[s * size:(s + 1) * size]
    return bytes(head + headers + comment + body)


def fdi_sectors(data):
    """The logical sectors of an FDI file (track order, sector ids 1..n) as one
    block, read through its headers."""
    cyl, heads, _, doff, extra = struct.unpack_from("<HHHHH", data, 4)
    p = 14 + extra
    out = bytearray()
    for _ in range(cyl * heads):
        toff, _, n = struct.unpack_from("<IHB", data, p)
        p += 7
        secs = {}
        for _ in range(n):
            c, h, r, code_, flags, soff = struct.unpack_from("<BBBBBH", data, p)
            p += 7
            size = 128 << code_
            start = doff + toff + soff
            secs[r] = data[start:start + size]
        for r in sorted(secs):
            out += secs[r]
    return bytes(out)


def catalogue(image):
    """The (name, type, sectors, sector, track) of each file of a TRD image."""
    out = []
    for i in range(128):
        e = image[16 * i:16 * i + 16]
        if e[0] == 0:
            break
        out.append((e[:8].decode("latin-1"), chr(e[8]), e[13], e[14], e[15]))
    return out


def file_data(image, entry):
    name, kind, n, sector, track = entry
    start = (track * 16 + sector) * 256
    return image[start:start + n * 256]
