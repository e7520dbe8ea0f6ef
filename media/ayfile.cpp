// AY music files. See ayfile.h.
#include "media/ayfile.h"

#include <stdlib.h>
#include <string.h>

#include "host/alert.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/machine.h"
#include "machine/z80.h"
#include "media/tape.h"

ayfile_record ayfile;

static void ayfile_drop(void)
{
    free(ayfile.data);
    free(ayfile.song);
    memset(&ayfile, 0, sizeof ayfile);
}

static uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }

// The target of the pointer at offset at (2 bytes there): 1 and *target when
// the pointer and n bytes from its target lie inside the file.
static int ay_pointer(const uint8_t *data, size_t size, size_t at, size_t n, size_t *target)
{
    if (at > size || size - at < 2) return 0;
    long t = (long)at + (int16_t)be16(data + at);
    if (t < 0 || (size_t)t >= size || size - (size_t)t < (n ? n : 1)) return 0;
    *target = (size_t)t;
    return 1;
}

// Checks the file and indexes it into *out, with the song table in a new
// heap block (out->data stays NULL); 1 when it is a sound AY file.
static int ayfile_parse(const uint8_t *data, size_t size, ayfile_record *out)
{
    memset(out, 0, sizeof *out);
    if (!data || size < 20 || memcmp(data, "ZXAYEMUL", 8)) return 0;
    size_t author, misc, table;
    int songs = data[16] + 1;
    if (!ay_pointer(data, size, 12, 0, &author) || !ay_pointer(data, size, 14, 0, &misc) ||
        !ay_pointer(data, size, 18, (size_t)songs * 4, &table))
        return 0;
    ayfile_song *song = (ayfile_song *)calloc((size_t)songs, sizeof *song);
    if (!song) return 0;
    for (int i = 0; i < songs; i++) {
        ayfile_song *s = &song[i];
        size_t entry = table + 4 * (size_t)i;
        if (!ay_pointer(data, size, entry, 0, &s->name) || !ay_pointer(data, size, entry + 2, 14, &s->data) ||
            !ay_pointer(data, size, s->data + 10, 6, &s->points) || !ay_pointer(data, size, s->data + 12, 0, &s->blocks)) {
            free(song);
            return 0;
        }
        s->length = be16(data + s->data + 4);
        s->fade = be16(data + s->data + 6);
    }
    out->size = size;
    out->file_version = data[8];
    out->player_version = data[9];
    out->author = author;
    out->misc = misc;
    out->songs = songs;
    out->first = data[17];
    out->song = song;
    return 1;
}

static const char ayfile_no_128k[] = "AY music plays on the 128K, whose ROM image this build does not hold.";

int ayfile_check(const uint8_t *data, size_t size, const char **why)
{
    if (why) *why = NULL;
    ayfile_record r;
    int ok = ayfile_parse(data, size, &r);
    free(r.song);
    if (ok && !machine_model_available(128)) {
        if (why) *why = ayfile_no_128k;
        return 0;
    }
    return ok;
}

int ayfile_index(const uint8_t *data, size_t size)
{
    ayfile_drop();
    ayfile_record r;
    if (!ayfile_parse(data, size, &r)) return 0;
    // Our own copy: callers may free theirs once the song has started.
    r.data = (uint8_t *)malloc(size + 1);
    if (!r.data) {
        free(r.song);
        return 0;
    }
    memcpy(r.data, data, size);
    r.data[size] = 0;
    ayfile = r;
    return 1;
}

const char *ayfile_text(size_t offset)
{
    if (!ayfile.data || offset >= ayfile.size) return "";
    return (const char *)ayfile.data + offset;
}

int ayfile_load(const uint8_t *data, size_t size)
{
    if (!ayfile_index(data, size)) return 0;
    if (!ayfile_start_song(ayfile.first)) {
        ayfile_drop();
        return 0;
    }
    return 1;
}

int ayfile_start_song(int index)
{
    if (!ayfile.data || ayfile.songs <= 0) return 0;
    if (!machine_model_available(128)) {
        alert("Warning", ayfile_no_128k);
        return 0;
    }
    const ayfile_song *s = &ayfile.song[(index % ayfile.songs + ayfile.songs) % ayfile.songs];
    const uint8_t *d = ayfile.data;
    size_t size = ayfile.size;
    ZX = 128;
    machine_pentagon = 0;
    machine_configure(1);
    tape_stop();
    machine_set_border(0);

    // The player's ROM page and empty RAM.
    uint8_t *rom = machine_read_page[0];
    memset(rom, 0xC9, 0x100);
    memset(rom + 0x100, 0xFF, 0x3F00);
    rom[0x38] = 0xFB;
    for (int slot = 1; slot < 4; slot++) memset(machine_read_page[slot], 0, MACHINE_BANK);

    uint16_t stack = be16(d + s->points), init = be16(d + s->points + 2), interrupt = be16(d + s->points + 4);
    // Block-list entries: address, length, offset pointer; an address of 0
    // ends the list, and so does the end of the file.
    size_t entries = 0;
    for (size_t e = s->blocks; e <= size && size - e >= 6 && be16(d + e); e += 6) entries++;
    if (!init && entries) init = be16(d + s->blocks);

    static const uint8_t with_interrupt[] = {0xED, 0x56, 0xFB, 0x76, 0xCD, 0, 0, 0x18, 0xF7};
    static const uint8_t without[] = {0xED, 0x5E, 0xFB, 0x76, 0x18, 0xFA};
    rom[0] = 0xF3;
    rom[1] = 0xCD;
    rom[2] = (uint8_t)init;
    rom[3] = (uint8_t)(init >> 8);
    if (interrupt) {
        memcpy(rom + 4, with_interrupt, sizeof with_interrupt);
        rom[9] = (uint8_t)interrupt;
        rom[10] = (uint8_t)(interrupt >> 8);
    } else {
        memcpy(rom + 4, without, sizeof without);
    }

    // The blocks, cut to the file and to the top of memory; one whose bytes
    // do not start inside the file is passed over.
    for (size_t k = 0; k < entries; k++) {
        size_t e = s->blocks + 6 * k, from;
        uint16_t address = be16(d + e);
        size_t length = be16(d + e + 2);
        if (!ay_pointer(d, size, e + 4, 0, &from)) continue;
        if (length > size - from) length = size - from;
        if (length > 0x10000u - address) length = 0x10000u - address;
        for (size_t i = 0; i < length; i++) {
            uint16_t a = (uint16_t)(address + i);
            machine_read_page[a >> 14][a & 0x3FFF] = d[from + i];
        }
    }

    z80_state *c = &machine_cpu;
    uint16_t r = be16(d + s->data + 8);
    c->af = c->bc = c->de = c->hl = c->ix = c->iy = r;
    c->af2 = c->bc2 = c->de2 = c->hl2 = r;
    c->wz = 0;
    c->ir &= 0x00FF;
    c->sp = stack;
    z80_jump(c, 0);
    log_printf("AY song %d of %d started: init %04X interrupt %04X stack %04X\n", index, ayfile.songs, init, interrupt,
               stack);
    return 1;
}
