// The model guess from file contents.
#include "media/model_guess.h"

#include <string.h>

#include "machine/machine.h"
#include "media/disk_sniff.h"
#include "media/snapshot.h"

static int begins(const uint8_t *data, size_t size, const char *text)
{
    size_t n = strlen(text);
    return size >= n && memcmp(data, text, n) == 0;
}

static int text_at(const uint8_t *data, size_t size, size_t at, const char *text)
{
    size_t n = strlen(text);
    return at <= size && size - at >= n && memcmp(data + at, text, n) == 0;
}

// Position of the first occurrence of a byte pattern, or -1.
static long find_bytes(const uint8_t *data, size_t size, const void *pattern, size_t n)
{
    if (size < n) return -1;
    const uint8_t *hit = (const uint8_t *)memmem(data, size, pattern, n);
    return hit ? (long)(hit - data) : -1;
}

// The model named in a tape header's 10-character name at p: "48" or "128".
static int model_in_name(const uint8_t *data, size_t size, size_t p)
{
    if (p >= size) return 0;
    for (size_t i = p; i <= p + 8; i++)
        if (text_at(data, size, i, "48")) return 48;
    for (size_t i = p; i <= p + 7; i++)
        if (text_at(data, size, i, "128")) return 128;
    return 0;
}

// A .z80 file of version 2 or 3: its header says so with a known length.
static int z80_strong_header(const uint8_t *data, size_t size)
{
    if (size < 38 || data[6] || data[7]) return 0;
    unsigned extra = (unsigned)data[30] | (unsigned)data[31] << 8;
    return extra == 23 || extra == 54 || extra == 55;
}

int media_guess_model(const uint8_t *data, size_t size)
{
    if (!data || size == 0) return 0;
    unsigned first16 = size >= 2 ? (unsigned)data[0] | (unsigned)data[1] << 8 : 0;
    if (size >= 9) {
        if (begins(data, size, "ZXAYEMUL")) return 128;
        if (begins(data, size, "ZXST")) return snapshot_szx_model(data[6]);
        if (begins(data, size, "RZX!")) return 128;
        if (begins(data, size, "MV - CPC") || begins(data, size, "EXTENDED")) return 300;
        if (size >= 24 && begins(data, size, "Compressed Square Wave\x1A")) return 0;
    } else if (size >= 5 && begins(data, size, "RZX!")) {
        return 128;
    }
    int have_position = 0;
    size_t p = 0;
    if (size <= 4) {
        if (size >= 3 && first16 == 19) return 0;
    } else {
        static const uint8_t code_header[4] = {0x13, 0x00, 0x00, 0x03};
        static const uint8_t program_block[4] = {0x13, 0x00, 0x00, 0x00};
        if (memcmp(data, code_header, 4) == 0) return 48;
        if (first16 == 19) {
            p = 4;
            have_position = 1;
        } else if (begins(data, size, "ZXTape!\x1A")) {
            long at = find_bytes(data, size, program_block, 4);
            if (at < 0) return 0;
            p = (size_t)at + 4;
            have_position = 1;
        } else if (begins(data, size, "PZXT")) {
            long at = find_bytes(data, size, "DATA", 4);
            if (at < 0) return 0;
            p = (size_t)at + 26;
            have_position = 1;
        }
    }
    if (have_position) return model_in_name(data, size, p);

    int dual = machine_pentagon ? 129 : 128;
    if (data[0] == 0xF3) {
        switch (size) {
        case 6912: case 16384: case 49179: return 48;
        case 32768: return 128;
        case 65536: return 210;
        case 131103: case 147487: return dual;
        }
    } else {
        switch (size) {
        case 6912: case 49179: return 48;
        case 131103: case 147487: return dual;
        }
    }
    if (disk_sniff_magic(data, size)) return 129;
    if (size <= 131999 && data[0] == 'N') return 0;
    // A .z80 header of version 2 or 3 is a firm signature; version 1 (any
    // non-zero word at offset 6) is not, so disk images are tested before it.
    int firm = size <= 131999 && z80_strong_header(data, size);
    if (firm) {
        int model = snapshot_z80_model(data, size);
        if (model) return model;
    }
    // Beta 128 images by their catalogue or header; the MGT test (a few bytes
    // of 0 to 15 or 255) is too weak to overrule a .z80 header.
    const char *disk = disk_sniff(data, size);
    if (disk && strcmp(disk, "MGT") != 0) return 129;
    if (size <= 131999 && !firm) {
        int model = snapshot_z80_model(data, size);
        if (model) return model;
    }
    if (disk) return 129;
    return size > 147487 ? 129 : 0;
}

int media_is_other_side(const char *a, const char *b)
{
    if (!a || !b) return 0;
    const char *slash = strrchr(a, '/');
    if (slash) a = slash + 1;
    slash = strrchr(b, '/');
    if (slash) b = slash + 1;
    size_t n = strlen(a);
    if (n <= 8 || strlen(b) != n) return 0;
    long sum = 0;
    for (size_t i = 0; i < n; i++) sum += (signed char)b[i] - (signed char)a[i];
    return sum == 1 || sum == -1;
}
