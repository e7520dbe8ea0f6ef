// Text utilities: ring strings, UTF-8, transliteration, hashes, small helpers.
#include "host/text.h"

#include <stdlib.h>
#include <string.h>

#include "stb_sprintf.h"

// --- the ring -------------------------------------------------------------

typedef struct tmp_ring {
    // The slot handed out last; it moves on before each use.
    int index;
    char *slots[TMP_RING_SLOTS];
    // Bytes allocated per slot; a slot grows when needed and does not shrink while its thread
    // lives.
    size_t capacity[TMP_RING_SLOTS];
} tmp_ring;

// Plain data, so it stays usable while a thread (or the process) winds down.
static thread_local tmp_ring text_ring;

// Frees a finished thread's strings, so only live threads hold ring memory.
// The ring is zeroed, so a late call after this simply starts over.
typedef struct text_ring_guard {
    // Its value is not read; writing it makes the thread construct the guard, which registers the
    // destructor.
    bool armed;
    ~text_ring_guard()
    {
        for (int i = 0; i < TMP_RING_SLOTS; i++) free(text_ring.slots[i]);
        memset(&text_ring, 0, sizeof text_ring);
    }
} text_ring_guard;
static thread_local text_ring_guard text_guard;

// Next ring slot with room for n bytes; NULL when memory runs out.
static char *text_ring_slot(size_t n)
{
    text_guard.armed = true;
    tmp_ring *ring = &text_ring;
    // Slots are taken in turn, so a result stays valid until the same thread has made
    // TMP_RING_SLOTS further requests. Callers that keep a string longer must copy it.
    ring->index = (ring->index + 1) % TMP_RING_SLOTS;
    int i = ring->index;
    if (ring->capacity[i] < n) {
        // A failed realloc leaves the old block alone, so slot and capacity still agree.
        char *grown = (char *)realloc(ring->slots[i], n);
        if (!grown) return NULL;
        ring->slots[i] = grown;
        ring->capacity[i] = n;
    }
    return ring->slots[i];
}

// Stands in for a result when memory runs out. Callers get it writable, so it is emptied again
// before each such use.
static thread_local char text_empty[1];

char *tmp_vformat(const char *format, va_list args)
{
    va_list copy;
    // Measuring consumes an argument list, and the list is needed again for the real formatting,
    // so the first pass runs on a copy.
    va_copy(copy, args);
    int n = stbsp_vsnprintf(NULL, 0, format, copy);
    va_end(copy);
    if (n < 0) n = 0;
    // One byte more for the terminator: "%d" with 1234 measures 4 and asks for 5.
    char *slot = text_ring_slot((size_t)n + 1);
    if (!slot) {
        text_empty[0] = 0;
        return text_empty;
    }
    stbsp_vsnprintf(slot, n + 1, format, args);
    slot[n] = 0;
    return slot;
}

char *tmp_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *s = tmp_vformat(format, args);
    va_end(args);
    return s;
}

// A ring scratch buffer of n bytes (not formatted).
static char *text_scratch(size_t n)
{
    // A request for 0 bytes could return a slot that was never allocated, and its NULL would look
    // like a lack of memory.
    char *slot = text_ring_slot(n ? n : 1);
    if (!slot) {
        // Callers return text_empty themselves when they see NULL, so it has to be empty by then.
        text_empty[0] = 0;
        return NULL;
    }
    return slot;
}

// --- UTF-8 decoding -------------------------------------------------------

