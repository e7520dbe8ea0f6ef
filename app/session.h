// The session carried from one run to the next: "Vorlunex.sav" and the tape
// position stored after the last media in ZX_MEDIA ("path@N").
#pragma once

// Imports the state file when it exists; the model, 0 when missing or refused.
int app_session_import(const char *path);
// Exports the machine to the file (temporary file and rename); the model, 0
// on failure.
int app_session_export(const char *path);

// Cuts media at its last '@' and returns the decimal number after it (0
// when there is no '@'); NULL gives 0.
long long app_media_position(char *media);
