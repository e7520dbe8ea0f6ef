// The built-in MPEG-1 video writer: one intra picture per sequence.
#include "app/mpeg1.h"

#include <math.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// --- tables ------------------------------------------------------------------------

// DC size codes (sizes 0 to 8) of luminance and chrominance blocks.
static const struct { uint8_t length; uint8_t code; } mpeg1_dc_codes[2][9] = {
    {{3, 0x4}, {2, 0x0}, {2, 0x1}, {3, 0x5}, {3, 0x6}, {4, 0xE}, {5, 0x1E}, {6, 0x3E}, {7, 0x7E}},
    {{2, 0x0}, {2, 0x1}, {2, 0x2}, {3, 0x6}, {4, 0xE}, {5, 0x1E}, {6, 0x3E}, {7, 0x7E}, {8, 0xFE}},
};

// The run/level codes of the coefficients after the first (the sign bit
// follows each), as the standard lists them.
static const struct { uint8_t run, level; const char *bits; } mpeg1_ac_list[] = {
    {0, 1, "11"}, {1, 1, "011"}, {0, 2, "0100"}, {2, 1, "0101"},
    {0, 3, "00101"}, {3, 1, "00111"}, {4, 1, "00110"},
    {1, 2, "000110"}, {5, 1, "000111"}, {6, 1, "000101"}, {7, 1, "000100"},
    {0, 4, "0000110"}, {2, 2, "0000100"}, {8, 1, "0000111"}, {9, 1, "0000101"},
    {0, 5, "00100110"}, {0, 6, "00100001"}, {1, 3, "00100101"}, {3, 2, "00100100"},
    {10, 1, "00100111"}, {11, 1, "00100011"}, {12, 1, "00100010"}, {13, 1, "00100000"},
    {0, 7, "0000001010"}, {1, 4, "0000001100"}, {2, 3, "0000001011"}, {4, 2, "0000001111"},
    {5, 2, "0000001001"}, {14, 1, "0000001110"}, {15, 1, "0000001101"}, {16, 1, "0000001000"},
    {0, 8, "000000011101"}, {0, 9, "000000011000"}, {0, 10, "000000010011"}, {0, 11, "000000010000"},
    {1, 5, "000000011011"}, {2, 4, "000000010100"}, {3, 3, "000000011100"}, {4, 3, "000000010010"},
    {6, 2, "000000011110"}, {7, 2, "000000010101"}, {8, 2, "000000010001"}, {17, 1, "000000011111"},
    {18, 1, "000000011010"}, {19, 1, "000000011001"}, {20, 1, "000000010111"}, {21, 1, "000000010110"},
    {0, 12, "0000000011010"}, {0, 13, "0000000011001"}, {0, 14, "0000000011000"}, {0, 15, "0000000010111"},
    {1, 6, "0000000010110"}, {1, 7, "0000000010101"}, {2, 5, "0000000010100"}, {3, 4, "0000000010011"},
    {5, 3, "0000000010010"}, {9, 2, "0000000010001"}, {10, 2, "0000000010000"}, {22, 1, "0000000011111"},
    {23, 1, "0000000011110"}, {24, 1, "0000000011101"}, {25, 1, "0000000011100"}, {26, 1, "0000000011011"},
    {0, 16, "00000000011111"}, {0, 17, "00000000011110"}, {0, 18, "00000000011101"}, {0, 19, "00000000011100"},
    {0, 20, "00000000011011"}, {0, 21, "00000000011010"}, {0, 22, "00000000011001"}, {0, 23, "00000000011000"},
    {0, 24, "00000000010111"}, {0, 25, "00000000010110"}, {0, 26, "00000000010101"}, {0, 27, "00000000010100"},
    {0, 28, "00000000010011"}, {0, 29, "00000000010010"}, {0, 30, "00000000010001"}, {0, 31, "00000000010000"},
    {0, 32, "000000000011000"}, {0, 33, "000000000010111"}, {0, 34, "000000000010110"}, {0, 35, "000000000010101"},
    {0, 36, "000000000010100"}, {0, 37, "000000000010011"}, {0, 38, "000000000010010"}, {0, 39, "000000000010001"},
    {0, 40, "000000000010000"}, {1, 8, "000000000011111"}, {1, 9, "000000000011110"}, {1, 10, "000000000011101"},
    {1, 11, "000000000011100"}, {1, 12, "000000000011011"}, {1, 13, "000000000011010"}, {1, 14, "000000000011001"},
    {1, 15, "0000000000010011"}, {1, 16, "0000000000010010"}, {1, 17, "0000000000010001"}, {1, 18, "0000000000010000"},
    {6, 3, "0000000000010100"}, {11, 2, "0000000000011010"}, {12, 2, "0000000000011001"}, {13, 2, "0000000000011000"},
    {14, 2, "0000000000010111"}, {15, 2, "0000000000010110"}, {16, 2, "0000000000010101"}, {27, 1, "0000000000011111"},
    {28, 1, "0000000000011110"}, {29, 1, "0000000000011101"}, {30, 1, "0000000000011100"}, {31, 1, "0000000000011011"},
};

