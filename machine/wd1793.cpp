// The WD1793 controller of the Beta 128 interface.
#include "machine/wd1793.h"

#include <string.h>

#include "machine/hooks.h"
#include "machine/state.h"

// The disks lie outside this state, so it refers to them by drive number, byte offset and serial
// instead of by pointer; the whole struct can then be registered as a slot in wd1793_install.
wd1793_state machine_wd1793;
FDIImage machine_beta_disks[WD1793_DRIVES];
// Set when a data byte is stored into the image, not when a write command starts; cleared by
// wd1793_disk_changed.
uint8_t machine_beta_modified[WD1793_DRIVES];

enum {
    ST_BUSY = 0x01,
    ST_DRQ = 0x02,          // type II and III; the index pulse in type I
    ST_LOST = 0x04,         // lost data; track 0 in type I
    ST_NOT_FOUND = 0x10,
    ST_HEAD = 0x20,
    ST_NOT_READY = 0x80,
    REQ_INTRQ = 0x80,
    REQ_DRQ = 0x40,
};

static void registers_reset(wd1793_state *c)
{
    c->status = c->track = c->sector = c->data = 0;
    // Bit 2 is already set here, so a later write to register 4 with that bit set is no rising
    // edge and does not reset again.
    c->system = 0x0C;
    c->drive = c->side = 0;
    memset(c->head, 0, sizeof c->head);
    c->direction = 0;
    c->request = 0;
    c->countdown = 0;
    c->command = 0xD0;
    c->read_left = c->write_left = 0;
    c->offset = 0;
    c->sectors_left = 0;
    c->from_id = 0;
}

// A search can change the image's header and geometry, so this copy is renewed after a successful
// one; after_slot_load puts it back into the disk.
static void view_refresh(wd1793_state *c, int d)
{
    const FDIImage *disk = &machine_beta_disks[d];
    c->disk_serial[d] = disk->serial;
    c->disk_sectors[d] = disk->sectors;
    c->disk_sector_size[d] = disk->sector_size;
    memcpy(c->disk_header[d], disk->header, 6);
}

void wd1793_disk_changed(int drive)
{
    if (drive < 0 || drive >= WD1793_DRIVES) return;
    machine_beta_modified[drive] = 0;
    view_refresh(&machine_wd1793, drive);
}

// Mode 0 resets the registers alone, 1 also runs InitFDI and 2 EjectFDI on the disks; other modes
// leave the disks untouched.
void wd1793_reset(wd1793_state *c, FDIImage *disks, int mode)
{
    if (!c) return;
    if (disks && (mode == 1 || mode == 2)) {
        for (int d = 0; d < WD1793_DRIVES; d++) {
            if (mode == 2) EjectFDI(&disks[d]);
            else InitFDI(&disks[d]);
            // The modified flags and the disk view belong to the global disks, so another array
            // must not touch them.
            if (disks == machine_beta_disks) wd1793_disk_changed(d);
        }
    }
    registers_reset(c);
}

static int transfer_running(const wd1793_state *c) { return c->read_left > 0 || c->write_left > 0; }

// Status, request and countdown are left to the caller, because completion, failure and
// interruption each report differently.
static void transfer_stop(wd1793_state *c)
{
    c->read_left = c->write_left = 0;
    c->sectors_left = 0;
}

// Looks the sector in the sector register up on the current drive, as the
// running command asks; 1 and the transfer set up at its data, else 0.
static int transfer_find(wd1793_state *c)
{
    FDIImage *disk = &machine_beta_disks[c->drive];
    // Head position and track register are passed separately: a step without bit 4 moves the head
    // and leaves the register behind, so the two may differ.
    uint8_t *p = SeekFDI(disk, c->side, c->head[c->drive], c->head_id, c->track, c->sector);
    view_refresh(c, c->drive);
    if (!p) return 0;
    c->offset = (int)(p - disk->data);
    c->from_id = 0;
    // Latched because register 4 may select another drive in mid-sector; the remaining bytes still
    // belong to the drive the sector was found on.
    c->xfer_drive = c->drive;
    c->xfer_serial = disk->serial;
    return 1;
}

static void not_found(wd1793_state *c)
{
    transfer_stop(c);
    // The mask drops BUSY and DRQ, so a multi-sector command whose next sector is missing goes
    // from 0x03 to 0x10.
    c->status = (uint8_t)((c->status & 0xE4) | ST_NOT_FOUND);
    c->request = REQ_INTRQ;
}

static void start_sector_command(wd1793_state *c, uint8_t cmd)
{
    int writing = (cmd & 0xE0) == 0xA0;
    // With bit 1 set, bit 3 gives the side the sector ID must carry: 0x8A asks for side 1.
    // Otherwise the selected side is used.
    c->head_id = (cmd & 0x02) ? (cmd >> 3) & 1 : c->side;
    if (!transfer_find(c)) {
        not_found(c);
        return;
    }
    FDIImage *disk = &machine_beta_disks[c->drive];
    int per_track = disk->sectors;
    // Counts the sectors after this one: with 16 per track and sector 1, 15 more follow. A sector
    // number above the count gives a negative value, cut to 0, so one sector moves.
    c->sectors_left = (cmd & 0x10) ? per_track - c->sector : 0;
    if (c->sectors_left < 0) c->sectors_left = 0;
    int bytes = disk->sector_size;
    if (writing) c->write_left = bytes;
    else c->read_left = bytes;
    c->status |= ST_BUSY | ST_DRQ;
    c->request = REQ_DRQ;
    c->countdown = 255;
}

