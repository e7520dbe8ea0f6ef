// The dispatcher: setting commands (state before and after), the TV and
// model cycles, palettes, the message menus and the one pending slot.
#include <gtest/gtest.h>

#include "host/window.h"
#include "machine/ports.h"
#include "machine/state.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/display.h"
#include "app/input_map.h"
#include "app/palette.h"
#include "app/shell_hooks.h"
#include "catalogue/zxdb_files.h"
#include "catalogue/zxdb_hooks.h"
#include "catalogue/zxdb_index.h"
#include "host/file.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/menu.h"
#include "host/window.h"
#include "host/settings_vars.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/roms.h"
#include "media/archive_path.h"
#include "media/loader.h"
#include "media/tape.h"
#include "tape_fixture.h"
#include "archive_fixtures.h"
#include "disk_fixture.h"
#include "rom_guard.h"

namespace {

void run(const char *word, const char *arg)
{
    command_post(command_word(word), arg);
    app_dispatch();
}

std::vector<std::string> warnings;
int capture_alert(const char *caption, const char *text)
{
    warnings.push_back(std::string(caption) + ": " + text);
    return 1;
}

// A small TAP file (a CODE header and 64 bytes) in /tmp.
std::string tape_file(const char *name)
{
    std::string path = std::string("/tmp/") + name;
    bytes tap = code_tap(64);
    EXPECT_TRUE(file_write(path.c_str(), tap.data(), tap.size()));
    return path;
}

struct setting_case {
    const char *word;
    const char *arg;   // NULL: no argument
    int *var;
    int before, after;
};

}  // namespace

TEST(Commands, SettingCommandsFromStateBeforeToStateAfter)
{
    settings_defaults();
    const setting_case cases[] = {
        // AY cycles 0 -> 1 -> 2 -> 0; an argument sets it, one naming no core is refused.
        {"AY", NULL, &ZX_AY, 0, 1}, {"AY", NULL, &ZX_AY, 1, 2}, {"AY", NULL, &ZX_AY, 2, 0},
        {"AY", NULL, &ZX_AY, 7, 0}, {"AY", "2", &ZX_AY, 0, 2}, {"AY", "", &ZX_AY, 2, 0},
        {"AY", "5", &ZX_AY, 1, 1}, {"AY", "-1", &ZX_AY, 1, 1},
        // CPU: the speed cycle; a speed outside it becomes 0 (unpaced), 0 starts again at 50.
        {"CPU", NULL, &ZX_FPSMUL, 50, 60}, {"CPU", NULL, &ZX_FPSMUL, 200, 400}, {"CPU", NULL, &ZX_FPSMUL, 400, 50},
        {"CPU", NULL, &ZX_FPSMUL, 75, 0}, {"CPU", NULL, &ZX_FPSMUL, 0, 50}, {"CPU", NULL, &ZX_FPSMUL, 1000, 0},
        {"CPU", "75", &ZX_FPSMUL, 100, 75}, {"CPU", "", &ZX_FPSMUL, 100, 0}, {"CPU", "-5", &ZX_FPSMUL, 100, 100},
        // RF: toggle, ^0 toggles, ^1 keeps, =1 and 1 set, "" sets 0.
        {"RF", NULL, &ZX_RF, 1, 0}, {"RF", "^0", &ZX_RF, 1, 0}, {"RF", "^0", &ZX_RF, 0, 1},
        {"RF", "^1", &ZX_RF, 1, 1}, {"RF", "^1", &ZX_RF, 0, 0}, {"RF", "=1", &ZX_RF, 0, 1},
        {"RF", "1", &ZX_RF, 0, 1}, {"RF", "", &ZX_RF, 1, 0}, {"CRT", "^0", &ZX_CRT, 0, 1},
        {"PALP", "=1", &ZX_PALETTE_PREVIEW, 0, 1},
        // RUN, ULA, MICE: (value + 1) mod 3.
        {"RUN", NULL, &ZX_RUNAHEAD, 0, 1}, {"RUN", NULL, &ZX_RUNAHEAD, 2, 0}, {"RUN", "2", &ZX_RUNAHEAD, 0, 2},
        {"ULA", NULL, &ZX_ULAPLUS, 2, 0}, {"ULA", NULL, &ZX_ULAPLUS, 0, 1}, {"ULA", "1", &ZX_ULAPLUS, 2, 1},
        {"MICE", NULL, &ZX_MOUSE, 2, 0},
        // BLUM, BLUR, GRAI: + 10 mod 100; an argument taken mod 100.
        {"BLUM", NULL, &ZX_BLOOM, 95, 5}, {"BLUR", "150", &ZX_BLUR, 0, 50}, {"GRAI", NULL, &ZX_GRAIN, 0, 10},
        // FAST and MAX toggle and take no argument.
        {"FAST", NULL, &ZX_FASTTAPE, 1, 0}, {"FAST", "1", &ZX_FASTTAPE, 1, 0}, {"MAX", NULL, &app_max_speed, 0, 1},
        {"MAX", "0", &app_max_speed, 1, 0},
        // Plain toggles with an argument that sets.
        {"WAVE", NULL, &ZX_WAVES, 0, 1}, {"HOR1", "0", &ZX_RARURO, 1, 0}, {"DEV", NULL, &app_debug_overlay, 0, 1},
        {"DEVT", NULL, &app_devtools, 0, 1}, {"DEVT", NULL, &app_devtools, 1, 0},
    };
    for (const auto &c : cases) {
        *c.var = c.before;
        run(c.word, c.arg);
        EXPECT_EQ(*c.var, c.after) << c.word << " " << (c.arg ? c.arg : "(none)") << " from " << c.before;
    }
}

