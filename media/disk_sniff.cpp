// Disk-image sniffers.
#include "media/disk_sniff.h"

#include <string.h>

// Guesses a disk format from the bytes alone. disk_sniff runs the single tests from the most to
// the least specific and returns the first that fits; they share no state, and each checks the
// length before it reads. Two-byte values are read low byte first by the helper below.
static unsigned u16_at(const uint8_t *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }

int disk_sniff_name8(const uint8_t *name)
{
    for (int i = 0; i < 8; i++)
        if (name[i] < 32 || name[i] > 127) return 0;
    return 1;
}

int disk_sniff_scl(const uint8_t *data, size_t size)
{
    return size >= 9 && memcmp(data, "SINCLAIR", 8) == 0 && data[8] <= 128;
}

int disk_sniff_fdi(const uint8_t *data, size_t size) { return size >= 3 && memcmp(data, "FDI", 3) == 0; }

// A TR-DOS catalogue entry: name, type, start, length, sectors, first sector, track.
static int trd_entry_plausible(const uint8_t *e)
{
    uint8_t type = e[8];
    if (!disk_sniff_name8(e)) return 0;
    if (type != '#' && type != 'B' && type != 'C' && type != 'D') return 0;
    return u16_at(e + 9) != 0 && e[13] <= 15 && e[14] < 80;
}

int disk_sniff_trd(const uint8_t *data, size_t size)
{
    if (size < 256) return 0;
    // The last offset is 8176, so up to 512 entries (8192 bytes) are tried, and one plausible
    // entry is enough.
    for (size_t at = 0; at <= 8176 && at + 16 <= size; at += 16)
        if (trd_entry_plausible(data + at)) return 1;
    // The disk information bytes of track 0.
    return size >= 8448 && data[8200] != 0 && data[8201] <= 128 && u16_at(data + 8202) < 5089;
}

int disk_sniff_hobeta(const uint8_t *data, size_t size)
{
    if (size < 17 || size > 100000) return 0;
    unsigned sum = 0;
    for (int i = 0; i < 15; i++) sum += data[i];
    return data[15] == 0 && data[16] == (sum & 0xFF) && size == 17 + (size_t)u16_at(data + 11);
}

int disk_sniff_mgt(const uint8_t *data, size_t size)
{
    if (size < 256) return 0;
    // A block of 256 zero bytes passes, so this test proves little and belongs after the others.
    for (int at = 0; at < 256; at += 32)
        if (data[at] > 15 && data[at] != 255) return 0;
    return 1;
}

const char *disk_sniff_magic(const uint8_t *data, size_t size)
{
    if (!data) return NULL;
    if (disk_sniff_scl(data, size)) return "SCL";
    if (disk_sniff_fdi(data, size)) return "FDI";
    return NULL;
}

const char *disk_sniff(const uint8_t *data, size_t size)
{
    if (!data) return NULL;
    const char *magic = disk_sniff_magic(data, size);
    // Signatures go first: an SCL image of 35 files has '#' in byte 8, just where the TRD test
    // looks for a file type.
    if (magic) return magic;
    if (disk_sniff_trd(data, size)) return "TRD";
    if (disk_sniff_hobeta(data, size)) return "Hobeta";
    if (disk_sniff_mgt(data, size)) return "MGT";
    return NULL;
}
