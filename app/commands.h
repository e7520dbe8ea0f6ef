// The command dispatcher: at the end of every main-loop pass it takes the
// pending command word (host/command_slot.h) and runs it. Menus, the deck,
// the browser, function keys, gamepad bindings, the command line and dropped
// folders post the words; a later post in the same pass replaces an earlier
// one.
//
// Setting commands toggle or cycle their setting without an argument and set
// it from one (an empty argument reads 0). Commands whose modules are not in
// this version open a message menu saying so.
#pragma once

// A command word from a literal: CW("GAME") == 'GAME'.
template <int N> constexpr int CW(const char (&s)[N])
{
    unsigned w = 0;
    for (int i = 0; i < N - 1 && i < 4; i++) w = w << 8 | (unsigned char)s[i];
    return (int)w;
}

// Runs the pending command and empties the slot. QUIT clears app_running.
void app_dispatch(void);

// The decimal number of an argument: leading spaces and a sign allowed,
// reading stops at the first other character; 0 without digits or for NULL.
// Values beyond the int range are clamped.
int commands_number(const char *arg);
// The RF / CRT / PALP form: "^n" gives (old XOR 1) XOR n (so ^0 toggles and
// ^1 keeps); otherwise one leading non-digit (such as '=') is skipped and the
// number is the value.
int commands_flag_value(int old, const char *arg);

// The model code a MODE argument names: one of the names the usage text
// lists (16, 48, 128, +2, +2A, +3, Pentagon, in any letter case; +2A is 210,
// Pentagon 129) or a number, read as a model code (empty: 0). -1 for any
// other text or NULL.
int commands_model_code(const char *arg);

// 1 when the word names a command: one of the command table's rows or a word
// the dispatcher acts on.
int commands_known(int word);

// The message menu: the text (a menu row format, our own text only), a
// spacer and "OK".
void commands_message(const char *text);

// The message menu for any text (a file name, a reason): '%' is shown as
// written. With a caption, the caption in red heads the text.
void commands_notice(const char *caption, const char *text);

// Plugs the dispatcher, the command line and the input mapping into the main
// loop. Start-up calls it once.
void commands_install(void);
