// Catalogue entries and title lookup. See zxdb_entry.h.
#include "catalogue/zxdb_entry.h"

#include <stdlib.h>
#include <string.h>

#include "catalogue/zxdb_index.h"
#include "host/log.h"
#include "host/text.h"

// --- parsing ---------------------------------------------------------------------

// A line of a record that names a file: a path, or a full web address.
static int zxdb_is_file_line(const char *line)
{
    return line[0] == '/' || !strncmp(line, "http:/", 6) || !strncmp(line, "https:/", 7);
}

// 1 when the file line is kept: its kind (the number after the second '|')
// is one the program knows, and it does not name a PDF document.
static int zxdb_file_kept(const char *line)
{
    static const int kinds[] = {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 17, 18, 22, 23, 27, 28, 29, 30, 31, 33, 59, 63, 67, 74};
    const char *p = strchr(line, '|');
    if (p) p = strchr(p + 1, '|');
    if (!p || p[1] < '0' || p[1] > '9') return 0;
    int kind = 0;
    for (p++; *p >= '0' && *p <= '9'; p++) {
        kind = kind * 10 + (*p - '0');
        if (kind > 9999) return 0;
    }
    int known = 0;
    for (int k : kinds) known |= k == kind;
    if (!known) return 0;
    const char *dot = strrchr(line, '.');
    return !(dot && !strncmp(dot + 1, "pdf", 3));
}

zxdb_entry *zxdb_entry_parse(zxdb_entry *out, const char *record)
{
    memset(out, 0, sizeof *out);
    if (!record) return out;
    out->text = strdup(record);
    out->work = strdup(record);
    if (!out->text || !out->work) {
        zxdb_entry_free(out);
        return out;
    }

    // Lines, cut at every CR and LF; empty pieces dropped.
    char *lines[ZXDB_PIECES];
    int n = 0;
    for (char *p = out->work; n < ZXDB_PIECES;) {
        while (*p == '\r' || *p == '\n') *p++ = 0;
        if (!*p) break;
        lines[n++] = p;
        p += strcspn(p, "\r\n");
    }
    if (n == 0) return out;

    // File lines: from the second line, or from the third after an author line.
    int authors = n > 1 && lines[1][0] == '@';
    int first_file = authors ? 2 : 1;
    if ((n > 1 && zxdb_is_file_line(lines[1])) || (n > 2 && zxdb_is_file_line(lines[2]))) {
        int kept = 0;
        for (int i = first_file; i < n && kept < ZXDB_FILES; i++) {
            char *line = lines[i];
            if (!strncmp(line, "http:/", 6)) line += 6;
            else if (!strncmp(line, "https:/", 7)) line += 7;
            if (zxdb_file_kept(line)) out->file[kept++] = line;
        }
    }

    // Authors: the second line cut at every '@' into non-empty items.
    if (authors) {
        int k = 0;
        for (char *p = lines[1]; *p && k < ZXDB_AUTHORS;) {
            while (*p == '@') *p++ = 0;
            if (!*p) break;
            out->author[k++] = p;
            p += strcspn(p, "@");
        }
    }

    // Fields: the record line cut at every '|', empty pieces kept; a line
    // ending with '|' leaves the field after it NULL.
    char *p = lines[0];
    for (int k = 0; k < ZXDB_FIELDS; k++) {
        out->field[k] = p;
        char *bar = strchr(p, '|');
        if (!bar) break;
        *bar = 0;
        p = bar + 1;
        if (!*p) break;
    }
    return out;
}

zxdb_entry *zxdb_entry_from_slot(zxdb_entry *out, const char *const *slot)
{
    return zxdb_entry_parse(out, slot ? *slot : NULL);
}

void zxdb_entry_free(zxdb_entry *entry)
{
    if (!entry) return;
    free(entry->text);
    free(entry->work);
    memset(entry, 0, sizeof *entry);
}

