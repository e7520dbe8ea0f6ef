// The catalogue's plug points. See zxdb_hooks.h.
#include "catalogue/zxdb_hooks.h"

#include <stdlib.h>

#include "app/shell_hooks.h"
#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_index.h"
#include "media/loader.h"

// Start-up's offers: the bytes are taken (and freed here: nothing reads
// them again) when they load or when a catalogue is loaded already.
static int zxdb_offer(char *data, size_t size)
{
    if (!zxdb_loaded() && !zxdb_load(data, size)) return 0;
    free(data);
    return 1;
}

static int zxdb_offer_builtin(void)
{
    return zxdb_builtin_data && zxdb_builtin_size && zxdb_load(zxdb_builtin_data, zxdb_builtin_size);
}

static zxdb_entry *zxdb_loader_lookup(const char *path)
{
    zxdb_entry found;
    zxdb_lookup(&found, path, 0);
    if (zxdb_entry_empty(&found)) return NULL;
    zxdb_entry *kept = (zxdb_entry *)malloc(sizeof *kept);
    if (!kept) {
        zxdb_entry_free(&found);
        return NULL;
    }
    *kept = found;
    return kept;
}

static void zxdb_loader_free(zxdb_entry *entry)
{
    zxdb_entry_free(entry);
    free(entry);
}

void zxdb_install_hooks(void)
{
    app_catalogue_load_hook = zxdb_offer;
    app_catalogue_builtin_hook = zxdb_offer_builtin;
    media_catalogue_lookup = zxdb_loader_lookup;
    media_catalogue_model = zxdb_entry_model;
    media_catalogue_fetch = zxdb_fetch_ref;
    media_catalogue_free = zxdb_loader_free;
}
