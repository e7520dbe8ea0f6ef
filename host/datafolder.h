// Where the program keeps what it writes, and the lock that lets one copy
// at a time own it.
//
// Normally everything sits in the work folder (the program's own folder):
// the session "Vorlunex.sav" and the usage text "README.txt" beside the
// program, the settings file, user ROM files and the shader and palette
// copies in its data folder ".Vorlunex". When the program's folder cannot be
// written, the data folder is $XDG_CONFIG_HOME/vorlunex (~/.config/vorlunex
// when that variable is unset or not an absolute path) and the session and
// the usage text go there too. The work folder stays the program's folder
// either way (the catalogue file, relative media paths).
//
// The lock is an advisory lock (flock) on "Vorlunex.lock" in the data folder,
// held until the process ends. A second copy started on the same folder does
// not get it and must not write the session or the settings.
#pragma once

// Decides the data folder once the work folder is set (start-up). Without a
// call the data folder is ".Vorlunex" in the current folder.
void data_folder_choose(void);
// Sets the data folder to a given folder (NULL: back to ".Vorlunex" in the
// current folder), for tests and tools.
void data_folder_set(const char *folder);
// 1 when the data folder moved out of the program's folder.
int data_folder_moved(void);

// The data folder: ".Vorlunex" or the absolute path of the moved one.
const char *data_folder(void);
// Creates the data folder (and, for a moved one, its parents); 1 when it is
// a folder afterwards.
int data_folder_make(void);
// A file of the data folder ("Vorlunex.ini" -> ".Vorlunex/Vorlunex.ini"), in
// a ring string (host/text.h tmp_format).
const char *data_path(const char *name);
// A file that sits beside the program ("Vorlunex.sav", "README.txt"), or in
// the moved data folder; a ring string.
const char *data_work_path(const char *name);

// Takes the lock on the data folder (creating the folder when needed). 1 when
// this copy holds it, or when no lock file can be made there (nothing could
// be saved there either); 0 when another process holds it.
int data_folder_lock(void);
// Lets the lock go (tests; the end of the process does it too).
void data_folder_unlock(void);

// The line a second copy prints, exactly.
#define DATA_FOLDER_BUSY_TEXT \
    "Another copy of Vorlunex is using this folder; this one will not save its session or settings."