zxdb_entry zxdb_entry_copy(zxdb_entry entry)
{
    if (entry.text) log_puts(entry.text);
    return entry;
}

int zxdb_entry_empty(const zxdb_entry *entry) { return !entry || !entry->field[ZXDB_F_ID]; }

// --- search ----------------------------------------------------------------------

// Field k of a record line: its start and length (0 when the line is shorter).
static const char *zxdb_record_field(const char *record, int k, size_t *len)
{
    const char *p = record;
    for (int i = 0; i < k; i++) {
        const char *bar = p + strcspn(p, "|\r\n");
        if (*bar != '|') {
            *len = 0;
            return bar;
        }
        p = bar + 1;
    }
    *len = strcspn(p, "|\r\n");
    return p;
}

// A rating in hundredths: "7.85" 785, "8" 800, "" 0.
static long zxdb_rating(const char *record)
{
    size_t len;
    const char *p = zxdb_record_field(record, ZXDB_F_RATING, &len);
    long whole = 0, cents = 0;
    size_t i = 0;
    for (; i < len && p[i] >= '0' && p[i] <= '9'; i++)
        if (whole < 100000000) whole = whole * 10 + (p[i] - '0');
    if (i < len && p[i] == '.') {
        i++;
        for (int d = 0; d < 2; d++, i++) cents = cents * 10 + (i < len && p[i] >= '0' && p[i] <= '9' ? p[i] - '0' : 0);
    }
    return whole * 100 + cents;
}

int zxdb_match_compare(const void *a, const void *b)
{
    const char *ra = **(const char *const *const *)a, *rb = **(const char *const *const *)b;
    size_t la, lb;
    zxdb_record_field(ra, ZXDB_F_PUBLISHER, &la);
    zxdb_record_field(rb, ZXDB_F_PUBLISHER, &lb);
    if (!la != !lb) return la ? -1 : 1;
    long ca = zxdb_rating(ra), cb = zxdb_rating(rb);
    return ca > cb ? -1 : ca < cb ? 1 : 0;
}

zxdb_entry *zxdb_search(zxdb_entry *out, const char *pattern, int take_best)
{
    memset(out, 0, sizeof *out);
    if (!pattern || !*pattern) return out;
    if (pattern[0] != '#') log_puts(pattern);
    int count = 0;
    const char ***found = zxdb_find_all(&zxdb_index_main, pattern, &count);
    int ok = count == 1 || (count == 2 && *found[0] == *found[1]) || (take_best && count >= 1);
    if (ok) {
        int best = 0;
        for (int i = 1; take_best && i < count; i++)
            if (zxdb_match_compare(&found[i], &found[best]) < 0) best = i;
        zxdb_entry_from_slot(out, found[best]);
    }
    free(found);
    return out;
}

// --- patterns from file names ----------------------------------------------------

static int zxdb_is_upper(char c) { return c >= 'A' && c <= 'Z'; }
static int zxdb_is_lower(char c) { return c >= 'a' && c <= 'z'; }
static int zxdb_is_letter(char c) { return zxdb_is_upper(c) || zxdb_is_lower(c); }
static int zxdb_is_digit(char c) { return c >= '0' && c <= '9'; }

static void zxdb_cut_at(char *s, const char *mark)
{
    char *p = strstr(s, mark);
    if (p) *p = 0;
}

static int zxdb_ends_with(const char *s, const char *end, size_t min_length)
{
    size_t n = strlen(s), m = strlen(end);
    return n >= m && n >= min_length && !strcmp(s + n - m, end);
}