static int utf8_length(uint8_t lead)
{
    // Judges the lead byte alone. 0x80..0xBF are continuation bytes and cannot start a sequence,
    // hence 0. Leads 0xF5..0xF7 count as four bytes and can give values above U+10FFFF, which the
    // converters below replace.
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

// Decodes one sequence at p. Returns the pointer after it; *valid is 0 for an
// invalid lead byte (pointer unchanged). A terminator inside the sequence
// gives code point 0 and the pointer at the terminator.
static const char *utf8_decode(const char *p, uint32_t *cp, int *valid)
{
    uint8_t lead = (uint8_t)p[0];
    int len = utf8_length(lead);
    *valid = len != 0;
    if (!len) {
        *cp = 0;
        return p;
    }
    if (len == 1) {
        *cp = lead;
        // At the terminator the pointer stays put, so a caller's loop cannot step past the end.
        return lead ? p + 1 : p;
    }
    static const uint8_t lead_mask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    // The mask strips the length bits of the lead, then each further byte adds six bits. E2 82 AC:
    // 2, then 0x82, then 0x20AC.
    uint32_t v = lead & lead_mask[len];
    for (int i = 1; i < len; i++) {
        uint8_t c = (uint8_t)p[i];
        // Keeps the read inside the string when the text ends in the middle of a sequence.
        if (!c) {
            *cp = 0;
            return p + i;
        }
        v = (v << 6) | (c & 0x3F);
    }
    *cp = v;
    return p + len;
}

// Unlike utf8_decode_next, this returns p itself for an invalid lead byte, so a loop over it must
// move on by its own means.
const char *utf8_decode_at(const char *p, uint32_t *code_point)
{
    uint32_t cp;
    int valid;
    const char *next = utf8_decode(p, &cp, &valid);
    if (code_point) *code_point = cp;
    return next;
}

// An invalid byte gives 0 and is skipped alone, so loops always progress. The end of the text
// gives 0 too; callers therefore test the byte under the cursor, not the result.
uint32_t utf8_decode_next(const char **cursor)
{
    uint32_t cp;
    int valid;
    const char *next = utf8_decode(*cursor, &cp, &valid);
    *cursor = valid ? next : *cursor + 1;
    return cp;
}

// Writes the UTF-8 form of cp to out (at most 4 bytes); returns the length.
static int utf8_put(char *out, uint32_t cp)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        // The lead carries the high bits, the next byte the low six: 0xE9 becomes C3 A9.
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    // The replacement character is below 0x10000, so the call on the next line takes the
    // three-byte branch and goes no deeper.
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x10000) return utf8_put(out, cp);
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// Four bytes at most plus the terminator. All calls share this buffer, so a result lasts only
// until the next one.
char utf8_encode_buf[5];

char *utf8_encode_cp(uint32_t code_point)
{
    int n = utf8_put(utf8_encode_buf, code_point);
    utf8_encode_buf[n] = 0;
    return utf8_encode_buf;
}

// --- UTF-16 ---------------------------------------------------------------

char16_t *utf8_to_wide_tmp(const char *text)
{
    if (!text) return NULL;
    // The first pass counts units and the second writes them; both must decode alike, or the
    // buffer would not fit.
    size_t units = 0;
    for (const char *p = text; *p;) {
        uint32_t cp = utf8_decode_next(&p);
        units += cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;  // invalid bytes: U+FFFD
    }
    char16_t *out = (char16_t *)text_scratch(2 * units + 2);
    if (!out) return (char16_t *)text_empty;
    size_t k = 0;
    for (const char *p = text; *p;) {
        uint32_t cp = utf8_decode_next(&p);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Twenty bits remain, split ten and ten: U+1F600 leaves 0xF600, which gives D83D and
            // DE00.
            cp -= 0x10000;
            out[k++] = (char16_t)(0xD800 | (cp >> 10));
            out[k++] = (char16_t)(0xDC00 | (cp & 0x3FF));
        } else {
            // The loop ends at the terminator, so a 0 here means an invalid byte or a cut
            // sequence. Surrogate values are replaced as well, since alone they are not valid
            // UTF-16.
            out[k++] = (char16_t)(cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp);
        }
    }
    out[k] = 0;
    return out;
}

// Next code point of a UTF-16 text; a lone surrogate becomes U+FFFD.
static uint32_t wide_next(const char16_t **cursor)
{
    const char16_t *p = *cursor;
    uint32_t u = *p++;
    if (u >= 0xD800 && u <= 0xDBFF) {
        // Looking ahead is fine at the end of the text, because the terminator is not a low
        // surrogate. A unit that does not fit is left for the next call.
        if (*p >= 0xDC00 && *p <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
        } else {
            u = 0xFFFD;
        }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
        u = 0xFFFD;
    }
    *cursor = p;
    return u;
}

char *wide_to_utf8_tmp(const char16_t *text)
{
    if (!text) return NULL;
    char tmp[4];
    size_t m = 0;
    // Encodes into a small scratch array just to add up the lengths; utf8_put writes no more than
    // four bytes.
    for (const char16_t *p = text; *p;) m += (size_t)utf8_put(tmp, wide_next(&p));
    char *out = text_scratch(m + 1);
    if (!out) return text_empty;
    size_t k = 0;
    for (const char16_t *p = text; *p;) k += (size_t)utf8_put(out + k, wide_next(&p));
    out[k] = 0;
    return out;
}

// --- repair and transliteration ------------------------------------------

