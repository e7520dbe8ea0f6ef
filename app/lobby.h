// The chat lobby's state: the IRC client, the user count and the chat lines
// that the panel (app/lobby_panel.h) shows. The lobby learns what the server
// says through the client's log hook: lobby_on_irc parses every received
// line the client logs.
//
// A stored chat line is the colour byte, the sender's name, a space, the
// byte 0x07 (white) and the message. Names and messages come from the
// network: bytes below 32 are removed before they are stored, so only the
// colour codes "~1" to "~6" of a message give font_print control bytes.
#pragma once
#include <stdint.h>

#include "app/irc.h"

enum { LOBBY_LINES = 32, LOBBY_NAME_MAX = 31 };

#define LOBBY_CHANNEL "#vorlunex112"
#define LOBBY_INFO "Vorlunexv1.16"

extern irc_client lobby_client;
extern char *lobby_lines[LOBBY_LINES];   // owned texts, filled from the front
extern int lobby_users;                  // users in the channel, as the server tells
// The height of the window the panel draws into (the line capacity follows it).
extern int lobby_window_height;

// The log hook: formats like printf (into 64 KB) and parses a received line
// (a text that begins with ':'); the length of the formatted text.
int lobby_on_irc(const char *format, ...);
// Stores a chat line from name and text (both cleaned as above); drops the
// oldest lines when the visible capacity is full; stores nothing at
// capacity 0.
void lobby_add_message(const char *name, const char *text);
// Frees slot 0 and moves the other lines up one slot.
void lobby_drop_oldest(void);
// ((window height - 192) / 20) - 1.5 truncated, within 0..32.
int lobby_line_capacity(void);
// 1 + (FNV-1a of the name) mod 6; 6 for an empty name.
int lobby_name_colour(const char *name);

// The first panel pass: the hook installed, a new nick, the user name from
// USER (else LOGNAME), the channel, and the connection to ZX_LOBBYSERVER.
// 0 when connected, -1 when not.
int lobby_start(void);
// The chat box's answer: a non-empty text is stored under the user name
// and sent to the channel; a text beginning with '/' is also sent as the
// command its first word names.
void lobby_chat(const char *text);
// Back to the state before the first pass (tests): lines freed, count 0,
// connection closed, the default log hook.
void lobby_reset(void);
