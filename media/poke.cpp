// Poke files and the POKE command's writes.
#include "media/poke.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/log.h"
#include "host/menu.h"
#include "host/text.h"
#include "machine/machine.h"

const char *(*pok_input_box)(const char *title, const char *prompt, const char *text) = NULL;

// A growing text buffer.
typedef struct pok_text {
    char *text;
    size_t length, capacity;
} pok_text;

static int pok_text_add(pok_text *t, const char *s, size_t n)
{
    if (t->length + n + 1 > t->capacity) {
        size_t want = t->capacity ? t->capacity : 256;
        while (want < t->length + n + 1) want *= 2;
        char *grown = (char *)realloc(t->text, want);
        if (!grown) return 0;
        t->text = grown;
        t->capacity = want;
    }
    memcpy(t->text + t->length, s, n);
    t->length += n;
    t->text[t->length] = 0;
    return 1;
}

static void pok_text_clear(pok_text *t)
{
    t->length = 0;
    if (t->text) t->text[0] = 0;
}

// A decimal number with optional blanks and sign before it; the value is held
// at INT_MAX / INT_MIN when it does not fit. 0 when there are no digits.
static int pok_number(const char **cursor, const char *end, long *out)
{
    const char *p = *cursor;
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    int negative = 0;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') return 0;
    long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++)
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
    if (v > INT_MAX) v = (long)INT_MAX + 1;
    *out = negative ? -v : v;
    if (*out > INT_MAX) *out = INT_MAX;
    if (*out < INT_MIN) *out = INT_MIN;
    *cursor = p;
    return 1;
}

// Adds the trainer's row when it has a name (only checking: nothing).
static int pok_add_trainer(const pok_text *name, const pok_text *list, int build)
{
    if (!name->length || !build) return 1;
    // Keep room for the spacer and Cancel rows.
    if (menu_count > MENU_CAPACITY - 3) {
        log_puts(".pok: too many trainers for the menu");
        return 1;
    }
    return menu_add_command(MENU_CLICKABLE, tmp_format("%s\n", menu_escape(name->text)), NULL, POK_COMMAND,
                            list->text ? list->text : "") == 0;
}

// Reads the file; with build set, into the cheat menu, else only checking it.
static int pok_read(const char *text, size_t size, int build)
{
    if (!text || size == 0 || text[0] != 'N') return 0;
    size_t n = strnlen(text, size);
    const char *p = text, *end = text + n;
    pok_text name = {NULL, 0, 0}, list = {NULL, 0, 0};
    int ok = 0;
    if (build) menu_clear("-Select Cheat-");
    for (;;) {
        if (p >= end) break;   // the text ended before the Y line
        char kind = *p;
        if (kind != 'N' && kind != 'M' && kind != 'Z' && kind != 'Y') break;
        const char *line = p;
        while (p < end && *p != '\r' && *p != '\n') p++;
        const char *line_end = p;
        while (p < end && (*p == '\r' || *p == '\n')) p++;
        if (kind == 'N' || kind == 'Y') {
            if (!pok_add_trainer(&name, &list, build)) break;
            if (kind == 'Y') {
                ok = !build || (menu_add_spacer() == 0 && menu_add_cancel() == 0);
                break;
            }
            pok_text_clear(&name);
            pok_text_clear(&list);
            if (!pok_text_add(&name, line + 1, (size_t)(line_end - line - 1))) break;
            if (!pok_text_add(&list, "", 0)) break;
            continue;
        }
        long v[4];
        const char *q = line + 1;
        int count = 0;
        while (count < 4 && pok_number(&q, line_end, &v[count])) count++;
        if (count < 4 || v[1] < 0 || v[1] > 0xFFFF) break;
        if (v[2] == 256) pok_text_clear(&name);
        char entry[64];
        int length = snprintf(entry, sizeof entry, ":%ld,%ld,%ld,%ld", v[0], v[1], v[2], v[3]);
        if (!pok_text_add(&list, entry, (size_t)length)) break;
    }
    free(name.text);
    free(list.text);
    if (!ok) {
        log_puts(".pok error");
        if (build) menu_clear(NULL);
    }
    return ok;
}

int pok_load(const char *text, size_t size) { return pok_read(text, size, 1); }

int pok_check(const char *text, size_t size) { return pok_read(text, size, 0); }

void pok_apply(const char *list)
{
    if (!list) return;
    const char *p = list, *end = list + strlen(list);
    while (p < end) {
        while (p < end && (*p < '0' || *p > '9')) p++;
        long v[4];
        int count = 0;
        while (count < 4 && pok_number(&p, end, &v[count])) {
            count++;
            if (count < 4) {
                if (p >= end || *p != ',') break;
                p++;
            }
        }
        if (count == 4 && v[1] >= 0 && v[1] <= 0xFFFF) {
            long bank = v[0], address = v[1], value = v[2];
            if (value == 256) {
                const char *previous = tmp_format("%ld", v[3]);
                const char *answer = pok_input_box ? pok_input_box("Enter value", "", previous) : previous;
                value = answer ? strtol(answer, NULL, 10) : v[3];
            }
            uint8_t byte = (uint8_t)value;
            if (bank & 8)
                machine_write_page[address >> 14][address & 0x3FFF] = byte;
            else
                machine_ram[(size_t)(bank & 7) * MACHINE_BANK + (size_t)(address & 0x3FFF)] = byte;
        }
        while (p < end && *p != ':') p++;
    }
}
