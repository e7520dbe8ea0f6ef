// The command line, taken once on the first main-loop pass (never in
// embedded-game mode): file arguments are loaded like dropped files (a
// folder is scanned into the local game list), and options become command
// words with values. "--help", "-h", "--version" and "-v" write the usage
// text, made from the command table, to "README.txt" and show it.
//
// An option is one or more dashes, a name and optionally "=" and a value.
// Its command word is the first one to four characters of the name,
// upper-cased; its value is that of the first option with the same name.
// There is one pending command, so only the last option runs.
#pragma once

// The first pass's step: cmdline_take over the program's arguments, once.
void app_cmdline(void);
// The three stages over an argument vector ([0] the program's name; paths
// given absolute): usage, files, options.
void cmdline_take(int argc, char **argv);

// The usage text for a program name (heap, the caller frees it).
char *app_usage_text(const char *program);
// Writes the usage text to "README.txt" in the current folder, reads it
// back, logs it and shows it in a "Warning" box. Nothing is shown when the
// file cannot be written.
void app_usage(void);

// The value of the first argument from 1 on that is an option named like
// name (compared without regard to case, up to the end or an '='): "" for a
// bare option, the text after '=' otherwise; NULL when there is none.
const char *cmdline_value(int argc, char **argv, const char *name);