enum { MPEG1_RUNS = 32, MPEG1_LEVELS = 41 };

// The default intra quantiser matrix, row by row (vertical frequency first).
static const uint8_t mpeg1_intra_matrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83,
};

// The zigzag scan: scan position -> row * 8 + column.
static const uint8_t mpeg1_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

typedef struct mpeg1_tables {
    // Code and length of each run/level pair, with room for the sign bit
    // (length 0: no code, escape).
    uint32_t ac_code[MPEG1_RUNS][MPEG1_LEVELS];
    uint8_t ac_length[MPEG1_RUNS][MPEG1_LEVELS];
    // Quantiser factors in the transform's output order (its result is the
    // transposed block: column-major) and that order's zigzag positions.
    float factor[64];
    uint8_t scan[64];
} mpeg1_tables;

static mpeg1_tables mpeg1_make_tables(void)
{
    mpeg1_tables t;
    memset(&t, 0, sizeof t);
    for (const auto &e : mpeg1_ac_list) {
        uint32_t code = 0;
        int length = 0;
        for (const char *b = e.bits; *b; b++, length++) code = code << 1 | (uint32_t)(*b == '1');
        t.ac_code[e.run][e.level] = code << 1;   // the sign bit goes below
        t.ac_length[e.run][e.level] = (uint8_t)(length + 1);
    }
    // The scaled transform leaves each output multiplied by 8 a(u) a(v),
    // a(0) = 1, a(k) = sqrt(2) cos(k pi / 16); quantiser 8 then divides by
    // the matrix entry (the DC by 8, as the DC is coded).
    double a[8];
    for (int k = 0; k < 8; k++) a[k] = k ? sqrt(2.0) * cos(k * M_PI / 16) : 1.0;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++)
            t.factor[col * 8 + row] = (float)(1.0 / (8.0 * a[row] * a[col] * mpeg1_intra_matrix[row * 8 + col]));
    for (int k = 0; k < 64; k++) {
        int p = mpeg1_zigzag[k];
        t.scan[k] = (uint8_t)((p & 7) * 8 + (p >> 3));
    }
    return t;
}

static const mpeg1_tables mpeg1_table = mpeg1_make_tables();

// --- bits ----------------------------------------------------------------------------

void mpeg1_bits_init(mpeg1_bits *bits, FILE *file)
{
    bits->acc = 0;
    bits->count = 0;
    bits->used = 0;
    bits->file = file;
    bits->failed = 0;
}

static void mpeg1_drain(mpeg1_bits *bits)
{
    if (bits->used && !bits->failed && fwrite(bits->buf, 1, bits->used, bits->file) != bits->used) bits->failed = 1;
    bits->used = 0;
}

