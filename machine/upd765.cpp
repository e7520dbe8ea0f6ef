// The +3's uPD765 disk controller. See upd765.h.
#include "machine/upd765.h"

#include <stdlib.h>
#include <string.h>

#include "host/sfx.h"
#include "machine/debug.h"
#include "machine/hooks.h"
#include "machine/state.h"

upd765_drive upd765_drive_a, upd765_drive_b;
upd765_drive *upd765_cur_drive = &upd765_drive_a;
upd765_track *upd765_cur_track;
int upd765_phase;
int upd765_exec_countdown;
upd765_registers upd765_regs;

static upd765_registers &fdc = upd765_regs;
static uint8_t *const cmd = upd765_regs.command_bytes;
static uint8_t *const res = upd765_regs.result;

// Command bytes and result bytes by role.
enum { CB_UNIT = 1, CB_C = 2, CB_H = 3, CB_R = 4, CB_N = 5, CB_EOT = 6, CB_GPL = 7, CB_DTL = 8, CB_STP = 8 };
enum { FB_N = 2, FB_SC = 3, FB_GPL = 4, FB_FILLER = 5 };  // FORMAT TRACK
enum { ST0 = 0, ST1 = 1, ST2 = 2, RS_C = 3 };

enum {
    OP_READ_TRACK = 0x42, OP_WRITE = 0x45, OP_READ = 0x46, OP_WRITE_DELETED = 0x49,
    OP_READ_DELETED = 0x4C, OP_FORMAT = 0x4D,
};

enum { COUNTDOWN_START = 2048, COUNTDOWN_BYTE = 512, RANDOM_SEED = 0x6B8B4567 };

// The bytes of the disk in each drive: the image copy (offsets 0 to used),
// the formatting area behind it (UPD765_FORMAT_LIMIT bytes per track, at
// offsets from used on), and the serial that the drive record carries while
// these bytes are its own.
typedef struct drive_bytes {
    uint8_t *data;
    size_t used;
    uint8_t *format;
    uint32_t serial;
} drive_bytes;
static drive_bytes upd765_bytes[2];
// Each drive's record as it was inserted: what a slot of another disk gets.
static upd765_drive upd765_inserted[2];
static uint32_t upd765_serial_last;

upd765_drive *upd765_drive_at(int drive)
{
    return drive == 0 ? &upd765_drive_a : drive == 1 ? &upd765_drive_b : NULL;
}

const uint8_t *upd765_image(int drive, size_t *size)
{
    if (drive < 0 || drive > 1 || !upd765_bytes[drive].data) return NULL;
    if (size) *size = upd765_bytes[drive].used;
    return upd765_bytes[drive].data;
}

int upd765_light_on(void) { return fdc.light != 0; }

// length bytes at offset in a drive's bytes, all inside the image copy or all
// inside the formatting area; NULL otherwise.
static uint8_t *drive_span(int drive, uint64_t offset, uint64_t length)
{
    const drive_bytes *b = &upd765_bytes[drive & 1];
    if (!b->data) return NULL;
    if (offset + length <= b->used) return b->data + offset;
    const uint64_t format_size = (uint64_t)UPD765_TRACKS * UPD765_FORMAT_LIMIT;
    if (offset >= b->used && offset - b->used + length <= format_size) return b->format + (offset - b->used);
    return NULL;
}

// --- phases ---------------------------------------------------------------------

static void tick(void) { upd765_countdown(1); }

// The byte timer runs only during the execution phase.
static void set_phase(int phase)
{
    upd765_phase = phase;
    if (phase == 1) machine_disk_tick = tick;
    else if (machine_disk_tick == tick) machine_disk_tick = NULL;
}

static void set_track(int index)
{
    if (index < 0 || index >= UPD765_TRACKS) index = -1;
    fdc.track_index = index;
    upd765_cur_track = index >= 0 ? &upd765_cur_drive->tracks[index] : NULL;
}

// Ends a command: the result phase, with C, H, R, N from the command bytes
// when asked.
static void end_command(int chrn_from_command)
{
    if (chrn_from_command) memcpy(res + RS_C, cmd + CB_C, 4);
    fdc.byte_counter = 0;
    set_phase(2);
}

static int command_code(void) { return fdc.command >= 0 ? upd765_commands[fdc.command].code : -1; }

// --- track bytes ------------------------------------------------------------------

