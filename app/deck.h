// The overlay deck: two translucent side panels that slide in over the
// picture when the pointer nears the left or right edge of the window. The
// left panel holds the game browser button (or the games-folder scan) and
// the column of the loaded catalogue entry; the right panel the machine
// buttons and the strip of saved states (deck_buttons.h, deck_strip.h);
// along the bottom run the tape counter and the tape bar. deck_update draws
// and runs it into ui_layer once per pass, reading the pointer and buttons
// only through ui (which the composer empties of buttons under an open menu).
//
// Buttons are labels (ui_label): a button acts when it is under the pointer
// and ui.click is set; a right click is a click while the right button was
// held in the previous frame.
#pragma once

// One pass of the deck; ui_compose calls it.
void deck_update(void);
// How far the panels have slid in (0 out .. 1 in).
float deck_level_now(void);

// Opens the about box as a menu: name and version, the home address (a
// click opens it), the share of the local library that plays, OK.
void ui_about(void);