const char *text_valid_utf8(const char *text)
{
    if (!text) return NULL;
    const char *p = text;
    int valid = 1;
    while (*p) {
        uint32_t cp;
        const char *next = utf8_decode(p, &cp, &valid);
        // The loop has not met the terminator, so code point 0 means a sequence cut off by the end
        // of the text.
        if (!valid || cp == 0) {
            valid = 0;
            break;
        }
        p = next;
    }
    // Text that passes comes back as the caller's own pointer, not as a copy in the ring.
    if (valid) return text;
    size_t n = strlen(text);
    char *out = text_scratch(2 * n + 1);
    if (!out) return text;
    size_t k = 0;
    // The whole text is now read as Latin-1, one character per byte, including parts that decoded
    // well. "caf" followed by a single E9 ends in C3 A9. No byte needs more than two, hence 2 * n
    // + 1.
    for (const uint8_t *s = (const uint8_t *)text; *s; s++) {
        if (*s < 0x80) {
            out[k++] = (char)*s;
        } else {
            out[k++] = (char)(0xC0 | (*s >> 6));
            out[k++] = (char)(0x80 | (*s & 0x3F));
        }
    }
    out[k] = 0;
    return out;
}

// One entry per code point: up to two ASCII characters and a terminator. An empty entry means
// there is no replacement.
typedef struct ascii_table_data {
    char t[ASCII_TABLE_SIZE][3];
} ascii_table_data;

// Ranges whose code points alternate capital and small, capital first.
typedef struct ascii_pair_range {
    // Both ends belong to the range.
    uint16_t first, last;
    char capital, small;
} ascii_pair_range;

// Each range has to lie below ASCII_TABLE_SIZE; the table is built during compilation, where a
// write outside the array is an error.
static constexpr ascii_pair_range ascii_pairs[] = {
    {0x0100, 0x0105, 'A', 'a'}, {0x0106, 0x010D, 'C', 'c'}, {0x010E, 0x0111, 'D', 'd'},
    {0x0112, 0x011B, 'E', 'e'}, {0x011C, 0x0123, 'G', 'g'}, {0x0124, 0x0127, 'H', 'h'},
    {0x0128, 0x012B, 'I', 'i'}, {0x012E, 0x012F, 'I', 'i'}, {0x0134, 0x0135, 'J', 'j'},
    {0x0136, 0x0137, 'K', 'k'}, {0x0139, 0x013E, 'L', 'l'}, {0x0141, 0x0142, 'L', 'l'},
    {0x0143, 0x0148, 'N', 'n'}, {0x014C, 0x014D, 'O', 'o'}, {0x0150, 0x0151, 'O', 'o'},
    {0x01A0, 0x01A1, 'O', 'o'}, {0x0154, 0x0159, 'R', 'r'}, {0x015A, 0x0161, 'S', 's'},
    {0x0218, 0x0219, 'S', 's'}, {0x1E60, 0x1E61, 'S', 's'}, {0x0162, 0x0167, 'T', 't'},
    {0x021A, 0x021B, 'T', 't'}, {0x1E6A, 0x1E6B, 'T', 't'}, {0x0168, 0x0173, 'U', 'u'},
    {0x01AF, 0x01B0, 'U', 'u'}, {0x0174, 0x0175, 'W', 'w'}, {0x1E80, 0x1E85, 'W', 'w'},
    {0x0176, 0x0178, 'Y', 'y'}, {0x1EF2, 0x1EF3, 'Y', 'y'}, {0x0179, 0x017E, 'Z', 'z'},
    {0x0191, 0x0192, 'F', 'f'}, {0x1E1E, 0x1E1F, 'F', 'f'}, {0x1E02, 0x1E03, 'B', 'b'},
    {0x1E0A, 0x1E0B, 'D', 'd'}, {0x1E40, 0x1E41, 'M', 'm'}, {0x1E56, 0x1E57, 'P', 'p'},
};

// Latin-1 letters U+00C0..U+00FF; "" for U+00D7 and U+00F7.
static constexpr const char *ascii_latin1[64] = {
    "A",  "A", "A", "A", "eA", "A", "eA", "C", "E", "E", "E", "E", "I",  "I", "I", "I",
    "hD", "N", "O", "O", "O",  "O", "eO", "",  "O", "U", "U", "U", "eU", "Y", "hT", "ss",
    "a",  "a", "a", "a", "ea", "a", "ea", "c", "e", "e", "e", "e", "i",  "i", "i", "i",
    "hd", "n", "o", "o", "o",  "o", "eo", "",  "o", "u", "u", "u", "eu", "y", "ht", "y",
};