void mpeg1_put(mpeg1_bits *bits, uint32_t value, int n)
{
    if (n <= 0) return;
    bits->acc = bits->acc << n | (value & (uint32_t)(0xFFFFFFFFu >> (32 - n)));
    bits->count += n;
    if (bits->count < 32) return;
    bits->count -= 32;
    uint32_t w = (uint32_t)(bits->acc >> bits->count);
    if (bits->used + 4 > sizeof bits->buf) mpeg1_drain(bits);
    uint8_t *o = bits->buf + bits->used;
    o[0] = (uint8_t)(w >> 24);
    o[1] = (uint8_t)(w >> 16);
    o[2] = (uint8_t)(w >> 8);
    o[3] = (uint8_t)w;
    bits->used += 4;
}

int mpeg1_flush(mpeg1_bits *bits)
{
    // Whole bytes out, the last one padded with zero bits.
    int pad = (8 - bits->count % 8) % 8;
    bits->acc <<= pad;
    bits->count += pad;
    while (bits->count > 0) {
        bits->count -= 8;
        if (bits->used + 1 > sizeof bits->buf) mpeg1_drain(bits);
        bits->buf[bits->used++] = (uint8_t)(bits->acc >> bits->count);
    }
    mpeg1_drain(bits);
    if (!bits->failed && fflush(bits->file) != 0) bits->failed = 1;
    return !bits->failed;
}

// --- headers -----------------------------------------------------------------------

uint8_t mpeg1_rate_byte(int rate)
{
    int code = rate < 25 ? 2 : rate == 25 ? 3 : rate <= 30 ? 5 : rate <= 50 ? 6 : 8;
    return (uint8_t)(0x10 | code);
}

static void mpeg1_put_bytes(mpeg1_bits *bits, const uint8_t *bytes, int n)
{
    for (int i = 0; i < n; i++) mpeg1_put(bits, bytes[i], 8);
}

void mpeg1_put_headers(mpeg1_bits *bits, int width, int height, int rate)
{
    const uint8_t sequence[12] = {
        0x00, 0x00, 0x01, 0xB3, (uint8_t)(width >> 4), (uint8_t)((width << 4) | ((height >> 8) & 0x0F)),
        (uint8_t)height, mpeg1_rate_byte(rate),
        // Bit rate all ones (variable), marker, buffer size 20, no
        // constrained parameters, default matrices.
        0xFF, 0xFF, 0xE0, 0xA0,
    };
    // Time code 0 with the drop-frame bit, a closed group.
    const uint8_t group[8] = {0x00, 0x00, 0x01, 0xB8, 0x80, 0x08, 0x00, 0x40};
    // Temporal reference 0, an intra picture.
    const uint8_t picture[8] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00};
    const uint8_t slice[4] = {0x00, 0x00, 0x01, 0x01};
    mpeg1_put_bytes(bits, sequence, 12);
    mpeg1_put_bytes(bits, group, 8);
    mpeg1_put_bytes(bits, picture, 8);
    mpeg1_put_bytes(bits, slice, 4);
    mpeg1_put(bits, 8, 5);   // quantiser scale 8
    mpeg1_put(bits, 0, 1);   // no extra slice information
}

void mpeg1_put_end(mpeg1_bits *bits)
{
    int pad = (8 - bits->count % 8) % 8;
    mpeg1_put(bits, 0, pad);
    mpeg1_put(bits, 0x000001B7, 32);
}

// --- blocks ----------------------------------------------------------------------------

// The scaled fast DCT of Arai, Agui and Nakajima down the columns of the
// block, all eight columns at once (the loop vectorises).
static inline void mpeg1_fdct_columns(float *b)
{
    for (int j = 0; j < 8; j++) {
        float t0 = b[0 * 8 + j] + b[7 * 8 + j], t7 = b[0 * 8 + j] - b[7 * 8 + j];
        float t1 = b[1 * 8 + j] + b[6 * 8 + j], t6 = b[1 * 8 + j] - b[6 * 8 + j];
        float t2 = b[2 * 8 + j] + b[5 * 8 + j], t5 = b[2 * 8 + j] - b[5 * 8 + j];
        float t3 = b[3 * 8 + j] + b[4 * 8 + j], t4 = b[3 * 8 + j] - b[4 * 8 + j];

        float e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;
        b[0 * 8 + j] = e0 + e1;
        b[4 * 8 + j] = e0 - e1;
        float z1 = (e2 + e3) * 0.70710677f;
        b[2 * 8 + j] = e3 + z1;
        b[6 * 8 + j] = e3 - z1;

        float o0 = t4 + t5, o1 = t5 + t6, o2 = t6 + t7;
        float z5 = (o0 - o2) * 0.38268343f;
        float z2 = 0.5411961f * o0 + z5;
        float z4 = 1.306563f * o2 + z5;
        float z3 = o1 * 0.70710677f;
        float z11 = t7 + z3, z13 = t7 - z3;
        b[5 * 8 + j] = z13 + z2;
        b[3 * 8 + j] = z13 - z2;
        b[1 * 8 + j] = z11 + z4;
        b[7 * 8 + j] = z11 - z4;
    }
}

