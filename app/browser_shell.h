// Connects the game browser, the thumbnails' palette, the zoom viewer and
// the deck's entry column to the shell: the main loop's browser plug point,
// the input layer's browser flag, the composer's zoom plug points, the
// deck's column and the local library's counts for the deck and the about
// box.
#pragma once

// Fills the plug points and the browser's window and input hooks; start-up
// calls it once.
void browser_shell_install(void);