TEST(Commands, MouseCaptureTakesTheKeyboardJoystickOff)
{
    settings_defaults();
    ZX_MOUSE = 1;
    ZX_JOYSTICKS[0] = 19;
    run("MICE", NULL);
    EXPECT_EQ(ZX_MOUSE, 2);
    EXPECT_EQ(ZX_JOYSTICKS[0], 0);
}

TEST(Commands, KeyboardIssue)
{
    struct { const char *arg; int before, after; } cases[] = {
        {NULL, 0, 1}, {NULL, 1, 0}, {"2", 0, 1}, {"3", 1, 0}, {"", 1, 0},
    };
    for (const auto &c : cases) {
        machine_issue2 = (uint8_t)c.before;
        run("KEYB", c.arg);
        EXPECT_EQ(machine_issue2, c.after) << (c.arg ? c.arg : "(none)");
    }
}

TEST(Commands, TvModeStartsFromTheLooksAndCyclesOnItsOwn)
{
    settings_defaults();
    settings_set_string(&ZX_SHADER, NULL);
    ZX_SHADED = 0;
    ZX_RF = 1;
    ZX_CRT = 0;   // mode 2
    struct { const char *arg; int rf, crt; } steps[] = {
        {NULL, 1, 1}, {NULL, 0, 0}, {NULL, 0, 1}, {"2", 1, 0},
    };
    for (const auto &s : steps) {
        run("TV", s.arg);
        EXPECT_EQ(ZX_RF, s.rf) << (s.arg ? s.arg : "(none)");
        EXPECT_EQ(ZX_CRT, s.crt) << (s.arg ? s.arg : "(none)");
        EXPECT_EQ(ZX_SHADED, 0);
    }
    // Changes made elsewhere do not move the remembered mode (2): next is 3.
    ZX_RF = 0;
    run("TV", NULL);
    EXPECT_EQ(ZX_RF, 1);
    EXPECT_EQ(ZX_CRT, 1);
}

TEST(Commands, ModeWalksEveryModelAndBackReachingThePentagonAs129)
{
    const int walk[] = {48, 128, 200, 210, 300, 129, 16};
    for (int code : walk)
        ROM_GUARD_BOOTS(code);
    settings_defaults();
    std::string tape = tape_file("vorlunex-mode.tap");
    ASSERT_TRUE(machine_set_model(16, 0));
    settings_set_string(&ZX_MEDIA, tape.c_str());
    for (int code : walk) {
        tape_clear();
        run("MODE", NULL);
        // The media are opened again on the new model, which they keep
        // (the Pentagon too).
        EXPECT_EQ(machine_model_code(), code);
        EXPECT_TRUE(tape_inserted()) << code;
    }
    ASSERT_TRUE(machine_set_model(129, 0));
    int pentagon_frame = machine_frame_tstates;
    run("MODE", "48");
    EXPECT_EQ(machine_model_code(), 48);
    run("MODE", "129");
    EXPECT_EQ(machine_model_code(), 129);
    EXPECT_EQ(machine_frame_tstates, pentagon_frame);

    // A number that names no model changes nothing and says so.
    warnings.clear();
    alert_hook = capture_alert;
    run("MODE", "47");
    alert_hook = alert_stderr;
    EXPECT_EQ(machine_model_code(), 129);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no model 47"), std::string::npos) << warnings[0];
    settings_set_string(&ZX_MEDIA, NULL);
    tape_clear();
    remove(tape.c_str());
}

