// ROM patches and the letters-mode 48K BASIC input.
#pragma once

extern int kl_mode;     // letters-mode input of 48K BASIC (0 tokens, else letters)
extern int kl_pending;  // switch in the letters-mode ROM at the next chance
