// Favourites and local sidecars. See fav.h.
#include "catalogue/fav.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "catalogue/zxdb_index.h"
#include "host/datafolder.h"
#include "host/file.h"

// Keeps the catalogue favourites in one table in memory and leaves local sidecars to the db_
// functions. fav_get, fav_set and fav_save load the table themselves, so no start-up call is
// needed; once allocated, it stays until fav_reset drops it. A changed word is saved at once.
uint16_t *fav_table;

void fav_load(void)
{
    if (fav_table) return;
    fav_table = (uint16_t *)calloc(FAV_IDS, sizeof *fav_table);
    if (!fav_table) return;
    // Never more than the table: a longer file is read only that far.
    FILE *f = fopen(data_path(FAV_NAME), "rb");
    if (!f) return;
    static uint8_t bytes[FAV_FILE_BYTES];
    size_t n = fread(bytes, 1, sizeof bytes, f);
    fclose(f);
    // The low byte comes first: 0x31 0x00 gives 0x0031, bookmarked and good. An odd last byte is
    // ignored.
    for (size_t i = 0; i + 1 < n; i += 2) fav_table[i / 2] = (uint16_t)(bytes[i] | bytes[i + 1] << 8);
}

static int fav_id_ok(int id) { return id >= 1 && id <= ZXDB_ID_MAX; }

int fav_get(int id)
{
    if (!fav_id_ok(id)) return 0;
    fav_load();
    return fav_table ? fav_table[id] : 0;
}

int fav_set(int id, int word)
{
    word &= 0xFFFF;
    if (!fav_id_ok(id)) return word;
    fav_load();
    // An unchanged word stops here, which spares a rewrite of the whole file.
    if (!fav_table || fav_table[id] == word) return word;
    fav_table[id] = (uint16_t)word;
    fav_save();
    return word;
}

int fav_save(void)
{
    fav_load();
    if (!fav_table) return 0;
    static uint8_t bytes[FAV_FILE_BYTES];
    for (int i = 0; i < FAV_IDS; i++) {
        bytes[2 * i] = (uint8_t)fav_table[i];
        bytes[2 * i + 1] = (uint8_t)(fav_table[i] >> 8);
    }
    // A bookmark set before anything else made the data folder is kept too.
    data_folder_make();
    return file_write(data_path(FAV_NAME), bytes, sizeof bytes);
}

void fav_reset(void)
{
    free(fav_table);
    fav_table = NULL;
}

int fav_state_next(int state)
{
    // The mask keeps larger values inside the table: state 5 counts as 1 and gives 0.
    static const int next[4] = {3, 0, 1, 2};
    return next[state & 3];
}

int sidecar_read(const char *game_path) { return game_path ? db_read_int(game_path) : 0; }

int sidecar_write(const char *game_path, int value) { return game_path ? db_write_int(game_path, value) : 0; }
