// Disk-image sniffers: which Beta 128 disk format (SCL, FDI, TRD, Hobeta or
// MGT) a block of bytes holds, judged by its signature, its catalogue or its
// size. They only read, never past the given length, and have no failures:
// data that fits no format gives NULL.
#pragma once
#include <stddef.h>
#include <stdint.h>

// "SCL", "FDI", "TRD", "Hobeta" or "MGT", tested in that order; NULL when none fits.
const char *disk_sniff(const uint8_t *data, size_t size);
// "SCL" or "FDI" by their signatures alone; NULL otherwise.
const char *disk_sniff_magic(const uint8_t *data, size_t size);

// The single tests behind disk_sniff, 1 when the data passes.
int disk_sniff_scl(const uint8_t *data, size_t size);     // "SINCLAIR", file count <= 128
int disk_sniff_fdi(const uint8_t *data, size_t size);     // "FDI"
int disk_sniff_trd(const uint8_t *data, size_t size);     // a catalogue entry or the disk info bytes
int disk_sniff_hobeta(const uint8_t *data, size_t size);  // header checksum and length
int disk_sniff_mgt(const uint8_t *data, size_t size);     // directory status bytes
// The 8 bytes are all printable ASCII (32 to 127): a TR-DOS file name.
int disk_sniff_name8(const uint8_t *name);
