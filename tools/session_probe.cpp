// session_probe: what the program's tests need to know of a session file and
// of the palettes, without a window.
//   --sav FILE     prints "model M state-hash HHHHHHHHHHHHHHHH" after
//                  importing the state file as start-up does
//   --palette N    prints "palette N" and the 16 colours as RRGGBB
// Exit code 0, 1 when the file is refused, 2 for a bad command line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/palette.h"
#include "app/session.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/machine.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: session_probe --sav FILE | --palette N\n");
        return 2;
    }
    if (!strcmp(argv[1], "--sav")) {
        machine_configure(0);
        int model = app_session_import(argv[2]);
        if (!model) {
            fprintf(stderr, "session_probe: %s refused\n", argv[2]);
            return 1;
        }
        printf("model %d state-hash %016llx\n", machine_model_code(), (unsigned long long)machine_state_hash());
        return 0;
    }
    if (!strcmp(argv[1], "--palette")) {
        int n = atoi(argv[2]);
        if (n < 0 || n >= PALETTE_ROWS) return 2;
        palette_init();
        printf("palette %d", n);
        for (int i = 0; i < 16; i++) {
            TPixel p = palette_table[n][i];
            printf(" %02x%02x%02x", p.r, p.g, p.b);
        }
        printf("\n");
        return 0;
    }
    fprintf(stderr, "usage: session_probe --sav FILE | --palette N\n");
    return 2;
}