static constexpr void ascii_set(ascii_table_data &d, int cp, const char *s)
{
    d.t[cp][0] = s[0];
    // An empty string has no second character to read, so s[1] is touched only when s[0] is set.
    d.t[cp][1] = s[0] ? s[1] : 0;
    d.t[cp][2] = 0;
}

static constexpr ascii_table_data ascii_build()
{
    // Starts zeroed, so code points not set below have an empty entry.
    ascii_table_data d = {};
    ascii_set(d, 0xA1, "!");
    ascii_set(d, 0xB5, "u");
    ascii_set(d, 0xBF, "?");
    for (int i = 0; i < 64; i++) ascii_set(d, 0xC0 + i, ascii_latin1[i]);
    for (const ascii_pair_range &r : ascii_pairs) {
        for (int cp = r.first; cp <= r.last; cp++) {
            // An even distance from the start is a capital: 0x0106 gives 'C', 0x0107 gives 'c'.
            d.t[cp][0] = (cp - r.first) % 2 ? r.small : r.capital;
            d.t[cp][1] = 0;
        }
    }
    d.t[0x178][0] = 'Y';
    return d;
}

// Computed by the compiler, so the table is ready before any code runs and needs no set-up call.
static constexpr ascii_table_data ascii_table_store = ascii_build();
const char (&ascii_table)[ASCII_TABLE_SIZE][3] = ascii_table_store.t;

char *text_to_ascii(const char *text)
{
    if (!text) text = "";
    size_t n = strlen(text);
    // Enough for both cases below: an entry adds at most two characters, and a copied sequence
    // keeps its length.
    char *out = text_scratch(2 * n + 1);
    if (!out) return text_empty;
    size_t k = 0;
    const char *p = text;
    while (*p) {
        uint32_t cp;
        int valid;
        const char *next = utf8_decode(p, &cp, &valid);
        // The result ends at the first invalid byte or cut sequence. Callers with doubtful input
        // can pass it through text_valid_utf8 first.
        if (!valid || cp == 0) break;
        const char *entry = cp < ASCII_TABLE_SIZE ? ascii_table[cp] : "";
        // Plain ASCII has empty entries and is copied like other characters without a replacement.
        // C3 A9 decodes to 0xE9, whose entry is "e".
        if (entry[0]) {
            out[k++] = entry[0];
            if (entry[1]) out[k++] = entry[1];
        } else {
            memcpy(out + k, p, (size_t)(next - p));
            k += (size_t)(next - p);
        }
        p = next;
    }
    out[k] = 0;
    return out;
}

// --- search, compare, replace ---------------------------------------------

static inline int text_upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// 1 when s begins with prefix, ASCII case folded.
static int text_prefix_fold(const char *s, const char *prefix)
{
    for (; *prefix; s++, prefix++) {
        // When s is shorter, its terminator differs from the prefix character and ends the loop
        // before anything behind it is read.
        if (text_upper((uint8_t)*s) != text_upper((uint8_t)*prefix)) return 0;
    }
    return 1;
}

const char *text_begins_nocase(const char *text, const char *prefix)
{
    if (!text || !prefix) return NULL;
    return text_prefix_fold(text, prefix) ? text : NULL;
}

const char *text_find_nocase(const char *text, const char *pattern)
{
    if (!text || !pattern) return NULL;
    for (const char *p = text;; p++) {
        // Tested before the end check, so an empty pattern matches at once, even in an empty text.
        if (text_prefix_fold(p, pattern)) return p;
        if (!*p) return NULL;
    }
}

const char *text_ends_nocase(const char *text, const char *suffix)
{
    if (!text || !suffix) return NULL;
    size_t n = strlen(text), m = strlen(suffix);
    // Without this the start position below would lie before the text.
    if (m > n) return NULL;
    return text_prefix_fold(text + n - m, suffix) ? text + n - m : NULL;
}

