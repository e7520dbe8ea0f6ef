// The chat lobby's panel (see lobby_panel.h).
#include "app/lobby_panel.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "app/commands.h"
#include "app/lobby.h"
#include "app/shell_hooks.h"
#include "host/alert.h"
#include "host/dialogs.h"
#include "host/font.h"
#include "host/input.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/timing.h"
#include "host/window.h"
#include "machine/display.h"

// Draws the chat lobby once per pass and turns clicks or Right Shift + Return into a chat line or
// a menu. The first pass connects, later passes keep polling, and the lines drawn are the ones
// lobby.cpp has stored in lobby_lines. Clicks are only noted while drawing and are acted on at the
// end.
static const char *const LOBBY_TIP = "- Click here or RSHIFT+ENTER to chat -";
static const uint32_t LOBBY_LABEL_INK = 0xFFE0FFFFu;   // pale yellow, as labels leave it

static int lobby_panel_started;
static int64_t lobby_panel_start_ns;

static void lobby_chat_box(void)
{
    const char *answer = input_box("Chat", "", "");
    if (answer && *answer) lobby_chat(answer);
}

static void lobby_players_menu(void)
{
    menu_clear("- Multiplayer -");
    menu_add_command(MENU_CLICKABLE, "Join \x06user1\x07's game\n", "Test A", CW("JOIN"), "16");
    menu_add_command(MENU_CLICKABLE, "Watch \x06user1\x07's game\n", "Test A", CW("JOIN"), "16");
    menu_add_spacer();
    menu_add_command(MENU_CLICKABLE, "Return to lobby\n", "Test A", CW("WIPE"), tmp_format("%d", ZX));
    menu_add_cancel();
}

void lobby_panel(Tigr *window)
{
    if (!window) return;
    // Set before the poll, because messages that arrive are stored up to a capacity taken from
    // this height, and at 0 none would be kept. A height of 480 gives 14 - 1.5, so 12 lines.
    lobby_window_height = window->h;
    if (!lobby_panel_started) {
        lobby_panel_started = 1;
        lobby_panel_start_ns = time_ns();
        lobby_start();
    }
    if (!irc_poll(&lobby_client)) {
        alert("Warning", "Cannot connect to multiplayer lobby server.\nPublic releases have no multiplayer support yet.");
        ZX_LOBBY = 0;
        return;
    }
    // Comes after the poll, so the connection is still served behind the browser.
    if (browser_open) return;

    int chat = key_down(window, KEY_RSHIFT) && key_pressed(window, KEY_RETURN);
    int players = 0;
    ui_state saved;
    ui_save(&saved);
    ui_at(window, (window->w - 16) / 2 - 8, 4);
    ui.ink = tigr_from_u32(LOBBY_LABEL_INK);
    ui.alpha = 255;

    // The icon turns round once a second or so: mirrored while the sine of
    // the seconds is above 0, else one pixel to the right.
    double seconds = (double)(time_ns() - lobby_panel_start_ns) / 1e9;
    if (sin(seconds) > 0) font_mirror = 1;
    else ui.x += 1;
    if (ui_label(LOBBY_TIP, lobby_users <= 1 ? "\uF047" : "\uF043") && ui.click) chat = 1;
    if (ui_label(LOBBY_TIP, tmp_format("\f%d\n", lobby_users)) && ui.click) chat = 1;

    int y = ui.y;
    for (int i = 0; i < LOBBY_LINES; i++) {
        const char *line = lobby_lines[i];
        if (!line) continue;
        // colour byte and name, " \a", the text
        const char *split = strstr(line, " \a");
        // Stored names have no bytes below 32, so the first match is the separator. With a colour
        // byte and "bob" it is at 4, and split + 1 keeps the \a that turns the message white.
        if (!split) continue;
        ui_at(window, window->w / 6, y);
        if (ui_label(LOBBY_TIP, tmp_format("%.*s", (int)(split - line), line)) && ui.click) players = 1;
        ui.x += 8;
        if (ui_label(LOBBY_TIP, split + 1) && ui.click) chat = 1;
        y += 12;
    }
    ui_restore(&saved);

    // Done after the loop, since lobby_chat can free the oldest line and move the others.
    if (players) lobby_players_menu();
    if (chat) lobby_chat_box();
}

void lobby_install(void) { app_lobby_panel_hook = lobby_panel; }