// The current track's data in its drive's bytes, NULL when there is none
// (or it lies outside them); *end the bytes a transfer may move.
static uint8_t *track_bytes(int *end)
{
    const upd765_track *t = upd765_cur_track;
    if (!t || t->size <= 0) return NULL;
    uint8_t *base = drive_span(fdc.drive_index, t->data, (uint64_t)t->size);
    *end = fdc.transfer_end < t->size ? fdc.transfer_end : t->size;
    return *end > 0 ? base : NULL;
}

// The next byte of a transfer, wrapping from its end to the track data start;
// 0xFF when the track holds no data.
static uint8_t transfer_get(void)
{
    int end = 0;
    const uint8_t *base = track_bytes(&end);
    if (!base) return 0xFF;
    if (fdc.transfer_pos < 0 || fdc.transfer_pos >= end) fdc.transfer_pos = 0;
    uint8_t v = fdc.transfer_pos == fdc.weak_pos ? fdc.weak_value : base[fdc.transfer_pos];
    if (++fdc.transfer_pos >= end) fdc.transfer_pos = 0;
    return v;
}

static void transfer_put(uint8_t v, int store)
{
    if (fdc.to_ids) {
        if (fdc.transfer_pos >= 0 && fdc.transfer_pos < UPD765_ID_BUFFER) fdc.ids[fdc.transfer_pos] = v;
        fdc.transfer_pos++;
        return;
    }
    int end = 0;
    uint8_t *base = track_bytes(&end);
    if (!base) return;
    if (fdc.transfer_pos < 0 || fdc.transfer_pos >= end) fdc.transfer_pos = 0;
    if (store) base[fdc.transfer_pos] = v;
    if (++fdc.transfer_pos >= end) fdc.transfer_pos = 0;
}

// --- sectors -----------------------------------------------------------------------

void upd765_sector_init(upd765_sector *sector, int size, int length)
{
    if (size < 1) size = 1;
    if (length < 0) length = 0;
    sector->size = size;
    sector->length = length;
    sector->copy_index = 0;
    int copies = length >= size ? length / size : 1;
    sector->copies = copies > 0xFFFF ? 0xFFFF : copies;
}

void upd765_sector_set_data(upd765_sector *sector, uint32_t offset) { sector->data = offset; }

int upd765_sector_length(const upd765_sector *sector) { return sector->length; }

const uint8_t *upd765_sector_data(const upd765_drive *drive, const upd765_track *track, const upd765_sector *sector)
{
    int d = drive == &upd765_drive_a ? 0 : drive == &upd765_drive_b ? 1 : -1;
    if (d < 0) return NULL;
    return drive_span(d, (uint64_t)track->data + sector->data, (uint64_t)sector->length);
}

// Drive, track and sector of a sector record in either drive, as one number.
static int sector_identity(const upd765_sector *s)
{
    for (int d = 0; d < 2; d++) {
        const upd765_drive *dr = upd765_drive_at(d);
        uintptr_t base = (uintptr_t)dr->tracks, at = (uintptr_t)s;
        if (at < base || at >= base + sizeof dr->tracks) continue;
        int t = (int)((at - base) / sizeof(upd765_track));
        int i = (int)(s - dr->tracks[t].sectors);
        return (d * UPD765_TRACKS + t) * UPD765_SECTORS + i;
    }
    return -1;
}

static uint8_t next_random(void)
{
    uint32_t x = fdc.random ? fdc.random : (uint32_t)RANDOM_SEED;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    fdc.random = x;
    return (uint8_t)(x >> 24);
}

int upd765_sector_fetch(upd765_sector *sector, uint32_t *offset)
{
    int copies = sector->copies > 0 ? sector->copies : 1;
    sector->copy_index = (uint16_t)((sector->copy_index + 1) % copies);
    *offset = sector->data + (uint32_t)sector->copy_index * (uint32_t)sector->size;
    int id = sector_identity(sector);
    int again = id >= 0 && id == fdc.last_fetch;
    fdc.fetch_run = again ? fdc.fetch_run + 1 : 1;
    fdc.last_fetch = id;
    int n = sector->n, r = sector->r;
    int weak_id = n > 2 || (n == 2 && r >= 2);
    int weak_status = (sector->st1 == 0x00 && sector->st2 == 0x40) || (sector->st1 == 0x20 && sector->st2 == 0x20);
    fdc.weak_pos = -1;
    if (copies > 1 || !weak_id || !weak_status || !again) return 0;
    // The copy differs in its last byte; the transfer reads that byte from here.
    fdc.weak_pos = (int)(*offset + (uint32_t)sector->size - 1);
    fdc.weak_value = next_random();
    return 1;
}

