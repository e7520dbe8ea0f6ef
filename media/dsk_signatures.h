// Copy-protection signatures that dsk_protection_name looks for in a +3 disk
// image, in the order they are tried: texts (scheme names as their loaders
// show them) that are their own labels, and 16-byte patterns (first byte
// below 32) with a label of their own.
#pragma once
#include <stdint.h>

typedef struct dsk_signature {
    const char *text;           // searched for as it stands; NULL for a pattern
    const uint8_t *pattern;     // 16 bytes
    const char *label;          // the pattern's label
} dsk_signature;

enum { DSK_PATTERN_SIZE = 16 };

extern const dsk_signature dsk_signatures[];
extern const int dsk_signature_count;