char *text_replace(char *text, const char *pattern, const char *replacement)
{
    if (!text || !pattern || !replacement) return NULL;
    size_t p = strlen(pattern), r = strlen(replacement);
    // The work is done in place, so a longer replacement is refused with NULL and the text stays
    // as it was.
    if (r > p) return NULL;
    if (p == 0) return text;
    // One pass: the write position never passes the read position (r <= p),
    // and a match never spans a written replacement.
    char *read = text, *write = text;
    for (;;) {
        char *at = strstr(read, pattern);
        // After the last match the terminator is moved along with the rest. "a--b--c" with "--"
        // replaced by "-" keeps "a", then "b", then "c" and its terminator, giving "a-b-c".
        size_t keep = at ? (size_t)(at - read) : strlen(read) + 1;
        // Source and target can overlap once something has been shortened, so memcpy would not do.
        if (write != read) memmove(write, read, keep);
        write += keep;
        if (!at) break;
        memcpy(write, replacement, r);
        write += r;
        read = at + p;
    }
    return text;
}

// A comparison for qsort over an array of string pointers: each argument points to an element, not
// to the text itself. Upper and lower case differ.
int text_compare(const void *a, const void *b)
{
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

// Shorter strings come first, and only equal lengths are compared by content. Numbers without
// leading zeros thus sort by value: "9" before "10".
int text_compare_len(const void *a, const void *b)
{
    const char *x = *(const char *const *)a, *y = *(const char *const *)b;
    size_t n = strlen(x), m = strlen(y);
    if (n != m) return n < m ? -1 : 1;
    return strcmp(x, y);
}

int text_count_char(const char *text, char c)
{
    int n = 0;
    if (text) {
        for (; *text; text++) n += *text == c;
    }
    return n;
}

// Cuts the caller's text in place and moves the cursor behind the delimiter. Neighbouring
// delimiters give empty tokens: "a,,b" yields "a", "" and "b". A delimiter at the very end yields
// no further token. With NULL delimiters the whole rest is one token.
char *text_token(char **cursor, const char *delimiters)
{
    if (!cursor || !*cursor || !**cursor) return NULL;
    char *token = *cursor;
    char *end = strpbrk(token, delimiters ? delimiters : "");
    if (end) {
        *end = 0;
        *cursor = end + 1;
    } else {
        *cursor = token + strlen(token);
    }
    return token;
}

// --- command line ---------------------------------------------------------

static int arg_count;
// Only the pointer is kept, so the array passed to arg_init must outlive every arg_option call.
static char **arg_values;

void arg_init(int argc, char **argv)
{
    arg_count = argc;
    arg_values = argv;
}

// The option is given with its dash. For "-zoom", the argument "-zoom=2" returns "2", "-zoom"
// returns an empty string, and "-zoomed" is passed over. The first match wins, and the result
// points into the argument itself.
const char *arg_option(const char *option)
{
    if (!option || !*option) return NULL;
    size_t n = strlen(option);
    for (int i = 1; i < arg_count; i++) {
        const char *a = arg_values[i];
        if (!a || a[0] != '-' || !text_begins_nocase(a, option)) continue;
        if (a[n] == 0) return a + n;
        if (a[n] == '=') return a + n + 1;
    }
    return NULL;
}

// --- hashes ---------------------------------------------------------------

uint64_t hash_fnv1a64(const void *data, size_t size)
{
    const uint8_t *p = (const uint8_t *)data;
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; i++) {
        // XOR before multiplying is what makes this FNV-1a; the other order gives different
        // hashes.
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

typedef struct crc32_tables {
    // t[0] is the usual table for one byte; t[k] holds the effect of a byte followed by k zero
    // bytes.
    uint32_t t[4][256];
} crc32_tables;

static constexpr crc32_tables crc32_build()
{
    crc32_tables c = {};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t v = i;
        // Works from the low bit up, matching the right shifts in crc32_update.
        for (int k = 0; k < 8; k++) v = v & 1 ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        c.t[0][i] = v;
    }
    // A separate loop, because these rows look up arbitrary entries of t[0], which must be
    // complete first.
    for (int i = 0; i < 256; i++) {
        for (int k = 1; k < 4; k++) c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
    }
    return c;
}

static constexpr crc32_tables crc32_table = crc32_build();

uint32_t crc32_update(uint32_t previous, const void *data, size_t size)
{
    if (!data) return 0;
    if (!size) return previous;
    const uint8_t *p = (const uint8_t *)data;
    // The inversion here and at the return cancel out between calls, so data can be fed in pieces:
    // start with 0 and pass each result on as previous.
    uint32_t c = ~previous;
    // Four bytes a step, then the tail a byte at a time.
    while (size >= 4) {
        // Put together byte by byte, so neither alignment nor the machine's byte order matters.
        c ^= (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        // The first of the four bytes still has three behind it and therefore uses t[3]; the last
        // one uses t[0].
        c = crc32_table.t[3][c & 0xFF] ^ crc32_table.t[2][(c >> 8) & 0xFF] ^
            crc32_table.t[1][(c >> 16) & 0xFF] ^ crc32_table.t[0][c >> 24];
        p += 4;
        size -= 4;
    }
    while (size--) c = (c >> 8) ^ crc32_table.t[0][(c ^ *p++) & 0xFF];
    return ~c;
}

// --- bytes ----------------------------------------------------------------

const void *mem_find(const void *buffer, size_t size, const void *pattern, size_t pattern_size)
{
    if (!buffer || !size || !pattern || !pattern_size || pattern_size > size) return NULL;
    const uint8_t *b = (const uint8_t *)buffer, *pat = (const uint8_t *)pattern;
    // The last place where the pattern still fits: size 10 and length 3 give offset 7. Limiting
    // memchr to it keeps memcmp inside the buffer.
    const uint8_t *last = b + (size - pattern_size);
    for (const uint8_t *p = b; p <= last; p++) {
        p = (const uint8_t *)memchr(p, pat[0], (size_t)(last - p) + 1);
        if (!p) return NULL;
        if (!memcmp(p, pat, pattern_size)) return p;
    }
    return NULL;
}

const void *mem_find_text(const void *buffer, size_t size, const char *pattern)
{
    return mem_find(buffer, size, pattern, pattern ? strlen(pattern) : 0);
}

void fill_u32(uint32_t *words, uint32_t value, int count)
{
    for (int i = 0; i < count; i++) words[i] = value;
}

void hex_dump(const void *data, size_t size)
{
    const uint8_t *p = (const uint8_t *)data;
    for (size_t line = 0; line < size; line += 16) {
        printf("%08zx ", line);
        for (size_t i = line; i < line + 16; i++) {
            // Blanks fill up a short last line so that its text column stays aligned.
            if (i < size) printf(" %02x", p[i]);
            else printf("   ");
        }
        printf("  ");
        for (size_t i = line; i < line + 16 && i < size; i++) putchar(p[i] >= 32 && p[i] < 127 ? p[i] : '.');
        putchar('\n');
    }
}

int printf_tee(FILE *file, const char *format, ...)
{
    va_list args, copy;
    va_start(args, format);
    // vprintf uses up args, so the file needs its own copy, taken beforehand. The result counts
    // only what went to standard output.
    va_copy(copy, args);
    int n = vprintf(format, args);
    if (file) vfprintf(file, format, copy);
    va_end(copy);
    va_end(args);
    return n;
}

// The key stream is combined by XOR, so the same call with the same key also reverses it. Output
// may be the input buffer, since each byte is read before its place is written.
void rc4_crypt(void *out, const void *in, size_t size, const char *key)
{
    size_t key_len = key ? strlen(key) : 0;
    if (!key_len) {
        // Without a key the data is passed through unchanged; memmove allows the buffers to
        // overlap.
        if (out != in) memmove(out, in, size);
        return;
    }
    uint8_t s[256];
    for (int i = 0; i < 256; i++) s[i] = (uint8_t)i;
    for (int i = 0, j = 0; i < 256; i++) {
        // The cast keeps key characters above 127 from counting as negative where char is signed.
        j = (j + s[i] + (uint8_t)key[i % key_len]) & 255;
        uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    const uint8_t *src = (const uint8_t *)in;
    uint8_t *dst = (uint8_t *)out;
    int i = 0, j = 0;
    for (size_t k = 0; k < size; k++) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
        dst[k] = src[k] ^ s[(s[i] + s[j]) & 255];
    }
}

// --- masks ----------------------------------------------------------------

// 3 x 3 neighbourhood: any set (dilate) or all set (erode); outside is unset.
static void mask_filter(uint8_t *mask, int w, int h, int want_all)
{
    if (w <= 0 || h <= 0) return;
    // The filter writes into mask while later pixels still need the old neighbours, so it reads
    // from a copy. Without memory the mask stays unchanged.
    uint8_t *src = (uint8_t *)malloc((size_t)w * (size_t)h);
    if (!src) return;
    // Reduced to 0 and 1, because the bitwise AND of other nonzero values could be 0.
    for (size_t i = 0; i < (size_t)w * (size_t)h; i++) src[i] = mask[i] != 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int any = 0, all = 1;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    int xx = x + dx, yy = y + dy;
                    // As outside counts as unset, erosion clears every pixel on the image edge: a
                    // full 3 x 3 mask keeps only its centre.
                    int v = xx >= 0 && yy >= 0 && xx < w && yy < h ? src[(size_t)yy * w + xx] : 0;
                    any |= v;
                    all &= v;
                }
            }
            mask[(size_t)y * w + x] = (uint8_t)(want_all ? all : any);
        }
    }
    free(src);
}

