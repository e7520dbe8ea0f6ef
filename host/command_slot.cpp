// The pending-command slot.
#include "host/command_slot.h"

#include <stdlib.h>
#include <string.h>

int app_command = 0;
char *app_command_arg = NULL;

void command_post(int command, const char *argument)
{
    char *copy = NULL;
    if (argument) {
        size_t n = strlen(argument) + 1;
        copy = (char *)malloc(n);
        if (copy) memcpy(copy, argument, n);
        else command = 0;   // no memory for the argument: post nothing rather than run it without
    }
    free(app_command_arg);
    app_command_arg = copy;
    app_command = command;
}

void command_clear(void)
{
    free(app_command_arg);
    app_command_arg = NULL;
    app_command = 0;
}

int command_word(const char *text)
{
    unsigned word = 0;
    for (int i = 0; text && i < 4 && text[i]; i++) word = word << 8 | (unsigned char)text[i];
    return (int)word;
}