// Builds the pattern of one pass into s (capacity at least 2 x the name's
// length + 5).
static void zxdb_build_pattern(char *s, const char *name, int pass)
{
    // The base name, after the last '/' or '\'.
    const char *base = name;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    strcpy(s, base);

    // Extensions: "game.tap.zip" and "game.gz" both become "game".
    for (size_t n = strlen(s); n > 4; n = strlen(s)) {
        if (s[n - 4] == '.' && !strchr(s + n - 3, '.')) s[n - 4] = 0;
        else if (s[n - 3] == '.' && !strchr(s + n - 2, '.')) s[n - 3] = 0;
        else break;
    }
    zxdb_cut_at(s, " (");
    zxdb_cut_at(s, "(");

    // '*' between a lower-case and an upper-case letter, and between a
    // letter and a digit; then upper case.
    size_t n = strlen(s);
    char *t = (char *)malloc(2 * n + 1);
    if (!t) {
        s[0] = 0;
        return;
    }
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        t[k++] = s[i];
        if (i + 1 < n && ((zxdb_is_lower(s[i]) && zxdb_is_upper(s[i + 1])) || (zxdb_is_letter(s[i]) && zxdb_is_digit(s[i + 1]))))
            t[k++] = '*';
    }
    t[k] = 0;
    for (size_t i = 0; i < k; i++)
        if (zxdb_is_lower(t[i])) t[i] = (char)(t[i] - 32);

    // Spaces: none at either end, one in place of each run.
    k = 0;
    for (const char *p = t; *p; p++) {
        if (*p == ' ' && (k == 0 || s[k - 1] == ' ')) continue;
        s[k++] = *p;
    }
    while (k && s[k - 1] == ' ') k--;
    s[k] = 0;
    free(t);

    // A trailing article goes to the front: "ADDAMS FAMILY, THE".
    static const struct { const char *end; size_t min; } articles[] = {
        {", THE", 5}, {", LOS", 5}, {", LAS", 5}, {", EL", 4}, {", LA", 4}, {", IL", 4}, {", A", 3}, {", O", 3},
    };
    for (const auto &a : articles) {
        if (!zxdb_ends_with(s, a.end, a.min)) continue;
        size_t m = strlen(a.end), len = strlen(s);
        char *moved = (char *)malloc(len + 2);
        if (!moved) break;
        memcpy(moved, a.end + 2, m - 2);
        moved[m - 2] = ' ';
        memcpy(moved + m - 1, s, len - m);
        moved[len - 1] = 0;
        strcpy(s, moved);
        free(moved);
        break;
    }

    if (pass == 2) {
        size_t end = strlen(s);
        const char *p;
        if ((p = strstr(s, "_-_")) && (size_t)(p - s) < end) end = (size_t)(p - s);
        if ((p = strstr(s, " - ")) && (size_t)(p - s) < end) end = (size_t)(p - s);
        if (s[0] && (p = strchr(s + 1, '-')) && zxdb_is_digit(p[-1]) && (size_t)(p - s) < end) end = (size_t)(p - s);
        size_t sign = strcspn(s, ",:");
        if (sign < end) end = sign;
        s[end] = 0;
    }

    static const char *const cuts[] = {
        " TAPE 1", " TAPE 2", " PART 1", " PART 2", " PART II", " SIDE 1", " SIDE 2", " SIDE A", " SIDE B",
        " SIDEA-V1", " SIDEA-V2", " SIDEB-V1", " SIDEB-V2", " RELEASE 1", " RELEASE 2", " RELEASE 3",
        " SMALL CASE", " SMALL CARDBOARD CASE", " MEDIUM CASE", " BUGFIX", " DEMONSTRATOR", " STANDARD", " EXPERT",
    };
    for (const char *cut : cuts) zxdb_cut_at(s, cut);

    for (char *p = s; *p; p++) {
        if (*p == '-') *p = '*';
        if (!zxdb_is_letter(*p) && !zxdb_is_digit(*p) && !strchr("!&'*.", *p)) *p = '*';
    }
    static const char *const sizes[] = {"*48K", "*128K", "*48", "*128"};
    for (const char *size : sizes) {
        char *p = strstr(s, size);
        if (p) p[1] = 0;
    }
}