void mask_dilate(uint8_t *mask, int w, int h) { mask_filter(mask, w, h, 0); }
void mask_erode(uint8_t *mask, int w, int h) { mask_filter(mask, w, h, 1); }

void mask_boundary(uint8_t *mask, int w, int h)
{
    if (w <= 0 || h <= 0) return;
    size_t n = (size_t)w * (size_t)h;
    uint8_t *inner = (uint8_t *)malloc(n);
    if (!inner) return;
    memcpy(inner, mask, n);
    mask_erode(inner, w, h);
    // Set pixels that erosion would remove are the boundary; a full 3 x 3 mask becomes a ring of
    // eight.
    for (size_t i = 0; i < n; i++) mask[i] = mask[i] && !inner[i];
    free(inner);
}

void mask_close(uint8_t *mask, int w, int h)
{
    // Growing first closes narrow gaps, and shrinking then takes the outline back; the reverse
    // order would drop thin parts instead.
    mask_dilate(mask, w, h);
    mask_erode(mask, w, h);
}

void mask_fill_holes(uint8_t *mask, int w, int h)
{
    if (w <= 0 || h <= 0) return;
    size_t n = (size_t)w * (size_t)h;
    // 0 background not yet reached, 1 set, 2 background reached from the border.
    uint8_t *state = (uint8_t *)malloc(n);
    // Pixels are marked when pushed, so each enters at most once and n entries are enough.
    int *stack = (int *)malloc(n * sizeof(int));
    if (!state || !stack) {
        free(state);
        free(stack);
        return;
    }
    for (size_t i = 0; i < n; i++) state[i] = mask[i] != 0;
    size_t top = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Only edge pixels are starting points; the inside is reached through them.
            if (x && y && x != w - 1 && y != h - 1) continue;
            int i = y * w + x;
            if (state[i] == 0) {
                state[i] = 2;
                stack[top++] = i;
            }
        }
    }
    while (top) {
        int i = stack[--top];
        int x = i % w, y = i / w;
        // Background spreads in four directions only, so an area joined to the outside just by a
        // corner counts as a hole.
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; k++) {
            // The column test also stops an index from running into the neighbouring row.
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
            int j = ny[k] * w + nx[k];
            if (state[j] == 0) {
                state[j] = 2;
                stack[top++] = j;
            }
        }
    }
    // What the border could not reach is either set or enclosed, and both become 1.
    for (size_t i = 0; i < n; i++) mask[i] = state[i] != 2;
    free(state);
    free(stack);
}