TEST(Commands, ModeTakesTheNamesOfTheUsageTextAndModelCodes)
{
    const int models[] = {16, 48, 128, 200, 210, 300, 129};
    for (int code : models)
        ROM_GUARD_BOOTS(code);
    settings_defaults();
    struct { const char *arg; int model; const char *warning; } cases[] = {
        {"+3", 300, NULL}, {"Pentagon", 129, NULL}, {"16", 16, NULL}, {"+2A", 210, NULL},
        {"pentagon", 129, NULL}, {"+2a", 210, NULL}, {"PENTAGON", 129, NULL}, {"+2", 200, NULL},
        {"48", 48, NULL}, {" 128 ", 128, NULL}, {"300", 300, NULL}, {"129", 129, NULL}, {"210", 210, NULL},
        // Refused with a warning, the machine left as it was.
        {"+4", 210, "There is no model +4."}, {"Pent", 210, "There is no model Pent."},
        {"3", 210, "There is no model 3."}, {"48K", 210, "There is no model 48K."},
    };
    ASSERT_TRUE(machine_set_model(48, 0));
    for (const auto &c : cases) {
        if (c.warning) {
            ASSERT_TRUE(machine_set_model(210, 0));
        }
        warnings.clear();
        alert_hook = capture_alert;
        run("MODE", c.arg);
        alert_hook = alert_stderr;
        EXPECT_EQ(machine_model_code(), c.model) << c.arg;
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1u) << c.arg;
            EXPECT_EQ(warnings[0], std::string("Warning: ") + c.warning);
        } else {
            EXPECT_TRUE(warnings.empty()) << c.arg << ": " << (warnings.empty() ? "" : warnings[0]);
        }
    }
}

TEST(Commands, AlertsNoBoxCanShowAppearInTheMessageMenu)
{
    commands_install();
    struct { const char *caption, *text, *row; } cases[] = {
        {"Warning", "cannot open '/x/100%.tap' file\n", "\x02Warning\x07\n\ncannot open '/x/100%%.tap' file\n"},
        {"", "Plain text", "Plain text"},
    };
    for (const auto &c : cases) {
        menu_clear("- Other menu -");
        ::testing::internal::CaptureStderr();
        alert_unshown(c.caption, c.text);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string(c.caption) + ": " + c.text + "\n");
        ASSERT_EQ(menu_count, 3) << "text, spacer, OK: the other menu is gone";
        EXPECT_STREQ(menu_items[0].text, c.row);   // '%' shown as written
        EXPECT_EQ(menu_items[0].flags, 0);
        EXPECT_EQ(menu_items[0].centred, 0);
        EXPECT_STREQ(menu_items[2].text, "OK\n");
        EXPECT_EQ(menu_items[2].flags & MENU_CLICKABLE, MENU_CLICKABLE);
    }
    menu_clear(NULL);
    alert_unshown_hook = NULL;
}

