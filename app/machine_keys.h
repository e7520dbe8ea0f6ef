// The window's key codes and the machine's keyboard in one module: both
// host/window.h (PC key codes) and machine/ports.h (Spectrum key indices)
// name a key KEY_SPACE. Shell modules that need both include this header
// first; it takes in machine/ports.h (and machine/state.h, which includes it)
// with the Spectrum's space key named ZXKEY_SPACE, so that KEY_SPACE stays
// the PC's Space (165) and ZXKEY_SPACE is the Spectrum's SPACE (36).
#pragma once

#include "host/window.h"

#define KEY_SPACE ZXKEY_SPACE
#include "machine/ports.h"
#include "machine/state.h"
#undef KEY_SPACE
