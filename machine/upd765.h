// The +3's disk controller, a NEC uPD765 with two drives, at the level of its
// register interface: a command phase collects the command bytes through the
// data register, an execution phase moves sector bytes one by one between the
// CPU and the disk in the drive (paced by a byte timer that moves a byte by
// itself when the CPU is too slow), and a result phase returns the status
// bytes.
//
// The disk in a drive is a record of tracks and sectors that the DSK reader
// fills (media/dsk). The records hold no pointers: sector data is an offset
// into the track data, track data an offset into the drive's own copy of the
// image bytes, which the drive keeps from upd765_insert until the disk leaves
// it. So state slots copy the records as they are; a slot restored over
// another disk than it was saved with comes back with the disk now in the
// drive and the controller idle.
//
// The machine reaches the controller through its plug points (the +3 ports
// 0x2FFD and 0x3FFD, the motor bit of 0x1FFD); the byte timer runs once per
// T-state through machine_disk_tick, which is set only during the execution
// phase. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    UPD765_SECTORS = 29,            // sectors a track can hold
    UPD765_CYLINDERS = 102,
    UPD765_TRACKS = 2 * UPD765_CYLINDERS,
    UPD765_SIZE_CODE_MAX = 8,       // size codes N above count as 8
    UPD765_SECTOR_MAX = 128 << UPD765_SIZE_CODE_MAX,  // 32 KB
    UPD765_FORMAT_LIMIT = 5991,     // (size + GPL + 62) x SC must stay below it
    UPD765_ID_BUFFER = 4 * 255,     // FORMAT TRACK: 4 ID bytes for each of up to 255 sectors
};

// 128 << N with N capped: the bytes of a sector of size code n.
static inline int upd765_size_of(int n) { return 128 << (n > UPD765_SIZE_CODE_MAX ? UPD765_SIZE_CODE_MAX : n); }

typedef struct upd765_sector {
    uint8_t c, h, r, n;     // the ID, compared with a command's C, H, R, N as one unit
    uint8_t st1, st2;       // status stored with the sector
    uint16_t copy_index;    // the copy the last fetch returned
    int32_t size;           // bytes of one copy
    int32_t length;         // bytes stored for all copies
    int32_t copies;         // length / size when length >= size, else 1
    uint32_t data;          // offset of the first copy in the track data
} upd765_sector;

typedef struct upd765_track {
    int32_t sector_count;   // 0-29; 0 is an unformatted track
    int32_t size;           // bytes of track data
    uint32_t data;          // offset of the track data in the drive's image
    upd765_sector sectors[UPD765_SECTORS];  // in physical order
} upd765_track;

typedef struct upd765_drive {
    int32_t cylinders;      // at most 102; 0 means no disk
    int32_t cylinder;       // where the head is
    int32_t two_sided;
    int32_t head;           // from the last command
    int32_t sector_index;   // rotational position: the last sector found
    int32_t modified;       // set when a write or format starts
    int32_t write_protected;
    uint32_t serial;        // which insertion these tracks belong to (0: none)
    upd765_track tracks[UPD765_TRACKS];  // cylinder c, side s at 2c + s
} upd765_drive;

extern upd765_drive upd765_drive_a, upd765_drive_b;
// The selected drive and the track of the current command (NULL: none).
extern upd765_drive *upd765_cur_drive;
extern upd765_track *upd765_cur_track;

// 0 command, 1 execution, 2 result.
extern int upd765_phase;
// T-states left for the current byte of the execution phase.
extern int upd765_exec_countdown;

