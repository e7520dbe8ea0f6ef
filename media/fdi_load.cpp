// Disk files to and from the in-memory disk layout.
#include "media/fdi_load.h"

#include <stdlib.h>
#include <string.h>

#include "host/file.h"
#include "host/log.h"

// Converts between whole disk files in memory and the linear sector layout of an FDIImage.
// fdi_load_data hands the bytes to one reader per format, which builds a fresh image in a local
// record; this replaces the caller's disk only once the reader has succeeded. fdi_save_data goes
// the other way and returns a new heap block. LoadFDI and SaveFDI add the file access around these
// two. The TR-DOS readers also write the catalogue and system sector that SCL and Hobeta files
// lack.
static unsigned u16_at(const uint8_t *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }

// The bytes of the sector data of an image this library built (one block,
// track after track).
static size_t linear_size(const FDIImage *rec)
{
    // A start past the end counts as no data, since the subtraction below would otherwise turn
    // into a huge size.
    const uint8_t *sd = fdi_sector_data(rec);
    if (!sd || sd > rec->data + rec->data_size) return 0;
    return (size_t)(rec->data + rec->data_size - sd);
}

static void copy_in(uint8_t *dst, size_t room, const uint8_t *src, size_t available)
{
    memcpy(dst, src, available < room ? available : room);
}

// --- TR-DOS structures ---------------------------------------------------------------

// The system sector (sector 9 of track 0) of a disk with files up to the
// logical sector first_free.
static void trdos_system_sector(uint8_t *sectors, int first_free, int files)
{
    // With no files first_free is 16, giving sector 0 of track 1 and 2544 (0x09F0) free sectors,
    // stored as F0 09.
    uint8_t *s = sectors + 8 * 256;
    s[0xE1] = (uint8_t)(first_free % 16);
    s[0xE2] = (uint8_t)(first_free / 16);
    s[0xE3] = 0x16;
    s[0xE4] = (uint8_t)files;
    int left = TRDOS_SECTORS - first_free;
    s[0xE5] = (uint8_t)left;
    s[0xE6] = (uint8_t)(left >> 8);
    s[0xE7] = 0x10;
    memset(s + 0xEA, ' ', 9);
    memcpy(s + 0xF5, "SPECCY", 6);
}

// SCL: "SINCLAIR", a file count, 14-byte entries, then each file's sectors.
// Files are placed from the first sector of track 1 on; one that would run
// past the disk's last sector is left out whole.
static int load_scl(FDIImage *s, const uint8_t *data, size_t size)
{
    // At most 128 files: this bounds source[], and 128 entries of 16 bytes end at byte 2048,
    // exactly where the system sector begins.
    if (size < 9 || memcmp(data, "SINCLAIR", 8) || data[8] > 128) return 0;
    int count = data[8];
    if (9 + 14 * (size_t)count > size) {
        log_printf("SCL: the catalogue of %d files is cut short\n", count);
        return 0;
    }
    uint8_t *sd = FormatFDI(s, FMT_SCL);
    if (!sd) return 0;
    size_t source[128];
    int placed = 0, next = 16;
    size_t at = 9 + 14 * (size_t)count;
    for (int i = 0; i < count; i++) {
        const uint8_t *e = data + 9 + 14 * i;
        int n = e[13];
        // A file left out does not end the loop, so a shorter one after it may still be placed.
        if (next + n > TRDOS_SECTORS) {
            log_printf("SCL: file %d (%.8s, %d sectors) does not fit on the disk and is left out\n", i, (const char *)e, n);
        } else {
            uint8_t *c = sd + 16 * placed;
            memcpy(c, e, 14);
            // The disk entry is the 14 SCL bytes plus the start sector and track. After a 5-sector
            // file at 16, the next starts at 21: sector 5 of track 1.
            c[14] = (uint8_t)(next % 16);
            c[15] = (uint8_t)(next / 16);
            source[placed++] = at;
            next += n;
        }
        // Advances for files left out too, because their sectors are still present in the SCL
        // data.
        at += (size_t)n * 256;
    }
    trdos_system_sector(sd, next, placed);
    for (int i = 0; i < placed; i++) {
        const uint8_t *c = sd + 16 * i;
        size_t bytes = (size_t)c[13] * 256, from = source[i];
        size_t to = ((size_t)c[15] * 16 + c[14]) * 256;
        // Source offsets never decrease, so once one lies past the end the later ones do too. The
        // check also keeps size - from below from wrapping.
        if (from >= size) break;
        if (size - from < bytes) log_printf("SCL: the data of file %d is cut short\n", i);
        copy_in(sd + to, bytes, data + from, size - from);
    }
    return 1;
}

