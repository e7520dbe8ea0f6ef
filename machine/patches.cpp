// ROM patches and the letters-mode 48K BASIC input.
#include "machine/patches.h"

int kl_mode = 0;
int kl_pending = 0;
