// The in-memory disk image library of the Beta 128 drives.
#include "machine/fdi.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Keeps a disk as one heap block in the FDI layout, owned by its record. NewFDI builds an empty
// image and AdoptFDI checks one from outside; both install it through fdi_replace, which frees the
// old block and issues a new serial, and then set the geometry. SeekFDI walks the track headers
// from the start, since tracks may differ in sector count, and returns a pointer into the block.
// Such a pointer is valid only until the image is replaced or ejected.
const int fdi_geometry[FMT_LAST + 1][4] = {
    {2, 80, 16, 256}, {2, 80, 10, 512}, {2, 80, 10, 512}, {2, 80, 16, 256}, {2, 80, 10, 512},
    {2, 80, 16, 256}, {2, 80, 16, 256}, {2, 80, 9, 512},  {2, 80, 9, 512},  {1, 40, 16, 256},
    {2, 80, 10, 512}, {1, 40, 8, 512},  {1, 32, 16, 512}, {2, 80, 10, 512}, {2, 80, 9, 512},
};

// Copied with its terminating NUL. NewFDI leaves 48 bytes between the headers and the sector data,
// which a longer text must not exceed.
static const char fdi_comment[] = "Vorlunex disk image";

// Every change of a record's data takes a new serial, so that a state slot
// can tell whether the disk it describes is still the one in the drive.
static uint32_t fdi_serial_counter;
// Counts before returning, so the first serial is 1.
static uint32_t fdi_next_serial(void) { return ++fdi_serial_counter; }

