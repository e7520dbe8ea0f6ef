// Set-up shared by the fuzz targets: alerts and log lines formatted and
// dropped (so that a bad format or an unterminated text still shows), a
// scratch folder of its own as the current folder (for readers that write
// data-folder copies), and a machine switched on.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/alert.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/ula.h"
#include "media/loader.h"
#include "media/tape.h"

// Results that are only computed to be checked go here, so that the
// compiler keeps the calls.
static volatile size_t fuzz_sink;
static inline void fuzz_use(size_t value) { fuzz_sink = fuzz_sink + value; }

static int fuzz_alert(const char *caption, const char *text)
{
    fuzz_use(strlen(caption) + strlen(text));
    return 1;
}

static int fuzz_log_puts(const char *text)
{
    fuzz_use(strlen(text));
    return 1;
}

static int fuzz_log_printf(const char *format, va_list args)
{
    static char line[4096];
    return vsnprintf(line, sizeof line, format, args);
}

// The arguments naming files and folders made absolute, since the current
// folder changes before libFuzzer reads them.
static inline void fuzz_absolute_arguments(int *argc, char ***argv, const char *cwd)
{
    static const char *const options[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", NULL};
    char **out = (char **)calloc((size_t)*argc + 1, sizeof *out);
    if (!out) return;
    for (int i = 0; i < *argc; i++) {
        const char *arg = (*argv)[i], *value = arg, *option = NULL;
        for (int k = 0; options[k]; k++)
            if (!strncmp(arg, options[k], strlen(options[k]))) option = options[k], value = arg + strlen(option);
        if (i == 0 || (arg[0] == '-' && !option) || value[0] == '/' || !value[0]) {
            out[i] = (char *)arg;
            continue;
        }
        size_t n = strlen(arg) + strlen(cwd) + 2;
        out[i] = (char *)malloc(n);
        if (!out[i]) return;
        snprintf(out[i], n, "%s%s/%s", option ? option : "", cwd, value);
    }
    *argv = out;
}

// Once per process, from LLVMFuzzerInitialize. model 0: no machine.
static inline void fuzz_init(int *argc, char ***argv, int model)
{
    alert_hook = fuzz_alert;
    log_set_hooks(fuzz_log_puts, fuzz_log_printf);
    // A scratch folder under $TMPDIR (the runner script points it into the
    // build folder) becomes the current folder.
    const char *tmp = getenv("TMPDIR");
    char folder[512], cwd[4096];
    snprintf(folder, sizeof folder, "%s/vorlunex-fuzz-XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
    if (getcwd(cwd, sizeof cwd) && mkdtemp(folder) && chdir(folder) == 0)
        fuzz_absolute_arguments(argc, argv, cwd);
    else
        fprintf(stderr, "fuzz: no scratch folder %s\n", folder);
    if (!model) return;
    tape_install_hooks();
    media_install_hooks();
    ZX_AUTOLOAD = 1;
    machine_set_model(model, 0);
}

// Plays the inserted tape for up to limit T-states, polled every gap
// T-states by a loader that reads the port fast; then walks the blocks.
static inline void fuzz_play_tape(uint64_t limit, int gap)
{
    if (tape_deck.count <= 0) return;
    tape_rewind();
    loader_fe_rate = 1000;
    machine_tstates = 1000;
    machine_tape_clock = 0;
    tape_deck.last_update = machine_tstates;
    tape_deck.fast_polls = 0;
    if (!tape_deck.playing) tape_play(1);
    for (uint64_t t = 0; tape_deck.playing && t < limit; t += (uint64_t)gap) {
        machine_tstates += (uint64_t)gap;
        machine_tape_clock += (uint64_t)gap;
        tape_update(machine_tape_clock);
    }
    tape_next_block();
    tape_prev_block();
    tape_seek_fraction(0.5);
    tape_progress();
    tape_current_kind();
    tape_stop();
}
