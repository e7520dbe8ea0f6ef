// The +3 disk reader: fills drive A of the uPD765 controller from a disk image
// in the standard ("MV - CPC") or the extended ("EXTENDED") DSK format, names
// the copy-protection scheme it recognises for the debug log, and refuses
// malformed images.
//
// Every block and every sector is checked against the image: a track
// information block that is missing or outside the image, a standard track
// size that cannot hold its sectors, a bad side count or more than 29
// sectors on a track refuses the image; sector data that the image does not
// hold (a short last track, stored lengths past their block) is cut to what
// is there and reads as a data error. The drive keeps its own copy of the
// bytes, so the caller's buffer may go once dsk_load returns.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "machine/upd765.h"

enum {
    DSK_OK = 0,
    DSK_NO_MEMORY = 12,         // the drive could not keep a copy
    DSK_BAD_IMAGE = 22,         // neither DSK format, or a track block missing or malformed
    DSK_BAD_SIDES = 23,
    DSK_TOO_MANY_SECTORS = 24,  // a track of more than 29 sectors
};

// Fills drive A (keeping its cylinder and write protection). DSK_OK, or an
// error code with drive A left empty and "invalid disk" logged.
int dsk_load(const uint8_t *data, size_t size);
// The code dsk_load would give, changing nothing.
int dsk_check(const uint8_t *data, size_t size);
// The label of the first protection signature found in the image, "" when none.
const char *dsk_protection_name(const uint8_t *data, size_t size);
// Zeroes a drive record except its current cylinder and write protection.
void dsk_clear_drive(upd765_drive *drive);
// "disk plus3 A cylinders 40 sides 1 protected 1 modified 0" for drive 0 or
// 1 when it holds a disk: 1 and the line; else 0.
int dsk_describe(int drive, char *line, size_t size);

// Fills the media loader's plug points for +3 disks (the reader, its check,
// the drive description, the boot snapshot). Called once at start-up.
void dsk_install_hooks(void);