// --- transfers ------------------------------------------------------------------

// The command's transfer length: 128 << N, for N = 0 the DTL value when the
// command has one (128 when its bit 7 is set).
static int transfer_length(int uses_dtl)
{
    if (cmd[CB_N] == 0 && uses_dtl) return (cmd[CB_DTL] & 0x80) ? 128 : cmd[CB_DTL];
    return upd765_size_of(cmd[CB_N]);
}

// The execution phase over the track data from offset on. A length of 0
// (N = 0 with DTL 0) ends the sector on its first byte.
static void start_transfer(uint32_t offset, int length)
{
    fdc.to_ids = 0;
    fdc.transfer_pos = (int)(offset <= 0x7FFFFFFF ? offset : 0);
    fdc.transfer_end = upd765_cur_track ? upd765_cur_track->size : 0;
    fdc.bytes_left = length;
    upd765_exec_countdown = COUNTDOWN_START;
    fdc.first_poll = 1;
    set_phase(1);
}

// Finds the sector with the command's C, H, R, N from the drive's sector
// index on, at most twice round the track. ST2 notes bad and wrong cylinders.
static upd765_sector *find_sector(void)
{
    upd765_track *t = upd765_cur_track;
    upd765_drive *d = upd765_cur_drive;
    int count = t ? t->sector_count : 0;
    if (count > UPD765_SECTORS) count = UPD765_SECTORS;
    if (count <= 0) return NULL;
    // The index may stem from another track (seek): it is taken within this one.
    int i = d->sector_index >= 0 ? d->sector_index % count : 0;
    for (int wraps = 0;;) {
        upd765_sector *s = &t->sectors[i];
        if (s->c == cmd[CB_C] && s->h == cmd[CB_H] && s->r == cmd[CB_R] && s->n == cmd[CB_N]) {
            res[ST2] &= (uint8_t)~0x12;
            d->sector_index = i;
            return s;
        }
        if (s->c == 0xFF) res[ST2] |= 0x02;
        else if (s->c != cmd[CB_C]) res[ST2] |= 0x10;
        if (++i >= count) {
            i = 0;
            if (++wraps == 2) break;
        }
    }
    if ((res[ST2] & 0x12) == 0x12) res[ST2] &= (uint8_t)~0x10;
    d->sector_index = i;
    return NULL;
}

static int has_data_error(const upd765_sector *s) { return ((s->st1 | s->st2) & 0x20) != 0; }

// The sector ST1 bits and the control mark for a read of s; 1 when the
// sector carries a control mark for this command.
static int read_marks(const upd765_sector *s, int deleted_command)
{
    res[ST1] = s->st1 & 0x25;
    int mark = (s->st2 & 0x40) != 0;
    if (deleted_command) mark = !mark;
    if (mark) res[ST2] |= 0x40;
    else res[ST2] &= (uint8_t)~0x40;
    return mark;
}

// The sector with the command's ID; when there is none the command ends
// (no data) and the result is NULL.
static upd765_sector *find_or_end(void)
{
    upd765_sector *s = find_sector();
    if (!s) {
        res[ST0] |= 0x40;
        res[ST1] |= 0x04;
        end_command(1);
    }
    return s;
}

// The sector a read or scan goes on with: its marks taken, and with SK the
// sectors that carry the control mark skipped (R stepping by step). NULL
// when the command ended instead.
static upd765_sector *next_sector(int deleted_command, int step, int reading)
{
    for (;;) {
        upd765_sector *s = find_or_end();
        if (!s) return NULL;
        int mark = read_marks(s, deleted_command);
        if (!(fdc.flags & UPD765_FLAG_SK)) {
            if (mark) cmd[CB_EOT] = cmd[CB_R];   // a marked sector is the last one
            return s;
        }
        if (!mark) {
            res[ST2] = 0;
            return s;
        }
        if (cmd[CB_R] != cmd[CB_EOT]) {
            cmd[CB_R] = (uint8_t)(cmd[CB_R] + step);
            continue;
        }
        res[ST0] |= 0x40;
        res[ST1] |= 0x80;
        if (reading) {
            res[ST1] = s->st1 & 0x25;
            if (has_data_error(s)) res[ST2] = 0;
            else res[ST0] &= (uint8_t)~0xC0;
        }
        end_command(1);
        return NULL;
    }
}

