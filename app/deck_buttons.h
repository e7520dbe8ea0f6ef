// The right panel of the overlay deck: the machine buttons, their option
// menus, the shadow values that turn settled menu choices into commands, and
// the reset button's disturbance. A step of deck_update, every frame.
#pragma once

// level: how far the panels have slid in (0..1, not clamped).
void deck_buttons_update(float level);
