// The +3 DSK reader. See dsk.h.
#include "media/dsk.h"

#include <stdio.h>
#include <string.h>

#include "host/log.h"
#include "host/text.h"
#include "media/dsk_signatures.h"
#include "media/loader.h"

// Reads standard and extended DSK images into the track and sector records of the +3 drive.
// dsk_parse walks the track blocks and dsk_read_track fills one track from each; both work on
// dsk_scratch, which dsk_load hands to drive A only after the whole image has passed. The records
// hold offsets and no sector bytes, so the image itself goes to upd765_insert with them. dsk_check
// does the same parse without touching a drive.
enum { DSK_INFO_BLOCK = 256, TRACK_INFO_SECTORS = 24, SECTOR_INFO = 8 };

// The record being read: only copied into drive A once the whole image passed.
static upd765_drive dsk_scratch;

// Empties the record but carries the cylinder and the write protection across the memset, so these
// two outlast a change of disk.
void dsk_clear_drive(upd765_drive *drive)
{
    int cylinder = drive->cylinder, write_protected = drive->write_protected;
    memset(drive, 0, sizeof *drive);
    drive->cylinder = cylinder;
    drive->write_protected = write_protected;
}

const char *dsk_protection_name(const uint8_t *data, size_t size)
{
    if (!data) return "";
    // The first matching table entry wins, so the order of dsk_signatures matters. A text entry is
    // its own name; a pattern entry has a fixed length and a separate label.
    for (int i = 0; i < dsk_signature_count; i++) {
        const dsk_signature *s = &dsk_signatures[i];
        if (s->text) {
            if (mem_find(data, size, s->text, strlen(s->text))) return s->text;
        } else if (size >= DSK_PATTERN_SIZE && mem_find(data, size, s->pattern, DSK_PATTERN_SIZE)) {
            return s->label;
        }
    }
    return "";
}

// One track block at pos (its information block and its sector data, which
// ends at block_end or at the image's end): the track and its sectors.
static int dsk_read_track(const uint8_t *data, size_t size, size_t pos, size_t block_end, int extended,
                          upd765_track *t)
{
    // pos is compared with size first, because the unsigned subtraction would wrap for a block
    // that starts beyond the image.
    if (pos > size || size - pos < DSK_INFO_BLOCK || memcmp(data + pos, "Track-Info", 10)) return DSK_BAD_IMAGE;
    const uint8_t *info = data + pos;
    int count = info[21];
    // Keeps the loop below inside the sectors array.
    if (count > UPD765_SECTORS) return DSK_TOO_MANY_SECTORS;
    size_t start = pos + DSK_INFO_BLOCK;
    int track_size = upd765_size_of(info[20]);
    // Every sector of a standard track has the track's size, all of them
    // inside the block.
    if (!extended && block_end - pos < DSK_INFO_BLOCK + (size_t)count * (size_t)track_size) return DSK_BAD_IMAGE;
    size_t end = block_end < size ? block_end : size;
    size_t area = end > start ? end - start : 0;
    t->sector_count = count;
    t->size = (int32_t)area;
    t->data = (uint32_t)start;
    uint64_t offset = 0;
    for (int k = 0; k < count; k++) {
        const uint8_t *e = info + TRACK_INFO_SECTORS + SECTOR_INFO * k;
        upd765_sector *s = &t->sectors[k];
        // Copies four ID bytes in one go, so c and the three bytes after it in upd765_sector must
        // stay together and in this order.
        memcpy(&s->c, e, 4);
        s->st1 = e[4];
        s->st2 = e[5];
        int sector_size = extended ? (e[3] ? upd765_size_of(e[3]) : 256) : track_size;
        // An extended image stores each sector's real length, low byte first, which may differ
        // from the size its ID gives.
        uint64_t length = extended ? (uint64_t)(e[6] | e[7] << 8) : (uint64_t)sector_size;
        uint64_t at = offset;
        offset += length;
        // Bytes the image does not hold: cut, and read as a data error.
        if (at + length > area) {
            length = at < area ? area - at : 0;
            if (at > area) at = area;
            s->st1 |= 0x20;
            s->st2 |= 0x20;
        }
        upd765_sector_init(s, sector_size, (int)length);
        // Counted from the track's data, while t->data counts from the start of the image.
        upd765_sector_set_data(s, (uint32_t)at);
    }
    return DSK_OK;
}

