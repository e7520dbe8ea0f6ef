// The right panel of the overlay deck (see deck_buttons.h).
#include "app/deck_buttons.h"

void deck_buttons_update(float level) { (void)level; }