TEST(Commands, PaletteNumbersStayInsideTheTable)
{
    settings_defaults();
    palette_init();
    struct { const char *word; const char *arg; int before, after; } cases[] = {
        {"PAL", NULL, 0, 1}, {"PAL", NULL, 33, 0}, {"PAL", "5", 0, 5},
        {"PAL", "40", 0, 6},     // reduced like PAL0 does, not an index past the table
        {"PAL", "-1", 3, 3},     // refused
        {"PAL0", "40", 0, 6}, {"PAL0", "-7", 2, 2},
    };
    for (const auto &c : cases) {
        ZX_PALETTE = c.before;
        palette_use(c.before, 1);
        run(c.word, c.arg);
        EXPECT_EQ(ZX_PALETTE, c.after) << c.word << " " << (c.arg ? c.arg : "(none)");
        EXPECT_EQ(memcmp(palette_live, palette_table[ZX_PALETTE], 16 * sizeof(TPixel)), 0) << c.word;
        int bloom = (palette_names[ZX_PALETTE][0] - '0') * 10 + palette_names[ZX_PALETTE][1] - '0';
        EXPECT_EQ(ZX_BLOOM, bloom);
    }
    // PAL0 opened the palette menu and hands over to PAL1, which repeats.
    EXPECT_GT(menu_count, PALETTE_ROWS);
    EXPECT_EQ(app_command, command_word("PAL1"));
    app_dispatch();
    EXPECT_EQ(app_command, command_word("PAL1"));
    command_clear();
    menu_clear(NULL);
}

TEST(Commands, OnlyTheLastPostOfAPassRuns)
{
    settings_defaults();
    ZX_AY = 1;
    ZX_RUNAHEAD = 0;
    command_post(command_word("AY"), NULL);
    command_post(command_word("RUN"), "2");
    app_dispatch();
    EXPECT_EQ(ZX_AY, 1);
    EXPECT_EQ(ZX_RUNAHEAD, 2);
    EXPECT_EQ(app_command, 0);
    EXPECT_EQ(app_command_arg, nullptr);
}

TEST(Commands, MenusOpenedByCommands)
{
    menu_clear(NULL);

    // The track menu: without the catalogue's file only "Cancel"; a track
    // argument that names no row, and the stop, change nothing.
    run("MP3L", NULL);
    ASSERT_EQ(menu_count, 4);
    EXPECT_STREQ(menu_items[0].text, "-Select track-\n");
    EXPECT_STREQ(menu_items[3].text, "Cancel\n");
    EXPECT_EQ(menu_items[3].command, command_word("MP3M"));
    run("MP3P", "0x5555deadbeef 8255");
    run("MP3M", NULL);
    EXPECT_EQ(menu_count, 4);

    run("F05", NULL);
    ASSERT_GT(menu_count, 0);
    EXPECT_NE(strstr(menu_items[0].text, "F5"), nullptr) << menu_items[0].text;

    menu_clear(NULL);
    ZX_AUTOLOCALE = 0;
    run("TENG", NULL);
    EXPECT_EQ(ZX_AUTOLOCALE, 1);
    ASSERT_GT(menu_count, 0);
    EXPECT_STREQ(menu_items[0].text, "Game patched. Play, then go to main menu.\n\n");

    menu_clear(NULL);
    const char *silent[] = {"FIRE", "GUNS", "POLR", "JOIN", "PIC2", "VERS", "PAL5"};
    for (const char *w : silent) {
        run(w, NULL);
        EXPECT_EQ(menu_count, 0) << w;
    }
}

TEST(Commands, QuitEndsTheLoop)
{
    app_running = 1;
    run("QUIT", NULL);
    EXPECT_EQ(app_running, 0);
    app_running = 1;
}

