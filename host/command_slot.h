// The pending-command slot: the one command word (and its argument) that the
// menus, the deck, the browser, key bindings and the command line post, and
// that the dispatcher runs at the end of the frame. A later post in the same
// frame replaces an earlier one. The commands module owns the meaning of the
// words; the slot lives on this floor so the UI toolkit can post without it.
#pragma once

// Command word: one to four ASCII characters, the first in the most
// significant used byte ("GAME", "AY"); 0 means none.
extern int app_command;
// Argument of the pending command, NULL when there is none. Owned by the
// slot: command_post replaces it, command_clear frees it.
extern char *app_command_arg;

// Sets the pending command and a copy of the argument (NULL for none).
void command_post(int command, const char *argument);
// Empties the slot.
void command_clear(void);

// A command word from its text ("GAME" -> 'GAME'); at most four characters.
int command_word(const char *text);