// The rest of the controller: plain values, copied whole by state slots.
typedef struct upd765_registers {
    int motor;
    int light;              // activity light: data commands until their result is read
    int flags;              // UPD765_FLAG_* below
    int byte_counter;       // command bytes received, or result bytes returned
    int bytes_left;         // of the current sector transfer
    int command_length, result_length;
    int direction;          // 1: the execution phase carries bytes from the CPU
    int command;            // row of the command table, -1 none
    int transfer_pos, transfer_end;  // within the track data (or the ID buffer)
    int to_ids;             // the transfer fills the ID buffer (FORMAT TRACK)
    int first_poll;         // main-status reads that still answer "not ready"
    int drive_index;        // upd765_cur_drive as 0 (A) or 1 (B)
    int track_index;        // upd765_cur_track as its index, -1 none
    int weak_pos;           // transfer position that reads as weak_value, -1 none
    int last_fetch;         // drive, track and sector of the last fetch, -1 none
    int fetch_run;          // how many times in a row it was fetched
    uint32_t random;        // pseudo-random state of the weak sectors
    uint8_t weak_value;
    uint8_t seek_st0[2];    // ST0 that each drive's last seek left
    uint8_t command_bytes[9];   // 0 command, 1 unit and head, 2 C, 3 H, 4 R, 5 N, 6 EOT, 7 GPL, 8 DTL or STP
    uint8_t result[7];      // ST0, ST1, ST2, C, H, R, N
    uint8_t ids[UPD765_ID_BUFFER];
} upd765_registers;
extern upd765_registers upd765_regs;

enum {
    UPD765_FLAG_SK = 0x01,          // skip bit of the current command
    UPD765_FLAG_SEEK_A = 0x02,      // a seek of drive A ended, SENSE INTERRUPT STATUS pending
    UPD765_FLAG_SEEK_B = 0x04,
    UPD765_FLAG_OVERRUN = 0x10,     // the byte timer moved a byte
    UPD765_FLAG_SCAN = 0x20,
    UPD765_FLAG_READY_A = 0x80,     // drive A's ready state changed
};

// A row of the command table: the first command byte without its SK bit
// must equal the code.
typedef void upd765_handler(void);
typedef struct upd765_command {
    uint8_t code;
    const char *name;
    int bytes, result_bytes, from_cpu;
    upd765_handler *handler;
} upd765_command;
extern const upd765_command upd765_commands[];
extern const int upd765_command_count;

// --- the register interface ---------------------------------------------------
uint8_t upd765_status(void);            // main status register
uint8_t upd765_read_data(void);         // data register read
void upd765_write_data(uint8_t value);  // data register write
// The byte timer for a number of T-states (the machine steps it by one).
void upd765_countdown(int tstates);
// Motor on or off (bit 3 of 0x1FFD); sets drive A's ready-change flag.
void upd765_motor(int on);
// Controller reset with both drives emptied (their bytes freed), status
// flags 0x80, drive A selected and write-protected.
void upd765_clear(void);
// The controller reset alone: the drives keep their disks (a machine set-up
// that keeps media), drive A is write-protected again.
void upd765_reset(void);
// 1 while the activity light is on.
int upd765_light_on(void);

// --- disks ----------------------------------------------------------------------
// Puts a disk into drive (0 A, 1 B): the record the reader filled, whose
// offsets point into image, and a copy of the image bytes that the drive
// keeps (with room for formatting every track). The drive keeps its current
// cylinder and write protection. 1, 0 when out of memory (the drive is then
// empty).
int upd765_insert(int drive, const upd765_drive *record, const uint8_t *image, size_t size);
// Empties a drive: its record zeroed except the cylinder and the write
// protection, its bytes freed.
void upd765_eject(int drive);
// The drive record of 0 (A) or 1 (B); NULL for another number.
upd765_drive *upd765_drive_at(int drive);
// The bytes the drive holds (its image copy), NULL when empty.
const uint8_t *upd765_image(int drive, size_t *size);

// --- sectors --------------------------------------------------------------------
// Size and stored length; copy index 0 and the copy count from both.
void upd765_sector_init(upd765_sector *sector, int size, int length);
// Offset of the first copy within the track data.
void upd765_sector_set_data(upd765_sector *sector, uint32_t offset);
// The first copy's bytes in a drive's image (NULL when they lie outside it).
const uint8_t *upd765_sector_data(const upd765_drive *drive, const upd765_track *track, const upd765_sector *sector);
int upd765_sector_length(const upd765_sector *sector);
// The copy the next read returns, as an offset within the track data: the
// copies in turn, and a weak sector fetched twice in a row with its last byte
// made different (the transfer then reads that byte as upd765_regs.weak_value).
// 1 when the data came back weak.
int upd765_sector_fetch(upd765_sector *sector, uint32_t *offset);
