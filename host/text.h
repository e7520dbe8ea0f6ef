// Text utilities: the per-thread temporary-string ring, UTF-8 and UTF-16,
// case-insensitive search, in-place replacement, command-line options,
// UTF-8 repair and ASCII transliteration, FNV-1a and CRC-32, byte and
// colour helpers.
//
// Ring strings (tmp_format and everything that says "ring") stay valid for
// 1,024 further ring calls on the same thread and are never freed by the
// caller. All text is UTF-8 and NUL-terminated unless a length is given.
// Case folding touches ASCII letters only.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define TEXT_PRINTF(f, a) __attribute__((format(printf, f, a)))

enum { TMP_RING_SLOTS = 1024 };

// --- the ring -------------------------------------------------------------

// Formats into the calling thread's next ring slot. tmp_format("%*.s", n, "")
// gives an n-byte scratch buffer of spaces.
char *tmp_format(const char *format, ...) TEXT_PRINTF(1, 2);
char *tmp_vformat(const char *format, va_list args);

// --- UTF-8 and UTF-16 -----------------------------------------------------

// UTF-16 copy of a UTF-8 text in a ring slot (NULL for NULL), and back.
char16_t *utf8_to_wide_tmp(const char *text);
char *wide_to_utf8_tmp(const char16_t *text);

// One UTF-8 sequence; the lead byte alone decides its length (continuation
// bytes are not checked). An invalid lead byte (80-BF, F8-FF) gives code point
// 0: utf8_decode_at then returns the pointer unchanged, utf8_decode_next
// advances by one. A sequence cut short by the terminator gives 0 and stops at
// the terminator; nothing past it is read.
const char *utf8_decode_at(const char *p, uint32_t *code_point);
uint32_t utf8_decode_next(const char **cursor);

// The UTF-8 form of a code point in utf8_encode_buf (shared; main thread).
extern char utf8_encode_buf[5];
char *utf8_encode_cp(uint32_t code_point);

// The text itself when it is valid UTF-8 without an embedded encoded NUL,
// else a ring copy with every byte 80-FF taken as Latin-1.
const char *text_valid_utf8(const char *text);

// ASCII transliteration in a ring slot: letters with an entry in ascii_table
// become one or two ASCII letters, others stay UTF-8; an invalid lead byte
// or code point 0 ends the output.
char *text_to_ascii(const char *text);

// U+0000..U+1EF3: "" (no entry) or one or two ASCII letters.
enum { ASCII_TABLE_SIZE = 0x1EF4 };
extern const char (&ascii_table)[ASCII_TABLE_SIZE][3];

// --- search, compare, replace ---------------------------------------------

// The text itself when it begins with the prefix (ASCII case folded), else NULL.
const char *text_begins_nocase(const char *text, const char *prefix);
// First occurrence of the pattern inside the text, NULL when absent.
const char *text_find_nocase(const char *text, const char *pattern);
// Where the suffix starts inside the text, NULL when it does not end with it.
const char *text_ends_nocase(const char *text, const char *suffix);

// Replaces every occurrence in place and returns the text. A replacement
// longer than the pattern returns NULL and leaves the text untouched; an empty
// pattern (with an empty replacement) returns the text unchanged.
char *text_replace(char *text, const char *pattern, const char *replacement);

// qsort comparators over arrays of char pointers: unsigned byte order; and
// shorter first, equal lengths in byte order.
int text_compare(const void *a, const void *b);
int text_compare_len(const void *a, const void *b);

// Occurrences of one character in a text (0 for NULL).
int text_count_char(const char *text, char c);
// Cuts the token at *cursor at the first delimiter (writing a NUL there),
// moves the cursor behind it (to the terminator when none) and returns the token;
// NULL when the cursor is NULL or at an empty text.
char *text_token(char **cursor, const char *delimiters);

// --- command line ---------------------------------------------------------

// Start-up hands the command line over once; arg_option reads it.
void arg_init(int argc, char **argv);
// "" when an argument is exactly the option (given with its dashes, matched
// case-insensitively), the text after '=' for "option=value", NULL when absent.
const char *arg_option(const char *option);

// --- hashes ---------------------------------------------------------------

uint64_t hash_fnv1a64(const void *data, size_t size);
// CRC-32 of zlib and ZIP; previous 0 starts a new one; NULL data gives 0.
uint32_t crc32_update(uint32_t previous, const void *data, size_t size);

// --- bytes ----------------------------------------------------------------

// First occurrence of the pattern; NULL when absent or any argument is 0.
const void *mem_find(const void *buffer, size_t size, const void *pattern, size_t pattern_size);
const void *mem_find_text(const void *buffer, size_t size, const char *pattern);
void fill_u32(uint32_t *words, uint32_t value, int count);
// Hex and ASCII dump of a byte range to standard output.
void hex_dump(const void *data, size_t size);
// Writes the text to standard output and to the file (when not NULL); the
// count printed to standard output.
int printf_tee(FILE *file, const char *format, ...) TEXT_PRINTF(2, 3);

// RC4 over a text key; a NULL key copies the input. out may equal in.
void rc4_crypt(void *out, const void *in, size_t size, const char *key);

// 3 x 3 morphology on byte masks (0 background, non-zero set) of w x h,
// in place. fill_holes sets every background pixel not reachable from the
// border through background (4-connected). Results hold 0 or 1; pixels
// outside the mask count as background.
void mask_dilate(uint8_t *mask, int w, int h);
void mask_erode(uint8_t *mask, int w, int h);
void mask_boundary(uint8_t *mask, int w, int h);
void mask_close(uint8_t *mask, int w, int h);
void mask_fill_holes(uint8_t *mask, int w, int h);

// --- numbers and colours --------------------------------------------------

static inline double num_min(double a, double b) { return a < b ? a : b; }
static inline double num_max(double a, double b) { return a > b ? a : b; }
static inline double num_clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Pixels are 0xAABBGGRR words. Average of red, green, blue; alpha 255.
uint32_t rgba_average(uint32_t a, uint32_t b);
// rgb[3] to hsv[3] and back; hue in half degrees (0..179), s and v 0..255.
void rgb_to_hsv(const uint8_t rgb[3], uint8_t hsv[3]);
void hsv_to_rgb(const uint8_t hsv[3], uint8_t rgb[3]);

// --- wildcards ------------------------------------------------------------

// 1 when the whole text matches the whole pattern: '*' any run (empty too),
// '?' any one character except '.', every other byte itself. The "i" form
// folds ASCII letters; bytes of UTF-8 sequences compare as they are. NULL
// text or pattern never matches. Linear in practice: no recursion.
int wildcard_matchi(const char *text, const char *pattern);
int wildcard_match(const char *text, const char *pattern);