// Built from single bytes, so neither the host's byte order nor alignment matters.
static unsigned u16_at(const uint8_t *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }
static uint32_t u32_at(const uint8_t *p) { return (uint32_t)u16_at(p) | (uint32_t)u16_at(p + 2) << 16; }
static void put16(uint8_t *p, unsigned v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

int fdi_code_size(int code)
{
    static const int sizes[5] = {128, 256, 512, 1024, 4096};
    return sizes[code < 0 ? 0 : code > 4 ? 4 : code];
}

// Sizes without a code, such as 2,048, give -1, which NewFDI refuses.
static int fdi_size_code(int size)
{
    for (int code = 0; code <= 4; code++)
        if (fdi_code_size(code) == size) return code;
    return -1;
}

void InitFDI(FDIImage *rec)
{
    if (!rec) return;
    rec->format = 0;
    rec->sides = rec->tracks = rec->sectors = rec->sector_size = 0;
    rec->data = NULL;
    rec->data_size = 0;
}

void EjectFDI(FDIImage *rec)
{
    if (!rec) return;
    // Ejecting an already empty record keeps its serial, as no data changed.
    int had = rec->data != NULL;
    free(rec->data);
    InitFDI(rec);
    if (had) rec->serial = fdi_next_serial();
}

// image must be a different block from rec->data, which is freed first. The geometry fields are
// left for the caller to set.
static void fdi_replace(FDIImage *rec, uint8_t *image, int size, int format)
{
    free(rec->data);
    rec->data = image;
    rec->data_size = size;
    rec->format = (uint8_t)format;
    rec->serial = fdi_next_serial();
}

uint8_t *NewFDI(FDIImage *rec, int sides, int tracks, int sectors, int size)
{
    int code = fdi_size_code(size);
    if (!rec || code < 0 || sides < 1 || sides > 2 || tracks < 1 || tracks > 255 || sectors < 1 || sectors > 255)
        return NULL;
    // The header's offsets are 16-bit: the data offset and each sector's
    // offset within its track must fit.
    long t = (long)sides * tracks, h = 7 * t * (sectors + 1);
    // Each track takes 7 bytes plus 7 per sector. With 2 sides, 80 tracks and 16 sectors of 256
    // bytes, h is 7 * 160 * 17 = 19,040, so the data starts at 19,102 and the last sector of a
    // track at 3,840. The first limit also keeps the total well inside an int.
    if (h + 62 > 0xFFFF || (long)(sectors - 1) * size > 0xFFFF) return NULL;
    long total = t * sectors * size + h + 62;
    // The zero fill supplies the empty sectors and a clear write-protect flag.
    uint8_t *d = (uint8_t *)calloc((size_t)total, 1);
    if (!d) return NULL;
    memcpy(d, "FDI", 3);
    put16(d + 4, (unsigned)tracks);
    put16(d + 6, (unsigned)sides);
    put16(d + 8, (unsigned)(h + 14));
    put16(d + 10, (unsigned)(h + 62));
    put16(d + 12, 0);
    memcpy(d + h + 14, fdi_comment, sizeof fdi_comment);
    uint8_t *p = d + 14;
    for (long k = 0; k < t; k++) {
        uint32_t offset = (uint32_t)(k * sectors * size);
        put16(p, offset & 0xFFFF);
        put16(p + 2, offset >> 16);
        put16(p + 4, 0);
        p[6] = (uint8_t)sectors;
        p += 7;
        for (int s = 0; s < sectors; s++) {
            // Tracks alternate between the heads: with two sides, k = 5 is cylinder 2, head 1.
            p[0] = (uint8_t)(k / sides);
            p[1] = (uint8_t)(k % sides);
            p[2] = (uint8_t)(s + 1);
            p[3] = (uint8_t)code;
            p[4] = (uint8_t)(1 << code);
            put16(p + 5, (unsigned)(s * size));
            p += 7;
        }
    }
    // The old image goes only now, after the last point of failure.
    fdi_replace(rec, d, (int)total, FMT_FDI);
    rec->sides = sides;
    rec->tracks = tracks;
    rec->sectors = sectors;
    rec->sector_size = size;
    return d + h + 62;
}

// The code picks a geometry only; the record's format becomes FMT_FDI for every row.
uint8_t *FormatFDI(FDIImage *rec, int format)
{
    if (format < 0 || format > FMT_LAST) return NULL;
    const int *g = fdi_geometry[format];
    return NewFDI(rec, g[0], g[1], g[2], g[3]);
}

int AdoptFDI(FDIImage *rec, uint8_t *image, int size)
{
    // The order matters: the length is checked before the signature is read, and the header fields
    // are read only if both hold.
    int ok = rec && image && size >= 14 && !memcmp(image, "FDI", 3);
    int cylinders = 0, heads = 0, sectors = -1, sector_size = -1, uniform = 1;
    if (ok) {
        cylinders = (int)u16_at(image + 4);
        heads = (int)u16_at(image + 6);
        ok = cylinders >= 1 && heads >= 1 && heads <= 2;
    }
    if (ok) {
        long data_offset = u16_at(image + 10);
        long p = 14 + (long)u16_at(image + 12);
        for (long t = 0; ok && t < (long)cylinders * heads; t++) {
            if (p + 7 > size) {
                ok = 0;
                break;
            }
            long track_data = data_offset + (long)u32_at(image + p);
            int n = image[p + 6];
            // The first track sets the reference count. One differing track clears uniform for
            // good, and the record then gets 0 for both sectors and sector size.
            if (uniform && sectors >= 0 && n != sectors) uniform = 0;
            if (sectors < 0) sectors = n;
            p += 7;
            for (int s = 0; s < n; s++, p += 7) {
                if (p + 7 > size) {
                    ok = 0;
                    break;
                }
                int bytes = fdi_code_size(image[p + 3]);
                // Checks the end of the sector, not just its start, because callers get a bare
                // pointer to its data.
                if (track_data + (long)u16_at(image + p + 5) + bytes > size) {
                    ok = 0;
                    break;
                }
                if (uniform && sector_size >= 0 && bytes != sector_size) uniform = 0;
                if (sector_size < 0) sector_size = bytes;
            }
        }
    }
    if (!ok) {
        free(image);
        return 0;
    }
    fdi_replace(rec, image, size, FMT_FDI);
    rec->sides = heads;
    rec->tracks = cylinders;
    rec->sectors = uniform && sectors > 0 ? sectors : 0;
    rec->sector_size = uniform && sector_size > 0 ? sector_size : 0;
    return 1;
}

void MoveFDI(FDIImage *to, FDIImage *from)
{
    // Moving a record onto itself would free the data it is meant to keep.
    if (!to || !from || to == from) return;
    free(to->data);
    to->format = from->format;
    to->sides = from->sides;
    to->tracks = from->tracks;
    to->sectors = from->sectors;
    to->sector_size = from->sector_size;
    to->data = from->data;
    to->data_size = from->data_size;
    // The serial travels with the image, so a move does not count as a change of disk.
    to->serial = from->serial;
    InitFDI(from);
}

uint8_t *fdi_sector_data(const FDIImage *rec)
{
    if (!rec || !rec->data || rec->data_size < 14) return NULL;
    return rec->data + u16_at(rec->data + 10);
}

uint8_t *SeekFDI(FDIImage *rec, int side, int track, int head_id, int cylinder_id, int sector_id)
{
    if (!rec || !rec->data || rec->format == 0 || rec->format > FMT_LAST) return NULL;
    if (rec->sides < 1 || track < 0 || track >= rec->tracks || side < 0) return NULL;
    const uint8_t *d = rec->data;
    long size = rec->data_size, p = 14 + (long)u16_at(d + 12);
    // The remainder folds a side the disk lacks onto one it has: side 1 of a single-sided disk
    // reads side 0.
    long index = (long)track * rec->sides + side % rec->sides;
    // Every header was checked when the image was taken; the walk still
    // stays inside it.
    for (long t = 0; t < index; t++) {
        if (p + 7 > size) return NULL;
        p += 7 + 7L * d[p + 6];
    }
    if (p + 7 > size) return NULL;
    int n = d[p + 6];
    if (n == 0) return NULL;
    long track_data = (long)u16_at(d + 10) + (long)u32_at(d + p);
    uint32_t id = (uint32_t)sector_id;
    // A plain number matches normal sectors only: 5 skips a deleted sector 5, which 0x40000005
    // finds. With the top bit set, neither number nor deleted flag is compared.
    int any = (id & 0x80000000u) != 0, deleted = (id >> 30) == 1;
    int number = (int)(id & 0x3FFFFFFF);
    p += 7;
    for (int s = 0; s < n; s++, p += 7) {
        if (p + 7 > size) return NULL;
        const uint8_t *h = d + p;
        if (cylinder_id >= 0 && h[0] != cylinder_id) continue;
        if (head_id >= 0 && h[1] != head_id) continue;
        if (!any && (h[2] != number || ((h[4] >> 7) & 1) != deleted)) continue;
        long at = track_data + (long)u16_at(h + 5);
        if (at + fdi_code_size(h[3]) > size) return NULL;
        rec->header[0] = h[0];
        rec->header[1] = h[1];
        rec->header[2] = h[2];
        rec->header[3] = h[3] > 3 ? 3 : h[3];
        rec->header[4] = h[4];
        rec->header[5] = 0;
        // SeekLinearFDI divides by this count, so a hit here also sets how its next call splits a
        // sector number.
        rec->sectors = n;
        rec->sector_size = fdi_code_size(h[3]);
        return rec->data + at;
    }
    return NULL;
}

uint8_t *SeekLinearFDI(FDIImage *rec, int n)
{
    if (!rec || rec->sectors <= 0 || rec->sides <= 0 || n < 0) return NULL;
    // With 16 sectors and 2 sides, n = 35 gives t = 2, so side 0, track 1 and sector ID 4. The
    // sector is then found by that ID, not by its position in the track.
    int t = n / rec->sectors, side = t % rec->sides, track = t / rec->sides;
    return SeekFDI(rec, side, track, side, track, n % rec->sectors + 1);
}

int CompareNoCaseFDI(const char *a, const char *b, int count)
{
    // A negative count would turn into a huge size_t in the cast below.
    if (count <= 0) return 0;
    return strncasecmp(a, b, (size_t)count);
}
