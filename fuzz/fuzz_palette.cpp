// Palettes and shader texts: palette_import on the input (its colours then
// put in use), and shader_import_text with no compile hook (the text checks
// alone), the accepted text uploaded through an empty build hook.
#include "app/palette.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    shader_compile_hook = NULL;
    shader_build_hook = NULL;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (palette_import(data, size)) palette_use(PALETTE_EXTERNAL, 1);
    if (shader_import_text((const char *)data, size)) {
        if (!shader_source) __builtin_trap();
        shader_upload(shader_source);
    }
    return 0;
}
