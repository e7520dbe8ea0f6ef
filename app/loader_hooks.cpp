// The shell's side of the media loader. See loader_hooks.h.
#include "app/loader_hooks.h"

#include <stdlib.h>
#include <string.h>

#include "app/palette.h"
#include "app/shell_hooks.h"
#include "host/file.h"
#include "host/settings_vars.h"
#include "machine/upd765.h"
#include "media/loader.h"

int loader_open_shader(const char *path)
{
    if (!shader_import(path)) return 0;
    char *copy = strdup(path);
    if (!copy) return 0;
    free(ZX_SHADER);
    if (shader_source) shader_upload(shader_source);
    ZX_SHADER = copy;
    ZX_SHADED = 1;
    return 1;
}

int loader_open_palette(const char *path)
{
    if (!palette_load(path)) return 0;
    ZX_PALETTE = PALETTE_EXTERNAL;
    palette_use(PALETTE_EXTERNAL, 0);
    return 1;
}

// The +3 drive counts as busy while a byte of its execution phase is under way.
static int loader_disk_active(void) { return ZX == 300 && (upd765_exec_countdown & 0x1FF) != 0; }

void loader_hooks_install(void)
{
    app_disk_active_hook = loader_disk_active;
    media_shader_open = loader_open_shader;
    media_palette_open = loader_open_palette;
}
