// The settings file: settings_parse on the input, then the text that
// settings_format makes of the result must parse whole and give the same
// values back. Now and then the machine is configured and runs a frame on
// the settings read, and the palette chosen is put in use.
#include "app/palette.h"
#include "app/settings.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 48);
    return 0;
}

static unsigned fuzz_runs;
static int fuzz_values[SETTINGS_INT_KEYS];

// The string as the file keeps it: up to its first line break.
static int fuzz_same_line(const char *kept, const char *read_back)
{
    size_t n = kept ? strcspn(kept, "\r\n") : 0;
    if (!n) return read_back == NULL;
    return read_back && strlen(read_back) == n && !memcmp(kept, read_back, n);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    settings_defaults();
    machine_pentagon = 0;
    settings_parse((const char *)data, size);
    ZX |= machine_pentagon;  // as shutdown stores the model
    const settings_int_key *ints = settings_int_keys();
    for (int i = 0; i < SETTINGS_INT_KEYS; i++) fuzz_values[i] = *ints[i].value;
    char *kept[3] = {ZX_FOLDER ? strdup(ZX_FOLDER) : NULL, ZX_TITLE ? strdup(ZX_TITLE) : NULL,
                     ZX_SHADER ? strdup(ZX_SHADER) : NULL};

    size_t n = 0;
    char *text = settings_format(&n);
    if (!text) __builtin_trap();
    if (!settings_parse(text, n)) __builtin_trap();
    ZX |= machine_pentagon;
    for (int i = 0; i < SETTINGS_INT_KEYS; i++)
        if (*ints[i].value != fuzz_values[i]) __builtin_trap();
    if (!fuzz_same_line(kept[0], ZX_FOLDER) || !fuzz_same_line(kept[1], ZX_TITLE) ||
        !fuzz_same_line(kept[2], ZX_SHADER))
        __builtin_trap();
    free(text);
    for (char *k : kept) free(k);

    if (++fuzz_runs % 8 == 0) {
        ZX &= ~1;
        machine_configure(0);
        palette_use(ZX_PALETTE, 1);
        machine_frame(-1, 1);
    }
    return 0;
}
