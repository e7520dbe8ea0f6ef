// Cutting UTF-8 text to a byte limit (see textcut.h).
#include "host/textcut.h"

#include <string.h>

size_t textcut_length(const char *text, size_t limit)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (n < limit && text[n])
        n++;
    if (text[n] == 0)
        return n;
    // Cut inside the text: step back over continuation bytes to the lead
    // byte of the character that would be split, unless it is complete.
    size_t lead = n;
    while (lead > 0 && ((unsigned char)text[lead] & 0xC0) == 0x80)
        lead--;
    return lead;
}

char *textcut_copy(char *out, const char *text, size_t limit)
{
    size_t n = textcut_length(text, limit);
    if (n)
        memcpy(out, text, n);
    out[n] = 0;
    return out;
}