static void read_address(wd1793_state *c)
{
    FDIImage *disk = &machine_beta_disks[c->drive];
    int cylinder = c->head[c->drive];
    // Tries sector numbers upwards, so the lowest one found is reported, whatever the rotational
    // position. An empty drive skips the loop and ends as not found.
    for (int id = 0; id < 256 && disk->data; id++) {
        if (!SeekFDI(disk, c->side, cylinder, c->side, cylinder, id)) continue;
        view_refresh(c, c->drive);
        // The bytes are served from this copy, with offset as the index into it, so later changes
        // to the disk's header do not disturb the transfer.
        memcpy(c->id_field, disk->header, 6);
        c->from_id = 1;
        c->offset = 0;
        c->sectors_left = 0;
        c->xfer_drive = c->drive;
        c->xfer_serial = disk->serial;
        c->read_left = 6;
        c->status |= ST_BUSY | ST_DRQ;
        c->request = REQ_DRQ;
        c->countdown = 255;
        return;
    }
    c->status |= ST_NOT_FOUND;
    c->request = REQ_INTRQ;
}

// A sector's last byte has moved: the next sector of a multi-sector command,
// or the end of the command.
static void sector_done(wd1793_state *c, int writing)
{
    // Starting at sector 14 of 16, sectors_left is 2: sectors 15 and 16 follow, and the register
    // ends at 16. READ ADDRESS sets the count to 0 and so ends here at once.
    if (c->sectors_left > 0) {
        c->sectors_left--;
        c->sector++;
        if (!transfer_find(c)) {
            not_found(c);
            return;
        }
        int bytes = machine_beta_disks[c->drive].sector_size;
        if (writing) c->write_left = bytes;
        else c->read_left = bytes;
        c->countdown = 255;
        return;
    }
    transfer_stop(c);
    c->status &= 0xFC;
    c->request = REQ_INTRQ;
}

static void command(wd1793_state *c, uint8_t cmd)
{
    c->request = 0;
    // Tested before the BUSY check, since this is the one command that must get through while
    // another is running.
    if ((cmd & 0xF0) == 0xD0) {
        transfer_stop(c);
        c->command = 0xD0;
        if (c->status & ST_BUSY) c->status &= (uint8_t)~ST_BUSY;
        else c->status = c->head[c->drive] == 0 ? 0x06 : 0x02;
        if (cmd & 0x08) c->request = REQ_INTRQ;
        return;
    }
    if (c->status & ST_BUSY) return;
    c->status = 0;
    c->command = cmd;
    int h = (cmd >> 3) & 1;
    uint8_t *head = &c->head[c->drive];
    if (cmd < 0x10) {
        *head = 0;
        c->track = 0;
        // The head arrives at once, so the command is complete here. Bit 3 of the command shows up
        // as ST_HEAD: 0x08 gives 0x26, 0x00 gives 0x06.
        c->status = (uint8_t)(0x20 * h + 0x04 + 0x02);
        c->request = REQ_INTRQ;
    } else if (cmd < 0x20) {
        transfer_stop(c);
        *head = c->track = c->data;
        c->status = (uint8_t)(0x20 * h + (*head == 0 ? 0x04 : 0) + 0x02);
        c->request = REQ_INTRQ;
    } else if (cmd < 0x80) {
        // Commands 0x20-0x3F repeat the last direction; from 0x40 up, bit 5 sets it. Zero steps
        // towards higher cylinders, so 0x40 steps in and 0x60 out.
        if (cmd & 0x40) c->direction = cmd & 0x20;
        if (c->direction == 0) {
            // The position is a byte, so stepping stops at 255 and at 0 instead of wrapping round.
            if (*head < 255) (*head)++;
        } else if (*head > 0) {
            (*head)--;
        }
        if (cmd & 0x10) c->track = *head;
        c->status = *head == 0 ? 0x06 : 0x02;
        c->request = REQ_INTRQ;
    } else if (cmd < 0xC0) {
        start_sector_command(c, cmd);
    } else if (cmd < 0xD0) {
        read_address(c);
    }
    // 0xE0-0xFF, READ TRACK and WRITE TRACK, move no data; they end when the
    // program has waited long enough for them (the countdown's timeout).
    else c->countdown = 255;
}

