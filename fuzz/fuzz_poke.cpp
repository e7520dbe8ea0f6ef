// Poke files: pok_load on the input, the cheat menu it opened drawn, the
// writes of every trainer row applied, and pok_apply on the input as a list.
#include "fuzz_common.h"
#include "host/bitmap.h"
#include "host/menu.h"
#include "media/poke.h"

static Tigr *fuzz_layer;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 128);
    fuzz_layer = tigrBitmap(320, 240);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (pok_load((const char *)data, size)) {
        for (int i = 0; i < menu_count; i++)
            if (menu_items[i].command == POK_COMMAND && menu_items[i].argument) pok_apply(menu_items[i].argument);
        menu_run(fuzz_layer, 0);
    }
    menu_clear(NULL);
    char *text = (char *)malloc(size + 1);
    if (!text) return 0;
    memcpy(text, data, size);
    text[size] = 0;
    pok_apply(text);
    free(text);
    return 0;
}
