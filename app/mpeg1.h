// The built-in MPEG-1 video writer, for recordings when no external encoder
// is found. Each call writes one whole sequence holding one intra-coded
// picture (fixed quantiser 8, no rate control, no motion), so a recording is
// a file of such sequences one after another. The writer keeps no state
// between calls and allocates nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Width and height are coded in 12 bits.
enum { MPEG1_MAX_SIZE = 4095 };

// Bits go out most significant first, through a byte buffer to the file.
typedef struct mpeg1_bits {
    uint64_t acc;          // the last bits put; the low `count` not yet sent
    int count;             // 0..31
    size_t used;           // bytes waiting in buf
    FILE *file;
    int failed;            // a write to the file fell short
    uint8_t buf[8192];
} mpeg1_bits;

void mpeg1_bits_init(mpeg1_bits *bits, FILE *file);
// Puts the low n bits of value (n from 0 to 32).
void mpeg1_put(mpeg1_bits *bits, uint32_t value, int n);
// Zero bits to the next byte boundary, then everything to the file; 1 when
// every write so far went through.
int mpeg1_flush(mpeg1_bits *bits);

// The aspect (square pixels) and frame-rate byte of the sequence header for
// a frame rate: 24, 25, 30, 50 or 60 frames/s, whichever the rate falls to.
uint8_t mpeg1_rate_byte(int rate);

// The picture's headers: sequence, group, picture and the slice with its
// quantiser; then come the macroblocks; mpeg1_put_end closes the sequence.
void mpeg1_put_headers(mpeg1_bits *bits, int width, int height, int rate);
void mpeg1_put_end(mpeg1_bits *bits);

// Forward DCT of the 8 x 8 block (in place), quantised with the default
// intra matrix at quantiser 8 into `coefficients` in zigzag order
// ([0] is the DC value).
void mpeg1_quantise(float block[64], int16_t coefficients[64]);
// Codes one block's zigzag coefficients: the DC difference from the
// predictor with the luminance (chroma 0) or chrominance (chroma 1) size
// table, the AC run/level pairs, the end of block. The DC value returned is
// the next predictor.
int mpeg1_put_block(mpeg1_bits *bits, const int16_t coefficients[64], int chroma, int predictor);
// Both steps: transforms the block in place and writes its bits.
int mpeg1_encode_block(mpeg1_bits *bits, float block[64], int chroma, int predictor);

// Appends one sequence of the RGBA picture (the fourth byte is not used) to
// the open file. 1 when written; 0 when a write failed or the size is not
// from 0 to 4,095 in both directions (nothing written then).
int mpeg1_write_frame(FILE *file, const uint8_t *pixels, int width, int height, int rate);