// Hobeta: a 17-byte header (the catalogue entry's first 13 bytes, a length,
// a checksum) and the file's sectors. The length is taken no further than
// the sectors the file holds and the disk can take.
static int load_hobeta(FDIImage *s, const uint8_t *data, size_t size)
{
    if (size < HOBETA_HEADER) return 0;
    uint8_t *sd = FormatFDI(s, FMT_HOB);
    if (!sd) return 0;
    // The header length is used as a sector count, and a trailing partial sector is dropped: 1,297
    // bytes hold 5 sectors, so a stated 9 becomes 5.
    size_t n = u16_at(data + 13), in_file = (size - HOBETA_HEADER) / 256;
    if (n > in_file) n = in_file;
    if (n > TRDOS_SECTORS - 16) n = TRDOS_SECTORS - 16;
    memcpy(sd, data, 13);
    // The entry's count is a single byte, so it stops at 255, while the system sector below counts
    // all n sectors.
    sd[13] = (uint8_t)(n > 255 ? 255 : n);
    // Sector 0 of track 1 is logical sector 16, where the data is copied below.
    sd[14] = 0;
    sd[15] = 1;
    trdos_system_sector(sd, 16 + (int)n, 1);
    memcpy(sd + 16 * 256, data + HOBETA_HEADER, n * 256);
    return 1;
}

// --- raw images --------------------------------------------------------------------

static int load_trd(FDIImage *s, const uint8_t *data, size_t size)
{
    if (size < 1 || size > TRD_SIZE) return 0;
    uint8_t *sd = NewFDI(s, 2, 80, 16, 256);
    if (!sd) return 0;
    memcpy(sd, data, size);
    return 1;
}

// IMG: all of side 0, then all of side 1, one 5,120-byte block per track side.
static int load_img(FDIImage *s, const uint8_t *data, size_t size)
{
    if (size < 1 || size > IMG_SIZE) return 0;
    uint8_t *sd = FormatFDI(s, FMT_IMG);
    if (!sd) return 0;
    for (size_t block = 0; block < 160 && block * 5120 < size; block++) {
        // In memory the two sides of a track are neighbours: block 79 goes to slot 158, block 80
        // (side 1, track 0) to slot 1 and block 81 to slot 3.
        size_t side_track = block < 80 ? 2 * block : 2 * (block - 80) + 1;
        copy_in(sd + side_track * 5120, 5120, data + block * 5120, size - block * 5120);
    }
    return 1;
}

static int load_mgt(FDIImage *s, const uint8_t *data, size_t size, int *format)
{
    static const struct {
        size_t size;
        int row;
    } fixed[] = {{163840, 11}, {262144, 12}, {655360, 3}, {737280, 7}, {819200, 10}};
    uint8_t *sd = NULL;
    for (auto &f : fixed)
        if (size == f.size && (sd = FormatFDI(s, f.row))) *format = f.row;
    // Other sizes take the first geometry whose product matches exactly. 409,600 bytes becomes 1
    // side of 80 tracks of 10 x 512, although 2 x 40 x 10 x 512 fits as well, because one side is
    // tried first. Changing the loop order changes how such files are read.
    if (!sd) {
        static const int track_counts[2] = {40, 80}, sizes[2] = {256, 512};
        for (int sides = 1; sides <= 2 && !sd; sides++)
            for (int t = 0; t < 2 && !sd; t++)
                for (int sectors = 8; sectors <= 16 && !sd; sectors++)
                    for (int z = 0; z < 2 && !sd; z++)
                        if ((size_t)sides * track_counts[t] * sectors * sizes[z] == size)
                            sd = NewFDI(s, sides, track_counts[t], sectors, sizes[z]);
    }
    if (!sd) return 0;
    memcpy(sd, data, size);
    return 1;
}

