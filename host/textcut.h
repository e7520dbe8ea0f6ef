// Cutting UTF-8 text to a byte limit without splitting a character.
#pragma once
#include <stddef.h>

// Length in bytes of the longest prefix of text that is at most limit bytes
// long, stops at the terminator and does not end inside a UTF-8 sequence.
size_t textcut_length(const char *text, size_t limit);

// Copies that prefix of text into out (room for limit bytes and a NUL) and
// returns out. NULL text gives "".
char *textcut_copy(char *out, const char *text, size_t limit);
