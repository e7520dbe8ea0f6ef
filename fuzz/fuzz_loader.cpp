// The media loader's whole dispatch. The input's first byte picks a file
// name (its extension steers the loader) and a way in and flash loading on or off: media_insert on the
// bytes in memory (with and without reset), or the bytes written as a file
// and read by media_load_file and media_insert, or opened by media_open
// (which also switches the model). The rest of the input is the file. Now
// and then the machine runs a frame on what was loaded.
#include "app/loader_hooks.h"
#include "fuzz_common.h"

static const char *const fuzz_names[16] = {
    "game.tap", "game.tzx", "game.pzx", "game.csw", "game.z80", "game.sna", "game.szx", "game.scr",
    "disk.trd", "disk.scl", "game.tap.gz", "game.zip", "game.rar", "cheat.pok", "look.pal", "Game 128.bin",
};

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 48);
    loader_hooks_install();
    return 0;
}

static unsigned fuzz_runs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const char *name = fuzz_names[data[0] & 15];
    int way = data[0] >> 4 & 3;
    ZX_FLASHLOAD = data[0] >> 6 & 1;
    data++, size--;
    if (way < 2) {
        // The loader refuses before loading what media_can_load refuses, and
        // what it passes the reader takes: a refusal comes before anything
        // changes.
        int can = media_can_load(name, data, size);
        if ((media_insert(name, data, size, way == 0) != 0) != (can != 0)) __builtin_trap();
    } else {
        FILE *f = fopen(name, "wb");
        if (!f) return 0;
        int ok = fwrite(data, 1, size, f) == size;
        if (fclose(f) != 0 || !ok) return 0;
        if (way == 2) {
            media_load_file(name);
            if (media_store.name) {
                if (media_store.data[media_store.size] != 0) __builtin_trap();
                media_insert(media_store.name, media_store.data, media_store.size, 1);
            }
        } else {
            media_open(name, 0);
        }
    }
    if (++fuzz_runs % 8 == 0) machine_frame(-1, 1);
    return 0;
}