static void read_next(void)
{
    upd765_sector *s = next_sector(command_code() == OP_READ_DELETED, 1, 1);
    if (!s) return;
    uint32_t offset = 0;
    upd765_sector_fetch(s, &offset);
    start_transfer(offset, transfer_length(1));
}

static void write_next(void)
{
    upd765_sector *s = find_or_end();
    if (!s) return;
    s->st1 = 0;
    s->st2 = command_code() == OP_WRITE_DELETED ? 0x40 : 0;
    fdc.weak_pos = -1;
    start_transfer(s->data, transfer_length(1));
}

static void track_next(void)
{
    upd765_track *t = upd765_cur_track;
    upd765_drive *d = upd765_cur_drive;
    int count = t->sector_count > UPD765_SECTORS ? UPD765_SECTORS : t->sector_count;
    if (count <= 0) {
        res[ST0] |= 0x40;
        res[ST1] |= 0x01;
        end_command(1);
        return;
    }
    int i = d->sector_index >= 0 ? d->sector_index % count : 0;
    d->sector_index = i;
    upd765_sector *s = &t->sectors[i];
    if (s->c != cmd[CB_C] || s->h != cmd[CB_H] || s->r != cmd[CB_R] || s->n != cmd[CB_N]) res[ST1] |= 0x04;
    res[ST2] &= (uint8_t)~0x40;
    res[ST1] |= s->st1 & 0x25;
    res[ST2] |= s->st2 & 0x61;
    uint32_t offset = 0;
    upd765_sector_fetch(s, &offset);
    start_transfer(offset, transfer_length(1));
}

static void scan_next(void)
{
    upd765_sector *s = next_sector(0, cmd[CB_STP], 0);
    if (!s) return;
    uint32_t offset = 0;
    if (!upd765_sector_fetch(s, &offset)) res[ST2] |= 0x08;   // scan hit
    start_transfer(offset, transfer_length(0));
}

// FORMAT TRACK after its last ID byte: the track gets SC sectors of the
// filler byte in the drive's formatting area, or is left unformatted when
// they would not fit on a track (or in a track record).
static void format_done(void)
{
    upd765_track *t = upd765_cur_track;
    upd765_drive *d = upd765_cur_drive;
    drive_bytes *b = &upd765_bytes[fdc.drive_index & 1];
    int n = cmd[FB_N], sc = cmd[FB_SC], gpl = cmd[FB_GPL];
    int size = upd765_size_of(n);
    if (t) {
        memset(t, 0, sizeof *t);
        uint64_t spare = b->used + (uint64_t)fdc.track_index * UPD765_FORMAT_LIMIT;
        long need = (long)(size + gpl + 62) * sc;
        uint8_t *area = NULL;
        if (sc > 0 && sc <= UPD765_SECTORS && need < UPD765_FORMAT_LIMIT)
            area = drive_span(fdc.drive_index, spare, (uint64_t)sc * (uint64_t)size);
        if (area) {
            t->sector_count = sc;
            t->size = sc * size;
            t->data = (uint32_t)spare;
            for (int i = 0; i < sc; i++) {
                upd765_sector *s = &t->sectors[i];
                memcpy(&s->c, fdc.ids + 4 * i, 4);
                upd765_sector_init(s, size, size);
                upd765_sector_set_data(s, (uint32_t)(i * size));
            }
            memset(area, cmd[FB_FILLER], (size_t)t->size);
        }
    }
    if (sc > 0) memcpy(res + RS_C, fdc.ids + 4 * (sc - 1), 3);
    res[RS_C + 3] = (uint8_t)n;
    d->modified = 1;
    end_command(0);
}

// --- the data register -------------------------------------------------------------

static void exec_write(uint8_t v)
{
    upd765_exec_countdown = COUNTDOWN_BYTE;
    transfer_put(v, !(fdc.flags & UPD765_FLAG_SCAN));
    if (--fdc.bytes_left > 0) return;
    if (fdc.flags & UPD765_FLAG_SCAN) {
        end_command(1);
    } else if (command_code() == OP_FORMAT) {
        format_done();
    } else if (cmd[CB_R] != cmd[CB_EOT]) {
        cmd[CB_R]++;
        write_next();
    } else {
        upd765_cur_drive->modified = 1;
        res[ST0] |= 0x40;
        res[ST1] |= 0x80;
        end_command(1);
    }
}

