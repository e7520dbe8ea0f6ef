// The favourites file and the local sidecars: the input as
// ".Vorlunex/Vorlunex.fav" read into the table (every word looked at, one
// written back), and as a sidecar read for a game file and for the totals.
#include <sys/stat.h>

#include "catalogue/fav.h"
#include "fuzz_common.h"
#include "host/file.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    mkdir(".Vorlunex", 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(FAV_PATH, "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    fav_reset();
    size_t sum = 0;
    for (int id = -1; id <= FAV_IDS; id++) sum += (size_t)fav_get(id);
    fav_set(1 + (int)(size % 65535), (int)sum);
    fuzz_use(sum);

    f = fopen("game.tap.db", "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    fuzz_use((size_t)sidecar_read("game.tap") + (size_t)db_read_path("game.tap.db"));
    return 0;
}