// Reads the whole image into out; DSK_OK or the error code.
static int dsk_parse(const uint8_t *data, size_t size, upd765_drive *out)
{
    dsk_clear_drive(out);
    if (!data || size < 8) return DSK_BAD_IMAGE;
    int extended = !memcmp(data, "EXTENDED", 8);
    if (!extended && memcmp(data, "MV - CPC", 8)) return DSK_BAD_IMAGE;
    if (size < DSK_INFO_BLOCK) return DSK_BAD_IMAGE;
    // Cylinders beyond the drive's limit are left unread.
    int cylinders = data[48] < (int)UPD765_CYLINDERS ? data[48] : (int)UPD765_CYLINDERS;
    int sides = extended ? data[49] & 3 : data[49];
    if (sides < 1 || sides > 2) return DSK_BAD_SIDES;
    if (cylinders == 0) return DSK_OK;
    size_t standard_block = (size_t)(data[50] | data[51] << 8);
    size_t pos = DSK_INFO_BLOCK;
    // One byte per track from here on, in units of 256 bytes: a value of 19 means a block of 4864.
    int table = 52;
    for (int c = 0; c < cylinders; c++) {
        for (int s = 0; s < sides; s++) {
            // Two slots per cylinder even for one side: cylinder 5 uses slot 10, and slot 11 for
            // its second side.
            upd765_track *t = &out->tracks[2 * c + s];
            size_t block = extended ? (size_t)data[table++] * 256 : standard_block;
            if (extended && block == 0) continue;   // an absent track takes no block
            int code = dsk_read_track(data, size, pos, pos + block, extended, t);
            if (code) {
                // Drops the tracks read so far, so a failed parse leaves no half-filled record.
                dsk_clear_drive(out);
                return code;
            }
            pos += block;
        }
    }
    out->cylinders = cylinders;
    out->two_sided = sides - 1;
    return DSK_OK;
}

int dsk_check(const uint8_t *data, size_t size) { return dsk_parse(data, size, &dsk_scratch); }

int dsk_load(const uint8_t *data, size_t size)
{
    // The old disk goes before the new image is read, so a refused image leaves drive A empty.
    upd765_eject(0);
    char kind[9] = {0};
    // Copies at most 8 characters and leaves the last byte 0; NULL data gives an empty text.
    for (size_t i = 0; i < 8 && data && i < size; i++) kind[i] = data[i] >= 32 && data[i] < 127 ? (char)data[i] : '?';
    log_printf("dsk type: %.*s [%s]\n", 8, kind, dsk_protection_name(data, size));
    int code = dsk_parse(data, size, &dsk_scratch);
    if (code == DSK_OK && !upd765_insert(0, &dsk_scratch, data, size)) code = DSK_NO_MEMORY;
    if (code != DSK_OK) {
        log_puts("invalid disk");
        upd765_eject(0);
    }
    return code;
}

int dsk_describe(int drive, char *line, size_t size)
{
    const upd765_drive *d = upd765_drive_at(drive);
    if (!d || d->cylinders <= 0 || !line || !size) return 0;
    snprintf(line, size, "disk plus3 %c cylinders %d sides %d protected %d modified %d", 'A' + drive,
             (int)d->cylinders, d->two_sided ? 2 : 1, d->write_protected ? 1 : 0, d->modified ? 1 : 0);
    return 1;
}

void dsk_install_hooks(void)
{
    media_dsk_load = dsk_load;
    media_dsk_check = dsk_check;
    media_plus3_describe = dsk_describe;
    // A +3 boot takes its data from the snapshot built into the loader's variables of that name.
    media_plus3_boot_data = media_plus3_boot_snapshot;
    media_plus3_boot_size = media_plus3_boot_snapshot_size;
}
