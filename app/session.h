// The session carried from one run to the next: "Vorlunex.sav", and the last
// media with its tape position in ZX_MEDIA ("path@N" in the settings file).
#pragma once

// The session file's name (beside the program, or in the moved data folder).
#define APP_SESSION_FILE "Vorlunex.sav"

// Imports the state file when it exists; the model, 0 when missing or refused.
int app_session_import(const char *path);
// Start-up with ZX_RESUME on: reloads ZX_MEDIA (the settings reader cut its
// position into settings_media_position), imports the state file, puts a
// pulse tape back at the stored record when that record exists, and keeps
// ZX_SHADED as it was (the loader may change it).
void app_session_resume(const char *path);
// Shutdown: a non-empty ZX_MEDIA gets "@N" with the tape's playback index.
void app_session_store_media(void);

// Exports the machine to the file (temporary file and rename); the model, 0
// on failure.
int app_session_export(const char *path);