static inline void mpeg1_transpose(float *b)
{
#ifdef __SSE2__
    // Four 4 x 4 quarters, each transposed; the two off the diagonal trade places.
    __m128 q[4][4];
    for (int quarter = 0; quarter < 4; quarter++) {
        int r0 = (quarter >> 1) * 4, c0 = (quarter & 1) * 4;
        for (int i = 0; i < 4; i++) q[quarter][i] = _mm_loadu_ps(b + (r0 + i) * 8 + c0);
        _MM_TRANSPOSE4_PS(q[quarter][0], q[quarter][1], q[quarter][2], q[quarter][3]);
    }
    for (int quarter = 0; quarter < 4; quarter++) {
        int from = quarter == 1 ? 2 : quarter == 2 ? 1 : quarter;
        int r0 = (quarter >> 1) * 4, c0 = (quarter & 1) * 4;
        for (int i = 0; i < 4; i++) _mm_storeu_ps(b + (r0 + i) * 8 + c0, q[from][i]);
    }
#else
    for (int i = 0; i < 8; i++)
        for (int j = i + 1; j < 8; j++) {
            float t = b[i * 8 + j];
            b[i * 8 + j] = b[j * 8 + i];
            b[j * 8 + i] = t;
        }
#endif
}

void mpeg1_quantise(float block[64], int16_t coefficients[64])
{
    // Columns, then (transposed) rows: the result is the transform
    // transposed, which the factor and scan tables account for.
    mpeg1_fdct_columns(block);
    mpeg1_transpose(block);
    mpeg1_fdct_columns(block);
    // To the nearest integer, halves away from zero; the escape codes reach
    // 255.
    int16_t q[64];
    int p = 0;
#ifdef __SSE2__
    const __m128 sign = _mm_set1_ps(-0.0f), half = _mm_set1_ps(0.5f);
    const __m128i top = _mm_set1_epi16(255), bottom = _mm_set1_epi16(-255);
    for (; p < 64; p += 8) {
        __m128i n[2];
        for (int k = 0; k < 2; k++) {
            __m128 v = _mm_mul_ps(_mm_loadu_ps(block + p + 4 * k), _mm_loadu_ps(mpeg1_table.factor + p + 4 * k));
            n[k] = _mm_cvttps_epi32(_mm_add_ps(v, _mm_or_ps(half, _mm_and_ps(v, sign))));
        }
        __m128i packed = _mm_packs_epi32(n[0], n[1]);
        _mm_storeu_si128((__m128i *)(q + p), _mm_min_epi16(_mm_max_epi16(packed, bottom), top));
    }
#endif
    for (; p < 64; p++) {
        float v = block[p] * mpeg1_table.factor[p];
        int n = (int)(v + (v < 0 ? -0.5f : 0.5f));
        q[p] = (int16_t)(n > 255 ? 255 : n < -255 ? -255 : n);
    }
    if (q[0] < 0) q[0] = 0;   // the DC value is a mean sample: 0..255
    for (int k = 0; k < 64; k++) coefficients[k] = q[mpeg1_table.scan[k]];
}