static uint8_t exec_read(void)
{
    upd765_exec_countdown = COUNTDOWN_BYTE;
    uint8_t v = transfer_get();
    if (--fdc.bytes_left > 0) return v;
    upd765_cur_drive->sector_index++;
    if (fdc.flags & UPD765_FLAG_OVERRUN) {
        fdc.flags &= ~UPD765_FLAG_OVERRUN;
        res[ST0] |= 0x40;
        res[ST1] |= 0x10;
        end_command(1);
        return v;
    }
    if (command_code() == OP_READ_TRACK) {
        if (cmd[CB_R] < cmd[CB_EOT]) {
            if (upd765_cur_drive->sector_index >= upd765_cur_track->sector_count) upd765_cur_drive->sector_index = 0;
            cmd[CB_R]++;
            track_next();
        } else {
            res[ST0] |= 0x40;
            res[ST1] |= 0x80;
            end_command(1);
        }
        return v;
    }
    if (!(res[ST2] & 0x21) && !(res[ST1] & 0x31)) {
        if (cmd[CB_R] != cmd[CB_EOT]) {
            cmd[CB_R]++;
            read_next();
            return v;
        }
        res[ST0] |= 0x40;
        res[ST1] |= 0x80;
        if ((res[ST2] & 0x5E) || (res[ST1] & 0x4E)) {
            res[ST1] &= 0x4E;
            if (res[ST2] & 0x40) res[ST0] &= (uint8_t)~0xC0;
        }
    } else {
        res[ST0] |= 0x40;
        res[ST1] &= (uint8_t)~0x80;
        if ((res[ST1] & 0x20) || (res[ST2] & 0x20)) res[ST2] &= (uint8_t)~0x40;
        else if (res[ST2] & 0x40) res[ST0] &= (uint8_t)~0xC0;
    }
    end_command(1);
    return v;
}

uint8_t upd765_status(void)
{
    if (upd765_phase == 2) return 0xD0;
    if (upd765_phase == 0) return fdc.byte_counter > 0 ? 0x90 : 0x80;
    if (fdc.first_poll > 0) {
        fdc.first_poll--;
        return fdc.direction ? 0x10 : 0x50;
    }
    return fdc.direction ? 0xB0 : 0xF0;
}

uint8_t upd765_read_data(void)
{
    if (upd765_phase == 2) {
        uint8_t v = fdc.byte_counter >= 0 && fdc.byte_counter < 7 ? res[fdc.byte_counter] : 0xFF;
        if (++fdc.byte_counter >= fdc.result_length) {
            fdc.flags &= ~UPD765_FLAG_SCAN;
            fdc.byte_counter = 0;
            fdc.light = 0;
            set_phase(0);
        }
        return v;
    }
    if (upd765_phase != 1 || fdc.direction || fdc.command < 0) return 255;
    return exec_read();
}

void upd765_write_data(uint8_t value)
{
    if (upd765_phase == 1) {
        if (fdc.direction && fdc.command >= 0) exec_write(value);
        return;
    }
    if (upd765_phase != 0) return;
    if (fdc.byte_counter <= 0) {
        fdc.flags = (fdc.flags & ~UPD765_FLAG_SK) | ((value >> 5) & 1);
        uint8_t code = value & (uint8_t)~0x20;
        fdc.command = -1;
        for (int i = 0; i < upd765_command_count; i++)
            if (upd765_commands[i].code == code) fdc.command = i;
        if (fdc.command < 0) {
            res[ST0] = 0x80;
            fdc.result_length = 1;
            fdc.byte_counter = 0;
            set_phase(2);
            return;
        }
        const upd765_command *c = &upd765_commands[fdc.command];
        fdc.command_length = c->bytes;
        fdc.result_length = c->result_bytes;
        fdc.direction = c->from_cpu;
        cmd[0] = code;
        fdc.byte_counter = 1;
    } else if (fdc.byte_counter < (int)sizeof fdc.command_bytes) {
        cmd[fdc.byte_counter++] = value;
    }
    if (fdc.byte_counter >= fdc.command_length) {
        fdc.byte_counter = 0;
        set_phase(1);
        upd765_commands[fdc.command].handler();
    }
}

void upd765_countdown(int tstates)
{
    for (; tstates > 0 && upd765_phase == 1; tstates--) {
        if (upd765_exec_countdown-- > 1) continue;
        fdc.flags |= UPD765_FLAG_OVERRUN;
        if (fdc.direction) upd765_write_data(0xFF);
        else upd765_read_data();
    }
}

// --- handlers ------------------------------------------------------------------------

