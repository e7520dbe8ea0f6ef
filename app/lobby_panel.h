// The chat lobby's panel at the top of the window: the users icon and
// count, the chat lines, the chat box (Right Shift + Return or a click) and
// the players menu (a click on a name). The composer calls it once per pass
// while ZX_LOBBY is on; the first pass connects.
#pragma once

#include "host/bitmap.h"

// One pass of the panel. Without a connection: the "Warning" alert and
// ZX_LOBBY off.
void lobby_panel(Tigr *window);

// Plugs the panel into the composer (app_lobby_panel_hook).
void lobby_install(void);
