// AY music files ("ZXAYEMUL"): a Spectrum music player and its data, played
// on the emulated 128K itself.
//
// ayfile_load checks and indexes the file and starts its first song:
// ayfile_start_song turns the machine into a 128K whose ROM page 0 holds a
// few bytes of player code (DI, CALL init, then a HALT loop that calls the
// song's interrupt routine, or an IM 2 loop when it has none) and whose
// memory holds the song's blocks, so the song's own code drives the AY chip
// through the ports. The player is recognised by 0xFB (EI) at 0x0038 of ROM
// page 0; setting the model up again brings the ROM back.
//
// All 16-bit values are big-endian; a pointer is a signed 16-bit offset from
// its own position. Every pointer, the song table, each song's data and
// points and each block-list entry are checked to lie inside the file; texts
// and block lists that run to the end of the file stop there.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef struct ayfile_song {
    size_t name;            // offsets into the file
    size_t data;            // the song data (14 bytes)
    size_t points;          // stack, init, interrupt (6 bytes)
    size_t blocks;          // the block list
    uint16_t length, fade;  // in frames (1/50 s)
} ayfile_song;

// The file last indexed: the reader's own copy of its bytes (a NUL after
// them), its versions, texts and songs.
typedef struct ayfile_record {
    uint8_t *data;
    size_t size;
    int file_version, player_version;
    size_t author, misc;    // offsets of the texts
    int songs, first;       // song count, the first song (index from 0)
    ayfile_song *song;
} ayfile_record;
extern ayfile_record ayfile;

// Checks and indexes the file into ayfile (the previous one is dropped);
// 1 when it is a sound AY file, 0 (ayfile left empty) otherwise.
int ayfile_index(const uint8_t *data, size_t size);
// 1 when ayfile_load would play the file: it indexes and the 128K is there
// (else *why gives that reason; NULL for a file that does not index).
// Nothing is changed, the indexed file included.
int ayfile_check(const uint8_t *data, size_t size, const char **why);
// ayfile_index, then the first song started: 1 when it plays.
int ayfile_load(const uint8_t *data, size_t size);
// Sets the machine up for song index (modulo the count); 0 when no file is
// indexed or the 128K's ROM image is missing (a "Warning" says so).
int ayfile_start_song(int index);
// The text at an offset of the indexed file: up to its NUL or the file's end.
const char *ayfile_text(size_t offset);