// Common start of the drive commands: the unit's drive, the result cleared,
// ST0 with the unit and head; 1 when the drive is ready (motor on, a disk in),
// which also picks the track under the head.
static int drive_start(void)
{
    fdc.drive_index = cmd[CB_UNIT] & 1;
    upd765_cur_drive = upd765_drive_at(fdc.drive_index);
    memset(res, 0, sizeof fdc.result);
    // An overrun belongs to the command whose transfer it cut.
    fdc.flags &= ~UPD765_FLAG_OVERRUN;
    fdc.weak_pos = -1;
    res[ST0] = cmd[CB_UNIT] & 7;
    upd765_drive *d = upd765_cur_drive;
    if (!fdc.motor || d->cylinders <= 0) {
        res[ST0] |= 0x48;
        set_track(-1);
        return 0;
    }
    d->head = (cmd[CB_UNIT] >> 2) & 1;
    set_track(2 * d->cylinder + (d->two_sided ? d->head : 0));
    return upd765_cur_track != NULL;
}

static int track_empty(void) { return !upd765_cur_track || upd765_cur_track->sector_count <= 0; }

// The command ends at once with ST0 bit 6 and the given ST1 (no sectors,
// write protection).
static void fail_with(uint8_t st1, int chrn_from_command)
{
    res[ST0] |= 0x40;
    res[ST1] = st1;
    end_command(chrn_from_command);
}

static void upd765_cmd_specify(void) { set_phase(0); }

static void upd765_cmd_sense_drive(void)
{
    const upd765_drive *d = upd765_drive_at(cmd[CB_UNIT] & 1);
    uint8_t st3 = cmd[CB_UNIT] & 7;
    if (d->write_protected || d->cylinders <= 0) st3 |= 0x48;
    if (fdc.motor && d->cylinders > 0) st3 |= 0x20;
    if (d->cylinder == 0) st3 |= 0x10;
    res[ST0] = st3;
    end_command(0);
}

static void seek_to(int cylinder)
{
    int ready = drive_start();
    if (ready) upd765_cur_drive->cylinder = cylinder < UPD765_CYLINDERS ? cylinder : UPD765_CYLINDERS - 1;
    fdc.seek_st0[fdc.drive_index] = res[ST0];
    fdc.flags |= fdc.drive_index ? UPD765_FLAG_SEEK_B : UPD765_FLAG_SEEK_A;
    fdc.byte_counter = 0;
    set_phase(0);
}

static void upd765_cmd_seek(void) { seek_to(cmd[CB_C]); }

static void upd765_cmd_recalibrate(void)
{
    seek_to(0);
    if (machine_sfx_play) {
        machine_sfx_play(SFX_SEEK, 1);
        machine_sfx_play(SFX_READ, 1);
    }
}

static void upd765_cmd_sense_int(void)
{
    fdc.result_length = 2;
    if (fdc.flags & UPD765_FLAG_SEEK_A) {
        res[ST0] = (uint8_t)((fdc.seek_st0[0] & 0xF8) | 0x20);
        res[1] = (uint8_t)upd765_drive_a.cylinder;
        fdc.flags &= ~(UPD765_FLAG_SEEK_A | UPD765_FLAG_READY_A);
    } else if (fdc.flags & UPD765_FLAG_SEEK_B) {
        res[ST0] = (uint8_t)((fdc.seek_st0[1] & 0xF8) | 0x21);
        res[1] = (uint8_t)upd765_drive_b.cylinder;
        fdc.flags &= ~(UPD765_FLAG_SEEK_A | UPD765_FLAG_SEEK_B);
    } else if (fdc.flags & UPD765_FLAG_READY_A) {
        res[ST0] = fdc.motor && upd765_drive_a.cylinders > 0 ? 0xC0 : 0xC8;
        res[1] = (uint8_t)upd765_drive_a.cylinder;
        fdc.flags &= ~(UPD765_FLAG_SEEK_A | UPD765_FLAG_SEEK_B | UPD765_FLAG_READY_A);
    } else {
        fdc.result_length = 1;
        res[ST0] = 0x80;
    }
    end_command(0);
}

static void upd765_cmd_read_data(void)
{
    fdc.light = 1;
    if (!drive_start()) return end_command(1);
    if (track_empty()) return fail_with(0x01, 1);
    read_next();
}

static void upd765_cmd_write_data(void)
{
    fdc.light = 1;
    if (!drive_start()) return end_command(1);
    if (upd765_cur_drive->write_protected) return fail_with(0x02, 1);
    upd765_cur_drive->modified = 1;
    if (track_empty()) return fail_with(0x01, 1);
    write_next();
}

