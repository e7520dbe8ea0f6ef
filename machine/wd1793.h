// The Beta 128 disk interface of the Pentagon: a WD1793 controller with four
// drives whose disks are FDIImage records (machine/fdi.h). It works at
// register level with whole-sector transfers and is reached, while TR-DOS is
// paged, through the ports whose low two bits are 1: register 4 (the
// interface's system register) when port bit 7 is set, else (port >> 5) & 3
// (0 command/status, 1 track, 2 sector, 3 data).
//
// A transfer never touches a byte outside the sector it found: a multi-sector
// command looks each next sector up at the boundary and ends with "record not
// found" when it is missing. The controller record holds no pointer (the
// transfer is an offset into the disk's data), so state slots copy it as it
// is; the disks themselves are not part of a slot.
#pragma once
#include <stdint.h>

#include "machine/fdi.h"

enum { WD1793_DRIVES = 4 };

typedef struct wd1793_state {
    uint8_t status, track, sector, data;
    uint8_t system;             // last value written to register 4
    uint8_t drive, side;        // from the system register
    uint8_t head[WD1793_DRIVES];  // cylinder each drive's head stands on
    uint8_t direction;          // 0 inwards, 0x20 outwards
    uint8_t request;            // register 4 read: 0x80 INTRQ, 0x40 DRQ, else 0
    uint8_t countdown;          // register 4 reads left before a transfer times out
    uint8_t command;            // last command
    int read_left, write_left;  // bytes left in the current sector
    // The running transfer: where it is, what it reads and on which disk.
    int offset;                 // byte offset in the disk's data (or the ID field)
    int sectors_left;           // further sectors of a multi-sector command
    int head_id;                // head id the sectors are looked up with
    uint8_t from_id;            // a READ ADDRESS: the bytes come from id_field
    uint8_t xfer_drive;
    uint32_t xfer_serial;       // the disk the transfer runs on
    uint8_t id_field[6];
    // What the controller last saw of each drive's disk: its serial and the
    // geometry a sector search left (restored with a slot when the same disk
    // is still in).
    uint32_t disk_serial[WD1793_DRIVES];
    int disk_sectors[WD1793_DRIVES], disk_sector_size[WD1793_DRIVES];
    uint8_t disk_header[WD1793_DRIVES][6];
} wd1793_state;

extern wd1793_state machine_wd1793;
extern FDIImage machine_beta_disks[WD1793_DRIVES];
// Set by a WRITE SECTOR on the drive's disk; cleared when a disk goes in or out.
extern uint8_t machine_beta_modified[WD1793_DRIVES];

// Writes register 0-4; returns the request byte.
uint8_t wd1793_write(wd1793_state *c, int reg, uint8_t value);
// Reads register 0-4 (255 above 4).
uint8_t wd1793_read(wd1793_state *c, int reg);
// Mode 1: the disks are set up empty; mode 2: ejected (their data freed);
// any other mode keeps them. The registers are reset in every mode.
void wd1793_reset(wd1793_state *c, FDIImage *disks, int mode);
// A drive got another disk (or none): the controller's view of it follows.
void wd1793_disk_changed(int drive);
// 1 while a transfer has just moved a byte (the countdown stands at 255).
int wd1793_active(void);
// Fills the machine's WD1793 plug points and registers the controller with
// the state slots. Safe to call more than once.
void wd1793_install(void);
