// Session file and stored tape position.
#include "app/session.h"

#include <stdlib.h>
#include <string.h>

#include "host/file.h"
#include "machine/state.h"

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

long long app_media_position(char *media)
{
    if (!media) return 0;
    char *at = strrchr(media, '@');
    if (!at) return 0;
    *at = 0;
    return strtoll(at + 1, NULL, 10);
}
