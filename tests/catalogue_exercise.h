// Runs everything that reads catalogue text and downloads over one input,
// for the sanitizer corpora and the fuzz targets: the text loaded as the
// catalogue, every record parsed and asked for every kind of file, looked up
// by its id and title, listed as a media menu; a download unwrapped and
// checked as the cache would.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_files.h"
#include "catalogue/zxdb_index.h"
#include "catalogue/zxdb_list.h"
#include "host/menu.h"
#include "host/text.h"

static volatile size_t catalogue_sink;

static inline void catalogue_touch(const char *text)
{
    if (text) catalogue_sink = catalogue_sink + strlen(text);
}

static inline void catalogue_exercise_entry(const zxdb_entry *e)
{
    static const char *const kinds[] = {"play", "Running screen", "screen", "inlay side", "inlay back", "inlay",
                                        "bugfix", "tape", "snap", "disk", "rom", "mp3", "scanned", "instr",
                                        "overlay", "ay", "png|map", "map", "comic", "rzx", "pok", "|8|", "x",
                                        "63", "64", "99999999999999999999"};
    for (const char *k : kinds) catalogue_touch(zxdb_media_path(e, k));
    for (int i = 0; i < ZXDB_FILES && e->file[i]; i++) {
        const char *path = zxdb_media_path(e, tmp_format("%d", i));
        catalogue_touch(path);
        catalogue_touch(zxdb_cache_path(e, path));
        catalogue_touch(zxdb_address(path));
    }
    catalogue_sink = catalogue_sink + (size_t)zxdb_entry_model(e);
    for (int i = 0; i < ZXDB_FIELDS; i++) catalogue_touch(e->field[i]);
    for (int i = 0; i < ZXDB_AUTHORS; i++) catalogue_touch(e->author[i]);
    catalogue_touch(zxdb_cache_title(e->field[ZXDB_F_TITLE]));
}

// The input as catalogue text: loaded, every record parsed and used, looked
// up by its keys and listed; at most `limit` records are looked up and listed.
static inline void catalogue_exercise_text(const uint8_t *data, size_t size, int limit)
{
    zxdb_reset();
    char *text = (char *)malloc(size + 1);
    if (!text) return;
    memcpy(text, data, size);
    if (!zxdb_load_text(text, size)) return;
    int count = 0;
    const char ***all = zxdb_find_all(&zxdb_index_main, "*", &count);
    for (int i = 0; i < count; i++) {
        zxdb_entry e;
        zxdb_entry_from_slot(&e, all[i]);
        catalogue_exercise_entry(&e);
        if (i < limit && !zxdb_entry_empty(&e)) {
            zxdb_entry found;
            zxdb_lookup(&found, tmp_format("#%s", e.field[ZXDB_F_ID]), 0);
            zxdb_entry_free(&found);
            if (e.field[ZXDB_F_TITLE]) {
                zxdb_lookup(&found, tmp_format("%s.tap", e.field[ZXDB_F_TITLE]), 0);
                zxdb_entry_free(&found);
            }
            zxdb_list_menu(tmp_format("#%s", e.field[ZXDB_F_ID]));
            catalogue_touch(zxdb_media_path_ref(tmp_format("#%s#1", e.field[ZXDB_F_ID])));
        }
        zxdb_entry_free(&e);
    }
    free(all);
    menu_clear(NULL);
    zxdb_resolver_clear();
    zxdb_reset();
}

// The input as a download: unwrapped in place, and checked whole.
static inline void catalogue_exercise_download(const uint8_t *data, size_t size)
{
    catalogue_sink = catalogue_sink + (size_t)zxdb_check_download(data, size);
    catalogue_touch(zxdb_reason());
    uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
    if (!copy) return;
    memcpy(copy, data, size);
    size_t n = size;
    zxdb_unpack(&copy, &n);
    for (size_t i = 0; i < n; i++) catalogue_sink = catalogue_sink + copy[i];
    free(copy);
    catalogue_touch(zxdb_reason());
}