int mpeg1_put_block(mpeg1_bits *bits, const int16_t coefficients[64], int chroma, int predictor)
{
    int dc = coefficients[0];
    int diff = dc - predictor;
    int magnitude = diff < 0 ? -diff : diff;
    int size = 0;
    while (magnitude >> size) size++;
    mpeg1_put(bits, mpeg1_dc_codes[chroma][size].code, mpeg1_dc_codes[chroma][size].length);
    if (size) mpeg1_put(bits, (uint32_t)(diff < 0 ? diff + (1 << size) - 1 : diff), size);

    // The non-zero coefficients as bits, walked from the lowest: the loop
    // runs once per coded pair, not once per position.
    uint64_t coded = 0;
    int k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; k < 64; k += 8) {
        __m128i v = _mm_loadu_si128((const __m128i *)(coefficients + k));
        unsigned zeros = (unsigned)_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v, zero), zero)) & 0xFF;
        coded |= (uint64_t)(~zeros & 0xFF) << k;
    }
#endif
    for (; k < 64; k++)
        if (coefficients[k]) coded |= 1ull << k;
    coded &= ~1ull;   // the DC is coded above
    int previous = 0;
    while (coded) {
        int at = __builtin_ctzll(coded);
        coded &= coded - 1;
        int run = at - previous - 1;
        previous = at;
        int level = coefficients[at];
        int negative = level < 0;
        int a = negative ? -level : level;
        if (run < MPEG1_RUNS && a < MPEG1_LEVELS && mpeg1_table.ac_length[run][a]) {
            mpeg1_put(bits, mpeg1_table.ac_code[run][a] | (uint32_t)negative, mpeg1_table.ac_length[run][a]);
        } else {
            // Escape: run in 6 bits, then the level in 8 bits, or in 16
            // (0x80 or 0x00 and its low byte) beyond -127..127.
            mpeg1_put(bits, 0x01 << 6 | (uint32_t)run, 12);
            if (level < -127) {
                mpeg1_put(bits, 0x8000u | ((uint32_t)level & 0xFF), 16);
            } else if (level > 127) {
                mpeg1_put(bits, (uint32_t)level & 0xFF, 16);
            } else {
                mpeg1_put(bits, (uint32_t)level & 0xFF, 8);
            }
        }
    }
    mpeg1_put(bits, 0x2, 2);   // end of block
    return dc;
}

int mpeg1_encode_block(mpeg1_bits *bits, float block[64], int chroma, int predictor)
{
    int16_t coefficients[64];
    mpeg1_quantise(block, coefficients);
    return mpeg1_put_block(bits, coefficients, chroma, predictor);
}

// --- frames ------------------------------------------------------------------------------