int fdi_load_data(FDIImage *rec, const uint8_t *data, size_t size, int format)
{
    // The upper limit keeps the size within the int that AdoptFDI takes.
    if (!rec || !data || size < 1 || size > 0x7FFFFFFF) return 0;
    FDIImage s;
    // Zeroed so that the free after a refusal is harmless when no reader allocated anything.
    memset(&s, 0, sizeof s);
    int code = format, ok = 0;
    switch (format) {
    case FMT_IMG: ok = load_img(&s, data, size); break;
    case FMT_MGT: ok = load_mgt(&s, data, size, &code); break;
    case FMT_TRD: ok = load_trd(&s, data, size); break;
    case FMT_SCL: ok = load_scl(&s, data, size); break;
    case FMT_HOB: ok = load_hobeta(&s, data, size); break;
    case FMT_FDI: {
        // The image needs a heap block of its own, as the caller keeps its buffer and LoadFDI
        // frees it right after the call.
        uint8_t *copy = (uint8_t *)malloc(size);
        if (copy) {
            memcpy(copy, data, size);
            ok = AdoptFDI(&s, copy, (int)size);
        }
        break;
    }
    default: break;
    }
    if (!ok) {
        free(s.data);
        return 0;
    }
    s.format = (uint8_t)code;
    // The record is first touched here, after every way to fail has passed.
    MoveFDI(rec, &s);
    return code;
}

int LoadFDI(FDIImage *rec, const char *path, int format)
{
    if (!path) {
        EjectFDI(rec);
        return 0;
    }
    size_t size = 0;
    uint8_t *data = (uint8_t *)file_read(path, &size);
    if (!data) return 0;
    int code = fdi_load_data(rec, data, size, format);
    free(data);
    if (code && rec->verbose)
        log_printf("LoadFDI(): Loaded '%s', %d sides x %d tracks x %d sectors x %d bytes\n", path, rec->sides,
                   rec->tracks, rec->sectors, rec->sector_size);
    return code;
}

// --- writers ---------------------------------------------------------------------------

// The length of a raw file: at least the old one, and every block of the
// image up to the last one holding data.
static size_t raw_length(const uint8_t *out, size_t full, size_t block, size_t old_size)
{
    // Trailing zeros are dropped, then the length is rounded up to a whole block. With 8,192-byte
    // blocks and the last non-zero byte at offset 9000, used becomes 16,384. An all-zero image
    // with old_size 0 gives 0.
    size_t used = full;
    while (used > 0 && out[used - 1] == 0) used--;
    used = (used + block - 1) / block * block;
    size_t n = old_size > used ? old_size : used;
    return n > full ? full : n;
}

static int geometry_is(const FDIImage *rec, int sides, int tracks, int sectors, int size)
{
    // Matching the total as well lets the raw writers copy fixed lengths without running past the
    // sector data.
    return rec->sides == sides && rec->tracks == tracks &&
           linear_size(rec) == (size_t)sides * tracks * sectors * size;
}