// --- colours --------------------------------------------------------------

uint32_t rgba_average(uint32_t a, uint32_t b)
{
    // Each channel is halved before adding, and the mask drops the bit shifted in from its
    // neighbour, so no sum carries over. Halves round down: 255 and 255 give 254. The top byte is
    // always 0xFF.
    return ((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu) + 0xFF000000u;
}

void rgb_to_hsv(const uint8_t rgb[3], uint8_t hsv[3])
{
    double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    double hi = num_max(r, num_max(g, b)), lo = num_min(r, num_min(g, b));
    double delta = hi - lo;
    double s = hi > 0 ? delta / hi : 0;
    double hue = 0;
    // Greys have no hue; it stays 0, which also avoids dividing by zero.
    if (delta > 0) {
        if (hi == r) hue = 60 * (g - b) / delta;
        else if (hi == g) hue = 120 + 60 * (b - r) / delta;
        else hue = 240 + 60 * (r - g) / delta;
        // Happens when red is highest and blue exceeds green: magenta gives -60, then 300.
        if (hue < 0) hue += 360;
    }
    // Halved so that 0 to 359 degrees fit into a byte; magenta is stored as 150.
    hsv[0] = (uint8_t)(hue / 2);
    hsv[1] = (uint8_t)(s * 255);
    hsv[2] = (uint8_t)(hi * 255);
}

void hsv_to_rgb(const uint8_t hsv[3], uint8_t rgb[3])
{
    double h = hsv[0] * 2.0, s = hsv[1] / 255.0, v = hsv[2] / 255.0;
    while (h >= 360) h -= 360;
    // Sixths of the colour circle; f is the position within one. Stored 150, 255, 255 means 300
    // degrees, sector 5 and f 0, so the default case gives 255, 0, 255.
    int sector = (int)(h / 60);
    double f = h / 60 - sector;
    double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    double r, g, b;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    rgb[0] = (uint8_t)(r * 255 + 0.5);
    rgb[1] = (uint8_t)(g * 255 + 0.5);
    rgb[2] = (uint8_t)(b * 255 + 0.5);
}

// --- wildcards ------------------------------------------------------------

static inline int wildcard_fold(int c, int fold) { return fold && c >= 'A' && c <= 'Z' ? c + 32 : c; }

// 1 when the n pattern characters match the text from its start: '?' any
// character but '.', others themselves (letters folded). The text may be
// shorter (its NUL never matches).
static inline int wildcard_segment_at(const char *t, const char *p, size_t n, int fold)
{
    for (size_t k = 0; k < n; k++) {
        int tc = (uint8_t)t[k], pc = (uint8_t)p[k];
        // Stops at the end of the text, so a pattern longer than the rest is never compared beyond
        // it.
        if (!tc) return 0;
        if (pc == '?' ? tc == '.' : wildcard_fold(pc, fold) != wildcard_fold(tc, fold)) return 0;
    }
    return 1;
}

// The first place in the text where the n pattern characters match, NULL
// when none. Candidates are found by the first character when it is no '?';
// a letter is looked for in both cases, each with the library's fast search.
static const char *wildcard_segment_find(const char *t, const char *p, size_t n, int fold)
{
    int first = (uint8_t)p[0];
    if (first == '?') {
        for (; *t; t++)
            if (wildcard_segment_at(t, p, n, fold)) return t;
        return NULL;
    }
    // Setting bit 32 turns a capital into its small letter; the range test then sorts out
    // characters that are no letters.
    int lower = first | 32, letter = fold && lower >= 'a' && lower <= 'z';
    if (!letter) {
        // The segment must not be empty, as strchr would find the terminator for a 0.
        // wildcard_walk ensures this by skipping stars first.
        for (; (t = strchr(t, first)); t++)
            if (wildcard_segment_at(t, p, n, fold)) return t;
        return NULL;
    }
    const char *small = strchr(t, lower), *capital = strchr(t, lower - 32);
    while (small || capital) {
        // Takes the nearer candidate, so the result is the first match in either case. Only the
        // search that was used moves on; the other still points ahead.
        t = !capital || (small && small < capital) ? small : capital;
        if (wildcard_segment_at(t, p, n, fold)) return t;
        if (t == small) small = strchr(t + 1, lower);
        else capital = strchr(t + 1, lower - 32);
    }
    return NULL;
}

// The pattern is a run of segments between stars. Every segment matches a
// fixed number of characters, so taking each middle segment at its first
// place leaves the most text for the rest: the first segment must match at
// the start, the last one at the end, the others where they first occur.
// Same result as trying every split; linear in practice.
static inline size_t wildcard_segment_length(const char *p)
{
    size_t n = 0;
    while (p[n] && p[n] != '*') n++;
    return n;
}

static int wildcard_walk(const char *text, const char *pattern, int fold)
{
    if (!text || !pattern) return 0;
    const char *t = text, *p = pattern;
    size_t n = wildcard_segment_length(p);
    // Without a star the text must have exactly the pattern's length.
    if (!p[n]) return strlen(t) == n && wildcard_segment_at(t, p, n, fold);
    if (!wildcard_segment_at(t, p, n, fold)) return 0;
    t += n;
    p += n;
    for (;;) {
        while (*p == '*') p++;
        // A closing star accepts whatever is left, including nothing. Stars also cover dots, which
        // '?' does not.
        if (!*p) return 1;
        n = wildcard_segment_length(p);
        if (!p[n]) {
            size_t left = strlen(t);
            // The length test keeps the last segment off text already used: "ab" does not match
            // "ab*b", since nothing is left for the final "b".
            return left >= n && wildcard_segment_at(t + left - n, p, n, fold);
        }
        t = wildcard_segment_find(t, p, n, fold);
        if (!t) return 0;
        t += n;
        p += n;
    }
}

int wildcard_matchi(const char *text, const char *pattern) { return wildcard_walk(text, pattern, 1); }
int wildcard_match(const char *text, const char *pattern) { return wildcard_walk(text, pattern, 0); }
