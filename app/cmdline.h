// The command line, taken once on the first main-loop pass (never in
// embedded-game mode): file arguments are loaded like dropped files (a
// folder is scanned into the local game list), and options become command
// words with values. "--help", "-h", "--version" and "-v" are taken before
// anything else at start-up: the usage text, made from the command table, is
// printed and written to "README.txt", and the program ends.
//
// An option is one or more dashes, a name and optionally "=" and a value.
// Its command word is the first one to four characters of the name,
// upper-cased; its value is that of the first option with the same name.
// There is one pending command, so only the last option runs. An option
// whose word names no command is named on standard error ("unknown option
// --bogus").
#pragma once
#include <stdio.h>

// The first pass's step: cmdline_take over the program's arguments, once.
void app_cmdline(void);
// The two stages over an argument vector ([0] the program's name; paths
// given absolute): files, then options.
void cmdline_take(int argc, char **argv);

// 1 when an argument is "-h", "--help", "-v" or "--version" (any letter case),
// alone or followed by '=' and anything.
int cmdline_wants_usage(int argc, char **argv);

// The usage text for a program name (heap, the caller frees it).
char *app_usage_text(const char *program);
// Prints the usage text to out (when not NULL) and writes it to "README.txt"
// beside the program (in the data folder when that moved). 1 when the file
// was written; otherwise standard error names the file and the reason.
int app_usage(FILE *out);

// The value of the first argument from 1 on that is an option named like
// name (compared without regard to case, up to the end or an '='): "" for a
// bare option, the text after '=' otherwise; NULL when there is none.
const char *cmdline_value(int argc, char **argv, const char *name);