// One macroblock's luminance (four 8 x 8 blocks, top-left, top-right,
// bottom-left, bottom-right) and its two chroma blocks, from the 16 x 16
// pixels at (x0, y0); pixels past the right and bottom edges repeat the last
// column and row.
static void mpeg1_macroblock_pixels(const uint8_t *pixels, int width, int height, int x0, int y0, float y[4][64],
                                    float cb[64], float cr[64])
{
    const float yr = 0.85882354f * 0.3f, yg = 0.85882354f * 0.59f, yb = 0.85882354f * 0.11f;
    const float br = 0.8784314f * -0.17f, bg = 0.8784314f * -0.33f, bb = 0.8784314f * 0.5f;
    const float rr = 0.8784314f * 0.5f, rg = 0.8784314f * -0.42f, rb = 0.8784314f * -0.08f;
    int edge = x0 + 16 > width;
    int cols[16];
    for (int c = 0; c < 16; c++) cols[c] = (x0 + c < width ? x0 + c : width - 1) * 4;
    float cbsum[8][16], crsum[8][16];
    for (int r = 0; r < 16; r++) {
        int sy = y0 + r < height ? y0 + r : height - 1;
        const uint8_t *row = pixels + (size_t)sy * (size_t)width * 4;
        // The 16 pixels side by side (the last column repeated at the
        // right edge), so that the conversion below runs on whole vectors.
        uint8_t line[16 * 4];
        const uint8_t *src = row + (size_t)x0 * 4;
        if (edge) {
            for (int c = 0; c < 16; c++) memcpy(line + c * 4, row + cols[c], 4);
            src = line;
        }
        float *yrow = y[(r >> 3) * 2] + (r & 7) * 8;
        float *yrow2 = y[(r >> 3) * 2 + 1] + (r & 7) * 8;
        float cbrow[16], crrow[16], yv[16];
        int c = 0;
#ifdef __SSE2__
        // Four pixels at a time, in the same order of operations as below.
        const __m128i mask = _mm_set1_epi32(0xFF);
        for (; c < 16; c += 4) {
            __m128i px = _mm_loadu_si128((const __m128i *)(src + c * 4));
            __m128 R = _mm_cvtepi32_ps(_mm_and_si128(px, mask));
            __m128 G = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), mask));
            __m128 B = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), mask));
            _mm_storeu_ps(yv + c, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(16.0f), _mm_mul_ps(_mm_set1_ps(yr), R)),
                                                        _mm_mul_ps(_mm_set1_ps(yg), G)),
                                             _mm_mul_ps(_mm_set1_ps(yb), B)));
            _mm_storeu_ps(cbrow + c, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(128.0f), _mm_mul_ps(_mm_set1_ps(br), R)),
                                                           _mm_mul_ps(_mm_set1_ps(bg), G)),
                                                _mm_mul_ps(_mm_set1_ps(bb), B)));
            _mm_storeu_ps(crrow + c, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(128.0f), _mm_mul_ps(_mm_set1_ps(rr), R)),
                                                           _mm_mul_ps(_mm_set1_ps(rg), G)),
                                                _mm_mul_ps(_mm_set1_ps(rb), B)));
        }
#endif
        for (; c < 16; c++) {
            float R = src[c * 4], G = src[c * 4 + 1], B = src[c * 4 + 2];
            yv[c] = 16.0f + yr * R + yg * G + yb * B;
            cbrow[c] = 128.0f + br * R + bg * G + bb * B;
            crrow[c] = 128.0f + rr * R + rg * G + rb * B;
        }
        memcpy(yrow, yv, 8 * sizeof(float));
        memcpy(yrow2, yv + 8, 8 * sizeof(float));
        float *cbs = cbsum[r >> 1], *crs = crsum[r >> 1];
        if (r & 1) {
            for (int c = 0; c < 16; c++) cbs[c] += cbrow[c], crs[c] += crrow[c];
        } else {
            memcpy(cbs, cbrow, sizeof cbrow);
            memcpy(crs, crrow, sizeof crrow);
        }
    }
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            cb[r * 8 + c] = (cbsum[r][2 * c] + cbsum[r][2 * c + 1]) * 0.25f;
            cr[r * 8 + c] = (crsum[r][2 * c] + crsum[r][2 * c + 1]) * 0.25f;
        }
}

int mpeg1_write_frame(FILE *file, const uint8_t *pixels, int width, int height, int rate)
{
    if (!file || width < 0 || height < 0 || width > MPEG1_MAX_SIZE || height > MPEG1_MAX_SIZE) return 0;
    mpeg1_bits bits;
    mpeg1_bits_init(&bits, file);
    mpeg1_put_headers(&bits, width, height, rate);
    if (width > 0 && height > 0 && pixels) {
        int rows = (height + 15) / 16, cols = (width + 15) / 16;
        int pred_y = 128, pred_cb = 128, pred_cr = 128;
        for (int my = 0; my < rows; my++)
            for (int mx = 0; mx < cols; mx++) {
                float y[4][64], cb[64], cr[64];
                mpeg1_macroblock_pixels(pixels, width, height, mx * 16, my * 16, y, cb, cr);
                mpeg1_put(&bits, 0x3, 2);   // address increment 1, intra
                for (int b = 0; b < 4; b++) pred_y = mpeg1_encode_block(&bits, y[b], 0, pred_y);
                pred_cb = mpeg1_encode_block(&bits, cb, 1, pred_cb);
                pred_cr = mpeg1_encode_block(&bits, cr, 1, pred_cr);
            }
    }
    mpeg1_put_end(&bits);
    return mpeg1_flush(&bits);
}
