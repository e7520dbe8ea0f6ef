// Session file and stored tape position.
#include "app/session.h"

#include <stdlib.h>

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
