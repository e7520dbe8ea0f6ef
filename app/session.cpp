// Session file and stored tape position.
#include "app/session.h"

#include <stdlib.h>

#include "app/frame.h"
#include "app/settings.h"
#include "host/file.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "media/loader.h"
#include "media/tape.h"
#include "machine/state.h"

// Carries the emulated machine and its tape position from one run to the next: app_session_resume
// opens the last media, lays the saved state over it and then winds the tape to the position that
// settings_parse cut from ZX_MEDIA.
int app_session_import(const char *path)
{
    size_t size = 0;
    uint8_t *data = (uint8_t *)file_read(path, &size);
    if (!data) return 0;
    int model = import_state_data(data, size, 1);
    free(data);
    return model;
}

int app_session_export(const char *path) { return export_state_file(path); }

void app_session_resume(const char *path)
{
    int shaded = ZX_SHADED;
    long long position = settings_media_position;
    // The hint is the whole model code, so a Pentagon stays a Pentagon.
    if (ZX_MEDIA && *ZX_MEDIA) media_open(ZX_MEDIA, machine_model_code());
    // A refused or missing state file only skips the log line; the tape and ZX_SHADED are still
    // put back.
    if (app_session_import(path))
        log_printf("resumed %s: model %d, state hash %016llx\n", path, machine_model_code(),
                   (unsigned long long)machine_state_hash());
    app_tape_restore(position);
    ZX_SHADED = shaded;
}

void app_session_store_media(void)
{
    if (!ZX_MEDIA || !*ZX_MEDIA) return;
    // With index 12, "game.tap" becomes "game.tap@12"; settings_save must run afterwards to write
    // it.
    settings_set_string(&ZX_MEDIA, tmp_format("%s@%llu", ZX_MEDIA, (unsigned long long)tape_deck.index));
}
