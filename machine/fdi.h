// The in-memory disk of a Beta 128 drive. Whatever file a disk came from, it
// is held in one layout, that of the FDI file format (little-endian):
//
//   0   "FDI", write-protect flag, u16 cylinders, u16 heads, u16 comment
//       offset, u16 sector data offset, u16 extra header length
//   14  + extra: one track header per track (cylinder 0 head 0, cylinder 0
//       head 1, ...): u32 offset of the track's data from the sector data,
//       u16 0, u8 sector count n; then n sector headers (cylinder, head,
//       sector number, size code, flags, u16 offset from the track's data)
//   then the comment text and the sector data, track after track.
//
// Sector size codes: 0 128, 1 256, 2 512, 3 1,024, 4 and above 4,096 bytes.
// Sector header flags: bit N set for a sector of size code N, bit 7 for
// deleted data. The library keeps its CamelCase names (LoadFDI lives in the
// media module: it reads files).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Format codes: what a disk was loaded as, and the geometry rows of FormatFDI.
enum {
    FMT_NONE = 0,
    FMT_IMG = 1,
    FMT_MGT = 2,
    FMT_TRD = 3,
    FMT_FDI = 4,
    FMT_SCL = 5,
    FMT_HOB = 6,
    FMT_BOOTDSK = 7,
    FMT_CPCDSK = 8,
    FMT_DDP = 12,
    FMT_SAD = 13,
    FMT_RAW = 14,
    FMT_LAST = 14,
};

typedef struct FDIImage {
    uint8_t format;       // format code; 0 = no disk
    int sides;            // 1 or 2
    int tracks;           // cylinders
    int sectors;          // sectors per track; rewritten by each SeekFDI that finds; 0 when tracks differ
    int sector_size;      // bytes per sector; rewritten by each SeekFDI that finds; 0 when sizes differ
    uint8_t *data;        // the image in the FDI layout, owned; NULL when empty
    int data_size;        // the image's length in bytes
    uint8_t header[6];    // ID field of the sector SeekFDI found last: C, H, R, N (at most 3), flags, 0
    uint8_t verbose;      // LoadFDI logs each load
    uint32_t serial;      // changes whenever the record gets other data (insert, eject)
} FDIImage;

// The geometry table of FormatFDI: sides, tracks, sectors, bytes per sector.
extern const int fdi_geometry[FMT_LAST + 1][4];

// Bytes of a sector size code (codes above 4 read as 4).
int fdi_code_size(int code);

void InitFDI(FDIImage *rec);
// Frees the data and empties the record (header and verbose flag kept).
void EjectFDI(FDIImage *rec);
// An empty image of that geometry (sector size 128, 256, 512, 1,024 or
// 4,096; 1-2 sides, 1-255 tracks, 1-255 sectors) replaces the record's
// image; the start of its sector data, or NULL with the record unchanged.
uint8_t *NewFDI(FDIImage *rec, int sides, int tracks, int sectors, int size);
// NewFDI with a format code's geometry row; NULL for codes above 14.
uint8_t *FormatFDI(FDIImage *rec, int format);
// Takes a whole FDI-layout image (heap block, now owned by the record) after
// checking it: signature, heads 1-2, at least one cylinder, every track and
// sector header and every sector's data inside the image. The record's old
// image is freed. 1 when taken; 0 (the block freed, the record unchanged)
// when refused.
int AdoptFDI(FDIImage *rec, uint8_t *image, int size);
// The data of the sector matching the IDs (a negative cylinder or head id
// matches any; a sector id with the top bit set matches any sector, one with
// the top two bits 01 a deleted-data sector of the low 30 bits' number), on
// the given side and cylinder; NULL when there is none. A found sector sets
// the header, sectors and sector size of the record.
uint8_t *SeekFDI(FDIImage *rec, int side, int track, int head_id, int cylinder_id, int sector_id);
// SeekFDI of a logical sector number (tracks in image order, sectors from 0).
uint8_t *SeekLinearFDI(FDIImage *rec, int n);
// Case-insensitive comparison of at most count characters, as strncasecmp.
int CompareNoCaseFDI(const char *a, const char *b, int count);
// Moves from's image (data, geometry, format, serial) into to, freeing to's
// old data (its header and verbose flag kept); from is left empty.
void MoveFDI(FDIImage *to, FDIImage *from);
// The start of the sector data (the image's data offset field), NULL when empty.
uint8_t *fdi_sector_data(const FDIImage *rec);
