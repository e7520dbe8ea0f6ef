// Opening a link in the user's browser.
#pragma once

// Hands an http:// or https:// address to "xdg-open" (found on the search
// path) as its single argument and does not wait for it. Anything else is
// refused. 1 when the program was started, 0 otherwise; callers may ignore it.
int shell_open(const char *url);
