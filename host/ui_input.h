// Connects the UI toolkit (font, labels, menus) to the window and input
// layer: fills ui_host with the pointer, Escape, pad and cursor of app_window.
#pragma once

// Called once at start-up, after the window exists.
void ui_input_install(void);