// The pattern buffer for a name: room for every step and number form.
static char *zxdb_pattern_buffer(const char *name, size_t *capacity)
{
    *capacity = 2 * strlen(name) + 64;
    return (char *)malloc(*capacity);
}

static int zxdb_has_high_byte(const char *name)
{
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p > 127) return 1;
    return 0;
}

const char *zxdb_name_pattern(const char *name, int pass)
{
    if (!name || zxdb_has_high_byte(name)) return "";
    size_t capacity;
    char *s = zxdb_pattern_buffer(name, &capacity);
    if (!s) return "";
    zxdb_build_pattern(s, name, pass);
    const char *out = tmp_format("%s", s);
    free(s);
    return out;
}

// One number form applied to the pattern (capacity bytes); 1 when it changed
// it. Step 0 rewrites a matching ending, step 1 writes over the first
// occurrence with the replacement and a '*'.
static int zxdb_number_form(char *s, size_t capacity, const char *from, const char *to, int step)
{
    size_t n = strlen(s), f = strlen(from), t = strlen(to);
    if (step == 0) {
        if (n < f || !text_begins_nocase(s + n - f, from) || n - f + t + 1 > capacity) return 0;
        memcpy(s + n - f, to, t + 1);
        return 1;
    }
    const char *at = text_find_nocase(s, from);
    if (!at) return 0;
    size_t pos = (size_t)(at - s);
    if (pos + t + 2 > capacity) return 0;
    memcpy(s + pos, to, t);
    s[pos + t] = '*';
    if (pos + t + 1 >= n) s[pos + t + 1] = 0;
    return 1;
}

zxdb_entry *zxdb_lookup(zxdb_entry *out, const char *name, int take_best)
{
    memset(out, 0, sizeof *out);
    if (!name) return out;
    if (name[0] == '#') {
        // The longest decimal prefix, read without overflow.
        long id = 0;
        const char *p = name + 1;
        for (; *p >= '0' && *p <= '9'; p++)
            if ((id = id * 10 + (*p - '0')) > ZXDB_ID_MAX) return out;
        if (p == name + 1) return out;
        return zxdb_search(out, tmp_format("#%ld", id), take_best);
    }
    if (zxdb_has_high_byte(name)) return out;

    static const char *const forms[8][2] = {
        {"*2", "* II"}, {"*3", "* III"}, {"*4", "* IV"}, {"*5", "* V"},
        {"*III", "* 3"}, {"*II", "* 2"}, {"*IV", "* 4"}, {"*V", "* 5"},
    };
    size_t capacity;
    char *s = zxdb_pattern_buffer(name, &capacity);
    if (!s) return out;
    for (int pass = 1; pass <= 2 && zxdb_entry_empty(out); pass++) {
        zxdb_build_pattern(s, name, pass);
        zxdb_search(out, s, take_best);
        for (int i = 0; i < 16 && zxdb_entry_empty(out); i++)
            if (zxdb_number_form(s, capacity, forms[i / 2][0], forms[i / 2][1], i % 2)) zxdb_search(out, s, take_best);
    }
    free(s);
    return out;
}

// --- model -------------------------------------------------------------------------

int zxdb_entry_model(const zxdb_entry *entry)
{
    if (zxdb_entry_empty(entry) || !entry->field[ZXDB_F_MACHINE]) return 0;
    const char *name = strchr(entry->field[ZXDB_F_MACHINE], ',');
    if (!name) return 0;
    name++;
    if (strstr(name, "Pentagon")) return 129;
    if (strstr(name, "+3")) return 300;
    if (strstr(name, "+2A") || strstr(name, "+2B")) return 210;
    if (strstr(name, "+2")) return 200;
    if (strstr(name, "USR0") || strstr(name, "48K/128K")) return 128;
    if (strstr(name, "128")) return 128;
    if (strstr(name, "48")) return 48;
    if (strstr(name, "16")) return 16;
    return 0;
}