static uint8_t *save_scl(const FDIImage *rec, size_t *size)
{
    const uint8_t *sd = fdi_sector_data(rec);
    size_t have = linear_size(rec);
    // The catalogue and the system sector, nine sectors in all, must be present before the entries
    // are read.
    if (have < 9 * 256) return NULL;
    const uint8_t *entries[128];
    int count = 0;
    // The signature and count take 9 bytes, the closing checksum 4.
    size_t total = 9 + 4;
    for (int i = 0; i < 128; i++) {
        const uint8_t *e = sd + 16 * i;
        if (e[0] == 0) break;
        if (e[0] == 1) continue;  // deleted
        entries[count++] = e;
        total += 14 + (size_t)e[13] * 256;
    }
    uint8_t *out = (uint8_t *)calloc(total, 1);
    if (!out) return NULL;
    memcpy(out, "SINCLAIR", 8);
    out[8] = (uint8_t)count;
    size_t at = 9;
    for (int i = 0; i < count; i++, at += 14) memcpy(out + at, entries[i], 14);
    for (int i = 0; i < count; i++) {
        const uint8_t *e = entries[i];
        size_t bytes = (size_t)e[13] * 256, from = ((size_t)e[15] * 16 + e[14]) * 256;
        // A file reaching past the image keeps zeros from calloc for what is absent, and at still
        // moves by its full length, so later files stay aligned with their entries.
        if (from < have) copy_in(out + at, bytes, sd + from, have - from);
        at += bytes;
    }
    // The checksum adds up every byte before it and is stored low byte first: 0x00012345 becomes
    // 45 23 01 00.
    uint32_t sum = 0;
    for (size_t i = 0; i < at; i++) sum += out[i];
    for (int b = 0; b < 4; b++) out[at + b] = (uint8_t)(sum >> (8 * b));
    *size = total;
    return out;
}

uint8_t *fdi_save_data(FDIImage *rec, int format, size_t old_size, size_t *size)
{
    // Cleared first, so a refused call leaves a length of 0.
    if (size) *size = 0;
    if (!rec || !rec->data || !size) return NULL;
    const uint8_t *sd = fdi_sector_data(rec);
    size_t have = linear_size(rec);
    switch (format) {
    case FMT_TRD: {
        if (!geometry_is(rec, 2, 80, 16, 256)) return NULL;
        size_t n = raw_length(sd, TRD_SIZE, 2 * 16 * 256, old_size);
        // An all-zero disk can have length 0; asking for one byte keeps a NULL result meaning no
        // memory.
        uint8_t *out = (uint8_t *)malloc(n ? n : 1);
        if (!out) return NULL;
        memcpy(out, sd, n);
        *size = n;
        return out;
    }
    case FMT_IMG: {
        if (!geometry_is(rec, 2, 80, 10, 512)) return NULL;
        uint8_t *out = (uint8_t *)malloc(IMG_SIZE);
        if (!out) return NULL;
        for (size_t block = 0; block < 160; block++) {
            // The same mapping as in load_img, run backwards. The buffer stays full size and just
            // the reported length is trimmed.
            size_t side_track = block < 80 ? 2 * block : 2 * (block - 80) + 1;
            memcpy(out + block * 5120, sd + side_track * 5120, 5120);
        }
        *size = raw_length(out, IMG_SIZE, 5120, old_size);
        return out;
    }
    case FMT_MGT: {
        if (!have) return NULL;
        uint8_t *out = (uint8_t *)malloc(have);
        if (!out) return NULL;
        memcpy(out, sd, have);
        *size = have;
        return out;
    }
    case FMT_FDI: {
        // This format keeps the whole block, with whatever precedes the sector data, not the
        // sectors alone.
        uint8_t *out = (uint8_t *)malloc((size_t)rec->data_size);
        if (!out) return NULL;
        memcpy(out, rec->data, (size_t)rec->data_size);
        *size = (size_t)rec->data_size;
        return out;
    }
    case FMT_SCL:
        return save_scl(rec, size);
    default:
        return NULL;
    }
}

int SaveFDI(FDIImage *rec, const char *path, int format, size_t old_size)
{
    size_t size = 0;
    uint8_t *data = fdi_save_data(rec, format, old_size, &size);
    // Nothing is written when the conversion fails, so the existing file is left as it was.
    int ok = data && file_write(path, data, size);
    free(data);
    return ok;
}