TEST(Commands, NumbersAndFlagForms)
{
    struct { const char *text; int number; } numbers[] = {
        {"12", 12}, {"  -3x", -3}, {"+7", 7}, {"", 0}, {"x1", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto &n : numbers) EXPECT_EQ(commands_number(n.text), n.number) << n.text;
    EXPECT_EQ(commands_number(NULL), 0);
}

TEST(Commands, ZoomCyclesAndStoresZeroAsOne)
{
    settings_defaults();
    ZX_ZOOM = 3;
    ASSERT_TRUE(app_window_open("Vorlunex zoom", 0, 3));
    struct { int before, after; } cases[] = {{5, 1}, {0, 2}, {1, 2}, {4, 5}};
    for (const auto &c : cases) {
        ZX_ZOOM = c.before;
        run("ZOOM", NULL);
        EXPECT_EQ(ZX_ZOOM, c.after) << "from " << c.before;
    }
    run("ZOOM", "3");
    EXPECT_EQ(ZX_ZOOM, 3);
    EXPECT_EQ(ZX_FULLSCREEN, 0);
    bitmap_free(app_window);
    app_window = NULL;
}

Tigr *refuse_window(int, int, const char *, uint32_t) { return NULL; }

// A zoom whose window cannot be made leaves the zoom of the window that stays,
// also when the deck had put its placeholder (-1) there.
TEST(Commands, FailedZoomKeepsTheOpenWindowsZoom)
{
    settings_defaults();
    ZX_ZOOM = 2;
    ASSERT_TRUE(app_window_open("Vorlunex zoom", 0, 2));
    app_window_create_fn = refuse_window;
    for (int before : {-1, 2}) {
        ZX_ZOOM = before;
        run("ZOOM", "5");
        EXPECT_EQ(ZX_ZOOM, 2) << "from " << before;
    }
    app_window_create_fn = window_create;
    bitmap_free(app_window);
    app_window = NULL;
}

// A screen file's ROM stub and the AY player's ROM patch go when the machine
// restarts; WIPE also brings a replaced ROM image back and forgets the media.
TEST(Commands, RestartsBringTheRealRomBack)
{
    ROM_GUARD_BOOTS(48);
    settings_defaults();
    ASSERT_TRUE(machine_set_model(48, 0));
    const uint8_t *builtin = rom_images[ROM_48].builtin;
    machine_rom[3] = 0x76;
    run("BOOT", NULL);
    EXPECT_EQ(machine_rom[3], builtin[3]);
    machine_rom[0x38] = 0xFB;
    run("NMI", NULL);
    EXPECT_EQ(machine_rom[0x38], builtin[0x38]);

    uint8_t *user = rom_image_writable(ROM_48);
    ASSERT_NE(user, nullptr);
    user[0] ^= 0xFF;
    machine_install_roms();
    ASSERT_NE(machine_rom[0], builtin[0]);
    settings_set_string(&ZX_MEDIA, "/tmp/game.tap");
    settings_set_string(&ZX_TITLE, "game.tap");
    run("WIPE", NULL);
    EXPECT_EQ(rom_images[ROM_48].current, builtin);
    EXPECT_EQ(machine_rom[0], builtin[0]);
    EXPECT_EQ(ZX_MEDIA, nullptr);
    EXPECT_TRUE(!ZX_TITLE || !*ZX_TITLE) << ZX_TITLE;
}

TEST(Commands, BootWithAnArgumentReopensTheMedia)
{
    ROM_GUARD_BOOTS(48);
    settings_defaults();
    ASSERT_TRUE(machine_set_model(48, 0));
    std::string tape = tape_file("vorlunex-boot.tap");
    settings_set_string(&ZX_MEDIA, tape.c_str());
    tape_clear();
    run("BOOT", NULL);
    run("BOOT", "0");
    EXPECT_FALSE(tape_inserted());
    run("BOOT", "1");
    EXPECT_TRUE(tape_inserted());
    EXPECT_EQ(machine_model_code(), 48);
    run("EJEC", NULL);
    EXPECT_FALSE(tape_inserted());
    EXPECT_EQ(ZX_MEDIA, nullptr);
    remove(tape.c_str());
}

// ROM on a model whose image is not built in: the chosen file of the right
// size becomes the image and is kept as the user ROM file.
TEST(Commands, RomFileForAModelWithoutABuiltInImage)
{
    char tmpl[] = "/tmp/vorlunex-rom-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string image_path = dir + "/plus3.rom";
    std::vector<uint8_t> image((size_t)rom_image_sizes[ROM_PLUS3]);
    for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + 3);
    ASSERT_TRUE(file_write(image_path.c_str(), image.data(), image.size()));
    // A stand-in dialog program that answers with the file.
    std::string stub = dir + "/zenity";
    FILE *f = fopen(stub.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\nprintf '%%s\\n' '%s'\n", image_path.c_str());
    fclose(f);
    chmod(stub.c_str(), 0755);
    // Search path, work folder and the image come back however the test ends.
    struct restore {
        std::string dir, path;
        char cwd[4096];
        rom_pair image;
        ~restore()
        {
            rom_images[ROM_PLUS3] = image;
            machine_install_roms();
            command_clear();
            setenv("PATH", path.c_str(), 1);
            if (chdir(cwd) != 0) ADD_FAILURE() << "cannot return to " << cwd;
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
        }
    } back;
    back.dir = dir;
    back.path = getenv("PATH") ? getenv("PATH") : "";
    back.image = rom_images[ROM_PLUS3];
    ASSERT_NE(getcwd(back.cwd, sizeof back.cwd), nullptr);
    setenv("PATH", (dir + ":" + back.path).c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir(".Vorlunex", 0755);

    rom_images[ROM_PLUS3].builtin = NULL;
    rom_images[ROM_PLUS3].current = NULL;
    settings_defaults();
    run("ROM", "18");
    const uint8_t *current = rom_images[ROM_PLUS3].current;
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(memcmp(current, image.data(), image.size()), 0);
    size_t size = 0;
    char *kept = file_read(".Vorlunex/Vorlunex.+3", &size);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(size, image.size());
    EXPECT_EQ(memcmp(kept, image.data(), image.size()), 0);
    free(kept);

    free((void *)current);   // the file's bytes, handed over by the command
}

// ZXDB loads a catalogue reference: a file found in the title's cache archive
// loads without the network, a bare entry reference then offers the media
// list, and a refusal says why.
TEST(Commands, CatalogueReferences)
{
    ROM_GUARD_BOOTS(48);
    settings_defaults();
    std::string folder = fresh_folder("vorlunex-zxdb");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(folder.c_str()), 0);
    std::string text = "1000|1984|Cached Game|||A03,ZX-Spectrum 48K|||\r\n"
                       "/pub/c/CachedGame.tap.zip|0|8|Tape image\r\n"
                       "1001|1984|Unreachable Game|||A03,ZX-Spectrum 48K|||\r\n"
                       "/127.0.0.1:1/Unreachable.tap.zip|0|8|Tape image\r\n"
                       "1002|1984|Damaged Game|||A03,ZX-Spectrum 48K|||\r\n"
                       "/pub/d/DamagedGame.tzx.zip|0|8|Tape image\r\n";
    zxdb_reset();
    char *copy = strdup(text.c_str());
    ASSERT_TRUE(zxdb_load_text(copy, text.size()));
    zxdb_install_hooks();
    // The title's cache archive holds the zipped tape already.
    bytes zipped = zip_members({{"CachedGame.tap", code_tap(64)}}, folder + "game.zip");
    mkdir(".Vorlunex", 0755);
    mkdir(".Vorlunex/C", 0755);
    ASSERT_TRUE(archive_write_zip(".Vorlunex/C/CachedGame[1000].zip/CachedGame.tap.zip", zipped.data(), zipped.size()));

    command_clear();
    run("ZXDB", "#1000");
    EXPECT_TRUE(tape_inserted());
    EXPECT_STREQ(ZX_MEDIA, "#1000");
    EXPECT_STREQ(ZX_TITLE, "Cached Game");
    EXPECT_EQ(app_command, command_word("LIST"));
    EXPECT_STREQ(app_command_arg, "#1000");
    app_dispatch();
    ASSERT_EQ(menu_count, 7);   // title, empty line, the tape, two spacers, folder, Cancel
    EXPECT_STREQ(menu_items[2].text, "TAP");
    EXPECT_STREQ(menu_items[2].argument, "#1000#0");
    EXPECT_EQ(menu_items[2].command, command_word("ZXDB"));

    run("ZXDB", "#1000#0");   // a file of the entry: no list afterwards
    EXPECT_TRUE(tape_inserted());
    EXPECT_EQ(app_command, 0);

    const struct {
        const char *reference, *reason;
    } refused[] = {
        {"#1001", "cannot connect"},
        {"#4242", "no catalogue entry for #4242"},
        {"#1000#5", "the entry has no file 5"},
    };
    for (const auto &r : refused) {
        run("ZXDB", r.reference);
        ASSERT_GT(menu_count, 0);
        std::string shown = menu_items[0].text;
        EXPECT_NE(shown.find("Cannot load media. Distribution denied?\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find(r.reason), std::string::npos) << r.reference << ": " << shown;
        EXPECT_STREQ(menu_items[menu_count - 1].text, "OK\n");
    }
    // A file that arrives but that its reader refuses: the loader's one
    // warning says why, and no menu follows it; the tape stays in.
    bytes unknown = tzx_file(bytes{0x4B, 1, 2, 3, 4});
    bytes damaged = zip_members({{"DamagedGame.tzx", unknown}}, folder + "damaged.zip");
    mkdir(".Vorlunex/D", 0755);
    ASSERT_TRUE(archive_write_zip(".Vorlunex/D/DamagedGame[1002].zip/DamagedGame.tzx.zip", damaged.data(), damaged.size()));
    menu_clear(NULL);
    warnings.clear();
    alert_hook = capture_alert;
    run("ZXDB", "#1002");
    alert_hook = alert_stderr;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning: DamagedGame.tzx is not a file this program can load.");
    EXPECT_EQ(menu_count, 0);
    EXPECT_TRUE(tape_inserted());
    EXPECT_STREQ(ZX_MEDIA, "#1000#0");
    media_eject(1);
    zxdb_resolver_clear();
    zxdb_reset();
    ASSERT_EQ(chdir(old), 0);
    run_tool({"rm", "-rf", folder});
}

// On the +3, ZXDB with the other side of the loaded disk set puts that disk
// in the drive without a reset: the program that asked for it goes on. Any
// other disk is loaded as usual, resetting the machine.
TEST(Commands, CatalogueDiskSetSides)
{
    ROM_GUARD_BOOTS(300);
    settings_defaults();
    std::string folder = fresh_folder("vorlunex-zxdb-sides");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(folder.c_str()), 0);
    std::string text = "2000|1987|Sided|||A03,ZX-Spectrum +3|||\r\n"
                       "/pub/s/Sided - Side 1.dsk.zip|0|8|Disk image\r\n"
                       "/pub/s/Sided - Side 2.dsk.zip|0|8|Disk image\r\n"
                       "/pub/s/Another Disk.dsk.zip|0|8|Disk image\r\n";
    zxdb_reset();
    char *copy = strdup(text.c_str());
    ASSERT_TRUE(zxdb_load_text(copy, text.size()));
    zxdb_install_hooks();
    disk_hooks_install();
    // The title's cache archive holds the three zipped disks (told apart by
    // their cylinder counts).
    mkdir(".Vorlunex", 0755);
    mkdir(".Vorlunex/S", 0755);
    const struct {
        const char *name;
        int cylinders;
    } disks[] = {{"Sided - Side 1.dsk", 40}, {"Sided - Side 2.dsk", 39}, {"Another Disk.dsk", 38}};
    for (const auto &d : disks) {
        bytes zipped = zip_members({{d.name, dsk_standard(d.cylinders, 1, plain_tracks(d.cylinders))}}, folder + "d.zip");
        ASSERT_TRUE(archive_write_zip(tmp_format(".Vorlunex/S/Sided[2000].zip/%s.zip", d.name), zipped.data(), zipped.size()));
    }
    auto cylinders = [](void) {
        char line[256] = "";
        return media_plus3_describe && media_plus3_describe(0, line, sizeof line) ? std::string(line) : std::string();
    };
    ASSERT_TRUE(machine_set_model(300, 0));
    run("ZXDB", "#2000#0");
    EXPECT_STREQ(ZX_MEDIA, "#2000#0");
    EXPECT_NE(cylinders().find("cylinders 40"), std::string::npos) << cylinders();
    machine_ram[5 * 0x4000 + 0x1000] = 0xA5;   // the running program's memory
    run("ZXDB", "#2000#1");
    EXPECT_NE(cylinders().find("cylinders 39"), std::string::npos) << cylinders();
    EXPECT_EQ(machine_ram[5 * 0x4000 + 0x1000], 0xA5) << "the other side reset the machine";
    EXPECT_STREQ(ZX_MEDIA, "#2000#1");
    run("ZXDB", "#2000#2");   // not a side of the set: a fresh start
    EXPECT_NE(cylinders().find("cylinders 38"), std::string::npos) << cylinders();
    EXPECT_NE(machine_ram[5 * 0x4000 + 0x1000], 0xA5) << "another disk was inserted without a reset";
    EXPECT_EQ(load_resets, 1);
    media_eject(1);
    disk_hooks_remove();
    zxdb_resolver_clear();
    zxdb_reset();
    ASSERT_EQ(chdir(old), 0);
    run_tool({"rm", "-rf", folder});
}
