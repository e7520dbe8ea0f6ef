// TR-DOS and Spectrum disk files to and from the in-memory disk layout of
// machine/fdi.h: IMG, MGT, TRD, FDI, SCL and Hobeta files are read; all but
// Hobeta are written back in their own format.
//
// The readers take a whole file in memory and check every length and offset
// against its size; a file they refuse leaves the record's disk in place.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "machine/fdi.h"

enum {
    TRD_SIZE = 2 * 80 * 16 * 256,  // the largest TR-DOS disk: 655,360 bytes
    IMG_SIZE = 2 * 80 * 10 * 512,
    TRDOS_SECTORS = 2560,          // logical sectors of a 2 x 80 x 16 disk
    HOBETA_HEADER = 17,
};

// Reads the data as the format (FMT_IMG, FMT_MGT, FMT_TRD, FMT_FDI, FMT_SCL
// or FMT_HOB) into the record: the format code now in it (an MGT of a fixed
// size reports its geometry row), 0 when refused (the record unchanged).
int fdi_load_data(FDIImage *rec, const uint8_t *data, size_t size, int format);
// The same for a file; a NULL path ejects the record and returns 0.
int LoadFDI(FDIImage *rec, const char *path, int format);

// The disk as a file of the format (FMT_IMG, FMT_MGT, FMT_TRD, FMT_FDI or
// FMT_SCL) in a new heap block; *size its length. The raw formats (TRD, IMG)
// are at least old_size long and reach as far as the data that is not zero.
// NULL for Hobeta, another format, a disk whose geometry does not fit the
// format, or no memory.
uint8_t *fdi_save_data(FDIImage *rec, int format, size_t old_size, size_t *size);
// fdi_save_data written with file_write; 1 on success.
int SaveFDI(FDIImage *rec, const char *path, int format, size_t old_size);
