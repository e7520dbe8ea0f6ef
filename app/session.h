// The session carried from one run to the next: "Vorlunex.sav".
#pragma once

// Imports the state file when it exists; the model, 0 when missing or refused.
int app_session_import(const char *path);
// Exports the machine to the file (temporary file and rename); the model, 0
// on failure.
int app_session_export(const char *path);
