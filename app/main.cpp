// Program entry point.
#include <stdio.h>

// Ignores its arguments, prints one notice to stderr and returns 0.
int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    fprintf(stderr, "vorlunex: the window and main loop are not built yet\n");
    return 0;
}