static void upd765_cmd_read_track(void)
{
    fdc.light = 1;
    if (!drive_start()) return end_command(1);
    if (track_empty()) return fail_with(0x01, 1);
    cmd[CB_R] = 1;
    upd765_cur_drive->sector_index = 0;
    track_next();
}

static void upd765_cmd_read_id(void)
{
    fdc.light = 1;
    if (!drive_start()) return end_command(1);
    if (track_empty()) return fail_with(0x01, 1);
    upd765_drive *d = upd765_cur_drive;
    int count = upd765_cur_track->sector_count > UPD765_SECTORS ? UPD765_SECTORS : upd765_cur_track->sector_count;
    int i = d->sector_index >= 0 ? d->sector_index % count : 0;
    memcpy(res + RS_C, &upd765_cur_track->sectors[i].c, 4);
    d->sector_index = i + 1;
    end_command(0);
}

static void upd765_cmd_format(void)
{
    fdc.light = 1;
    if (!drive_start()) return end_command(0);
    if (upd765_cur_drive->write_protected) return fail_with(0x02, 0);
    upd765_cur_drive->modified = 1;
    fdc.to_ids = 1;
    fdc.transfer_pos = 0;
    fdc.transfer_end = UPD765_ID_BUFFER;
    fdc.weak_pos = -1;
    fdc.bytes_left = 4 * cmd[FB_SC];
    if (fdc.bytes_left <= 0) return format_done();
    upd765_exec_countdown = COUNTDOWN_START;
    fdc.first_poll = 1;
}

static void upd765_cmd_scan(void)
{
    fdc.light = 1;
    if (!drive_start()) return end_command(1);
    if (track_empty()) return fail_with(0x01, 1);
    if (cmd[CB_STP] > 2) cmd[CB_STP] = 2;
    if (cmd[CB_STP] == 0) cmd[CB_STP] = 1;
    fdc.flags |= UPD765_FLAG_SCAN;
    scan_next();
}

const upd765_command upd765_commands[] = {
    {0x03, "SPECIFY", 3, 0, 0, upd765_cmd_specify},
    {0x04, "SENSE DRIVE STATUS", 2, 1, 0, upd765_cmd_sense_drive},
    {0x07, "RECALIBRATE", 2, 0, 0, upd765_cmd_recalibrate},
    {0x08, "SENSE INTERRUPT STATUS", 1, 2, 0, upd765_cmd_sense_int},
    {0x0F, "SEEK", 3, 0, 0, upd765_cmd_seek},
    {0x42, "READ TRACK", 9, 7, 0, upd765_cmd_read_track},
    {0x45, "WRITE DATA", 9, 7, 1, upd765_cmd_write_data},
    {0x46, "READ DATA", 9, 7, 0, upd765_cmd_read_data},
    {0x49, "WRITE DELETED DATA", 9, 7, 1, upd765_cmd_write_data},
    {0x4A, "READ ID", 2, 7, 0, upd765_cmd_read_id},
    {0x4C, "READ DELETED DATA", 9, 7, 0, upd765_cmd_read_data},
    {0x4D, "FORMAT TRACK", 6, 7, 1, upd765_cmd_format},
    {0x51, "SCAN EQUAL", 9, 7, 1, upd765_cmd_scan},
    {0x59, "SCAN LOW OR EQUAL", 9, 7, 1, upd765_cmd_scan},
    {0x5D, "SCAN HIGH OR EQUAL", 9, 7, 1, upd765_cmd_scan},
};
const int upd765_command_count = (int)(sizeof upd765_commands / sizeof upd765_commands[0]);

// --- motor, reset, disks --------------------------------------------------------------

void upd765_motor(int on)
{
    fdc.motor = on != 0;
    fdc.flags |= UPD765_FLAG_READY_A;
}

void upd765_reset(void)
{
    set_phase(0);
    upd765_exec_countdown = 0;
    memset(&fdc, 0, sizeof fdc);
    fdc.flags = UPD765_FLAG_READY_A;
    fdc.command = -1;
    fdc.weak_pos = -1;
    fdc.last_fetch = -1;
    fdc.random = RANDOM_SEED;
    upd765_cur_drive = &upd765_drive_a;
    set_track(-1);
    upd765_drive_a.write_protected = 1;
}