uint8_t wd1793_write(wd1793_state *c, int reg, uint8_t value)
{
    switch (reg) {
    case 0:
        command(c, value);
        break;
    case 1:
        // Track and sector are locked while busy, because a multi-sector transfer uses them to
        // look up its next sector.
        if (!(c->status & ST_BUSY)) c->track = value;
        break;
    case 2:
        if (!(c->status & ST_BUSY)) c->sector = value;
        break;
    case 3:
        c->data = value;
        if (c->write_left > 0) {
            FDIImage *disk = &machine_beta_disks[c->xfer_drive];
            // A byte that falls outside the image is dropped but still counted, so the command
            // reaches its end.
            if (disk->data && c->offset >= 0 && c->offset < disk->data_size) {
                disk->data[c->offset] = value;
                machine_beta_modified[c->xfer_drive] = 1;
            }
            // Must come before sector_done, which may set offset to the start of the next sector;
            // advancing afterwards would skip its first byte.
            c->offset++;
            if (--c->write_left == 0) sector_done(c, 1);
            else c->countdown = 255;
        }
        break;
    case 4:
        // The reset clears drive and side, so it has to run before the new value's selection is
        // applied.
        if ((value & 4) && !(c->system & 4)) registers_reset(c);
        c->drive = value & 3;
        // The side bit is inverted: set means side 0.
        c->side = (value & 0x10) ? 0 : 1;
        c->system = value;
        break;
    default:
        break;
    }
    return c->request;
}

uint8_t wd1793_read(wd1793_state *c, int reg)
{
    switch (reg) {
    case 0: {
        uint8_t v = c->status;
        if (!machine_beta_disks[c->drive].data) v |= ST_NOT_READY;
        // The error bits are seen once; the index bit pulses between type I reads.
        if (c->command >= 0x80 && c->command != 0xD0) c->status &= 0xC3;
        else c->status = (uint8_t)((c->status & 0xC7) ^ 0x02);
        return v;
    }
    case 1:
        return c->track;
    case 2:
        return c->sector;
    case 3:
        // Outside a read transfer the register returns its last value and nothing advances.
        if (c->read_left > 0) {
            if (c->from_id) {
                c->data = c->offset < 6 ? c->id_field[c->offset] : 0;
            } else {
                const FDIImage *disk = &machine_beta_disks[c->xfer_drive];
                c->data = disk->data && c->offset >= 0 && c->offset < disk->data_size ? disk->data[c->offset] : 0;
            }
            c->offset++;
            if (--c->read_left == 0) sector_done(c, 0);
            else c->countdown = 255;
        }
        return c->data;
    case 4:
        // Time is measured in reads of this register: from 255, the 255th read without a byte
        // moved in between ends the command with ST_LOST and an interrupt request.
        if (c->countdown > 0) {
            c->countdown--;
            // A transfer the program stopped serving times out, and so does
            // a command that never ends by itself.
            if (c->countdown == 0) {
                transfer_stop(c);
                c->status = (uint8_t)((c->status & 0xF8) | ST_LOST);
                c->request = REQ_INTRQ;
            }
        }
        return c->request;
    default:
        return 255;
    }
}

// True from arming the countdown until the next read of register 4 lowers it, so it signals recent
// activity rather than an open transfer.
int wd1793_active(void) { return machine_wd1793.countdown == 255; }

// --- plug points and state slots -------------------------------------------------

static uint8_t hook_read(int reg) { return wd1793_read(&machine_wd1793, reg); }
static void hook_write(int reg, uint8_t value) { wd1793_write(&machine_wd1793, reg, value); }
// Mode 0, so a machine reset keeps the disks in their drives.
static void hook_reset(void) { wd1793_reset(&machine_wd1793, machine_beta_disks, 0); }

// A slot brings the controller back as it was; the disks stay as they are.
// With the same disk in a drive, its search geometry comes back too; with
// another one (or none), the controller comes back idle.
static void after_slot_load(void)
{
    wd1793_state *c = &machine_wd1793;
    int changed = 0;
    for (int d = 0; d < WD1793_DRIVES; d++) {
        FDIImage *disk = &machine_beta_disks[d];
        if (c->disk_serial[d] == disk->serial) {
            disk->sectors = c->disk_sectors[d];
            disk->sector_size = c->disk_sector_size[d];
            memcpy(disk->header, c->disk_header[d], 6);
        } else {
            changed = 1;
            view_refresh(c, d);
        }
    }
    // The number came from the slot and indexes the disk array next, so it is brought into range
    // first.
    if (c->xfer_drive >= WD1793_DRIVES) c->xfer_drive = 0;
    const FDIImage *x = &machine_beta_disks[c->xfer_drive];
    // The upper bound is skipped for an ID transfer, whose offset counts within id_field and not
    // within the image.
    int lost = transfer_running(c) && (c->xfer_serial != x->serial || !x->data || c->offset < 0 ||
                                       (!c->from_id && c->offset >= x->data_size));
    // A different disk in any drive is enough to idle the controller; head positions and the
    // track, sector and data registers keep their saved values.
    if (changed || lost) {
        transfer_stop(c);
        c->status = 0;
        c->request = 0;
        c->countdown = 0;
        c->command = 0xD0;
    }
    c->drive &= 3;
}

void wd1793_install(void)
{
    machine_wd1793_read = hook_read;
    machine_wd1793_write = hook_write;
    machine_wd1793_reset = hook_reset;
    state_register("wd1793", &machine_wd1793, sizeof machine_wd1793, after_slot_load);
}