void upd765_eject(int drive)
{
    upd765_drive *d = upd765_drive_at(drive);
    if (!d) return;
    free(upd765_bytes[drive].data);
    free(upd765_bytes[drive].format);
    upd765_bytes[drive] = drive_bytes{};
    int cylinder = d->cylinder, write_protected = d->write_protected;
    memset(d, 0, sizeof *d);
    d->cylinder = cylinder;
    d->write_protected = write_protected;
    upd765_inserted[drive] = *d;
}

void upd765_clear(void)
{
    for (int drive = 0; drive < 2; drive++) {
        upd765_eject(drive);
        memset(upd765_drive_at(drive), 0, sizeof(upd765_drive));
        upd765_inserted[drive] = *upd765_drive_at(drive);
    }
    upd765_reset();
    upd765_inserted[0].write_protected = 1;
}

int upd765_insert(int drive, const upd765_drive *record, const uint8_t *image, size_t size)
{
    upd765_drive *d = upd765_drive_at(drive);
    if (!d || !record) return 0;
    upd765_eject(drive);
    // Only the bytes the tracks use are kept.
    uint64_t used = 0;
    for (int t = 0; t < UPD765_TRACKS; t++) {
        const upd765_track *tr = &record->tracks[t];
        if (tr->sector_count <= 0 && tr->size <= 0) continue;
        uint64_t end = (uint64_t)tr->data + (uint64_t)(tr->size > 0 ? tr->size : 0);
        if (end > used) used = end;
    }
    if (used > size || (used && !image)) return 0;
    uint8_t *copy = (uint8_t *)malloc(used ? (size_t)used : 1);
    uint8_t *format = (uint8_t *)malloc((size_t)UPD765_TRACKS * UPD765_FORMAT_LIMIT);
    if (!copy || !format) {
        free(copy);
        free(format);
        return 0;
    }
    if (used) memcpy(copy, image, (size_t)used);
    if (++upd765_serial_last == 0) upd765_serial_last = 1;
    upd765_bytes[drive] = drive_bytes{copy, (size_t)used, format, upd765_serial_last};
    int cylinder = d->cylinder, write_protected = d->write_protected;
    *d = *record;
    d->cylinder = cylinder;
    d->write_protected = write_protected;
    d->modified = 0;
    d->serial = upd765_serial_last;
    upd765_inserted[drive] = *d;
    return 1;
}

// --- state slots ------------------------------------------------------------------------

// After a slot: the current drive and track again from their indices; a drive
// whose slot record belongs to other bytes than those in it now (another disk,
// or none) takes the record of the disk now in it, and the controller idles.
static void upd765_after_load(void)
{
    int stale = 0;
    for (int drive = 0; drive < 2; drive++) {
        upd765_drive *d = upd765_drive_at(drive);
        if (d->serial == upd765_bytes[drive].serial) continue;
        int cylinder = d->cylinder;
        *d = upd765_inserted[drive];
        d->cylinder = cylinder >= 0 && cylinder < UPD765_CYLINDERS ? cylinder : 0;
        stale = 1;
    }
    fdc.drive_index &= 1;
    upd765_cur_drive = upd765_drive_at(fdc.drive_index);
    if (fdc.command >= upd765_command_count) fdc.command = -1;
    if (stale) {
        upd765_phase = 0;
        upd765_exec_countdown = 0;
        fdc.byte_counter = 0;
        fdc.light = 0;
        fdc.first_poll = 0;
        fdc.flags &= ~(UPD765_FLAG_OVERRUN | UPD765_FLAG_SCAN);
        fdc.weak_pos = -1;
        fdc.last_fetch = -1;
        fdc.track_index = -1;
    }
    set_track(fdc.track_index);
    if (upd765_phase == 1 && fdc.command < 0) upd765_phase = 0;
    set_phase(upd765_phase);
}

static int upd765_install(void)
{
    machine_upd765_status = upd765_status;
    machine_upd765_read = upd765_read_data;
    machine_upd765_write = upd765_write_data;
    machine_upd765_motor = upd765_motor;
    debug_disk_led = upd765_light_on;
    state_register("upd765.registers", &upd765_regs, sizeof upd765_regs, upd765_after_load);
    state_register("upd765.phase", &upd765_phase, sizeof upd765_phase, NULL);
    state_register("upd765.countdown", &upd765_exec_countdown, sizeof upd765_exec_countdown, NULL);
    state_register("upd765.drive_a", &upd765_drive_a, sizeof upd765_drive_a, NULL);
    state_register("upd765.drive_b", &upd765_drive_b, sizeof upd765_drive_b, NULL);
    upd765_reset();
    return 1;
}
[[maybe_unused]] static const int upd765_installed = upd765_install();
