// The settings file, the user ROM files, palettes and shader files, each in
// a fresh work folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/palette.h"
#include "app/settings.h"
#include "host/file.h"
#include "host/settings_vars.h"
#include "host/alert.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/roms.h"

namespace {

// Saves, parses and reloads settings in a temporary folder, and checks the ROM, palette and shader
// files kept beside them. Nearly all state is global: the ZX_ variables, ROM image pointers,
// palette table, shader text and hooks. WorkFolder therefore resets much of it before and after
// each test, and tests often return to the defaults before loading, so that a value found
// afterwards came from the file. Alerts are collected in `warnings` instead of being shown.
std::string warnings;
// The comma expression appends the text and a line feed, then returns 1; the caption is dropped.
int capture_warning(const char *, const char *text) { return warnings += text, warnings += "\n", 1; }

// Makes a new folder the current one for each test, since the settings code uses paths relative to
// it such as .Vorlunex. TearDown goes back to the old folder before deleting the new one.
struct WorkFolder : ::testing::Test {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char dir[64] = "/tmp/vorlunex_settings_XXXXXX";
    char old[4096] = "";
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(old, sizeof old));
        ASSERT_TRUE(mkdtemp(dir));
        ASSERT_EQ(chdir(dir), 0);
        settings_defaults();
        // Loading model 129 sets this flag beside ZX, so it is cleared here as well for tests that
        // expect a plain 128.
        machine_pentagon = 0;
        warnings.clear();
        alert_hook = capture_warning;
        // Without a compile hook, shader texts are accepted on the text check alone; ShaderFiles
        // installs its own fakes.
        shader_compile_hook = NULL;
        shader_build_hook = NULL;
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        // A user ROM file loaded by a test replaces the current image, which would otherwise stay
        // in use for later tests.
        rom_images_restore();
        settings_defaults();
        machine_pentagon = 0;
        ASSERT_EQ(chdir(old), 0);
        // The child becomes rm, with the folder passed as an argument and no shell in between. If
        // exec fails, _exit ends the child without running the exit handlers it inherited from the
        // test program.
        pid_t pid = fork();
        if (pid == 0) {
            execlp("rm", "rm", "-rf", dir, (char *)NULL);
            _exit(127);
        }
        int status;
        // Waits until the folder is gone and the child is reaped before the next test starts.
        waitpid(pid, &status, 0);
    }
    void write(const char *path, const std::string &data)
    {
        // The result is ignored because the folder often exists already; a real failure shows in
        // the file_write below for paths inside it.
        mkdir(".Vorlunex", 0755);
        // A failed ASSERT returns from this helper only; the calling test goes on, marked as
        // failed.
        ASSERT_TRUE(file_write(path, data.data(), data.size())) << path;
    }
    std::string read(const char *path)
    {
        size_t size = 0;
        char *data = file_read(path, &size);
        std::string s = data ? std::string(data, size) : std::string("<none>");
        free(data);
        return s;
    }
};

// A valid, distinct value for every integer key.
int test_value(int i, const settings_int_key &k)
{
    // Keys with a restricted range get a value inside it, because a value out of range would be
    // replaced on loading and the round trip would fail. The rfind calls with position 0 test for
    // a prefix.
    std::string name = k.name;
    if (name == "ZX") return 129;
    if (name == "ZX_PALETTE") return 7;
    if (name == "ZX_AY") return 2;
    // The high byte is a row from 0 to 11 and the low byte is 16. For i = 13 the row is 1 and the
    // value 272; row 12 would be refused.
    if (name.rfind("ZX_JOYSTICKS[", 0) == 0) return 256 * (i % 12) + 16;
    // Gamepad keys must stay within 0 to 255, so this holds only while their index in the key
    // table is at most 155.
    if (name.rfind("ZX_GAMEPAD", 0) == 0) return 100 + i;
    // Gives negative numbers for the first keys, so signs are tested too: i = 16 gives 112 - 300 =
    // -188, the ZX_MULTIFACE value expected below.
    return i * 7 - 300;
}

TEST_F(WorkFolder, RoundTripOfEveryKey)
{
    const settings_int_key *ints = settings_int_keys();
    for (int i = 0; i < SETTINGS_INT_KEYS; i++) *ints[i].value = test_value(i, ints[i]);
    settings_set_string(&ZX_FOLDER, "/tmp/games/");
    settings_set_string(&ZX_TITLE, "Knight Lore (1984) = Ultimate");
    settings_set_string(&ZX_MEDIA, "#1234@17");
    settings_set_string(&ZX_SHADER, "/opt/fx/crt.fx");
    settings_set_string(&ZX_SITE, "http://127.0.0.1:8080");
    settings_set_string(&ZX_MIRROR, "https://mirror.example/nvg.zip");
    settings_set_string(&ZX_LOBBYSERVER, "[::1]:6697");
    ASSERT_TRUE(settings_save());
    // ZX_SHADED stays only while the data folder holds a shader.
    write(SHADER_DATA_PATH, "void fxShader(out vec4 color, in vec2 uv) {}");

    std::string text = read(SETTINGS_PATH);
    EXPECT_EQ(text.rfind("ZX=129\r\nZX_RF=", 0), 0u);
    EXPECT_NE(text.find("\r\nZX_MULTIFACE=-188\r\nZX_FN[0]="), std::string::npos);
    EXPECT_NE(text.find("\r\nZX_GAMEPAD[4][15]=") , std::string::npos);
    EXPECT_NE(text.find("\r\nZX_SHADER=/opt/fx/crt.fx\r\nZX_SITE=http://127.0.0.1:8080\r\n"
                        "ZX_MIRROR=https://mirror.example/nvg.zip\r\nZX_LOBBYSERVER=[::1]:6697\r\n"),
              std::string::npos);
    int lines = 0;
    for (char c : text) lines += c == '\n';
    // Each key takes exactly one line, so a key left out or a value broken over two lines changes
    // the count.
    EXPECT_EQ(lines, SETTINGS_INT_KEYS + SETTINGS_STRING_KEYS);

    // Wipes the variables first, so the values compared below can only come from the file.
    settings_defaults();
    ASSERT_TRUE(settings_load());
    for (int i = 0; i < SETTINGS_INT_KEYS; i++) {
        int want = test_value(i, ints[i]);
        // Model 129 is not kept in ZX: loading turns it into 128 and sets machine_pentagon to 1.
        if (ints[i].value == &ZX) want = 128;
        EXPECT_EQ(*ints[i].value, want) << ints[i].name;
    }
    EXPECT_EQ(machine_pentagon, 1);
    EXPECT_STREQ(ZX_FOLDER, "/tmp/games/");
    EXPECT_STREQ(ZX_TITLE, "Knight Lore (1984) = Ultimate");
    EXPECT_STREQ(ZX_MEDIA, "#1234");
    EXPECT_EQ(settings_media_position, 17);
    EXPECT_STREQ(ZX_SHADER, "/opt/fx/crt.fx");
    EXPECT_STREQ(ZX_SITE, "http://127.0.0.1:8080");
    EXPECT_STREQ(ZX_MIRROR, "https://mirror.example/nvg.zip");
    EXPECT_STREQ(ZX_LOBBYSERVER, "[::1]:6697");

    // Stored again with the position that shutdown appends: the value does not grow.
    settings_set_string(&ZX_MEDIA, "#1234@18");
    ZX = 129;
    ASSERT_TRUE(settings_save());
    settings_defaults();
    settings_load();
    EXPECT_STREQ(ZX_MEDIA, "#1234");
    EXPECT_EQ(settings_media_position, 18);
}

TEST_F(WorkFolder, MediaPathsAreStoredRelative)
{
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    // The work folder is read once per process, as at the program's start.
    if (std::string(path_cwd()) != here) GTEST_SKIP() << "another test read the work folder first in this process";
    std::string media = std::string(here) + "/games/x.tap@3";
    settings_set_string(&ZX_MEDIA, media.c_str());
    ASSERT_TRUE(settings_save());
    // Saving replaces the work folder at the front of the path with "./" and keeps the position
    // suffix. Loading below reverses this: the full path returns and the 3 goes to
    // settings_media_position.
    EXPECT_NE(read(SETTINGS_PATH).find("\r\nZX_MEDIA=./games/x.tap@3\r\n"), std::string::npos) << read(SETTINGS_PATH);
    settings_defaults();
    settings_load();
    EXPECT_EQ(std::string(ZX_MEDIA), std::string(here) + "/games/x.tap");
    EXPECT_EQ(settings_media_position, 3);
}

TEST_F(WorkFolder, ParseCases)
{
    // 7 + 300 + 4 = 311 characters, to show that a long value is kept whole and does not disturb
    // the key after it.
    const std::string long_media = "/games/" + std::string(300, 'm') + ".tap";
    // Each row parses its text over fresh defaults and checks one variable. Joystick values carry
    // the row in the high byte: 2816 = 11 * 256 is taken, 3072 = 12 * 256 is refused and leaves 4.
    // In the row without =, the line feed becomes part of the key, so ZX_CRT is not recognised and
    // stays 1.
    const struct {
        const char *what;
        std::string text;
        int *var;
        int want;
    } cases[] = {
        {"lower-case key", "zx_rf=0\n", &ZX_RF, 0},
        {"CR LF lines", "ZX_RF=0\r\nZX_CRT=0\r\n", &ZX_CRT, 0},
        {"not a number gives 0", "ZX_CRT=abc\n", &ZX_CRT, 0},
        {"the key after a bad value", "ZX_CRT=abc\nZX_RF=0\n", &ZX_RF, 0},
        {"the last occurrence wins", "ZX_FPSMUL=50\nZX_FPSMUL=200\n", &ZX_FPSMUL, 200},
        {"negative", "ZX_JOYSTICKS_DEADZONE[1][0]=-15\n", &ZX_JOYSTICKS_DEADZONE[1][0], -15},
        {"a line without = joins the next key", "ZX_RF\nZX_CRT=0\n", &ZX_CRT, 1},
        {"a line starting with =", "=5\n=\nZX_RF=0\n", &ZX_RF, 0},
        {"unknown keys", "ZX_NOPE=1\nZX_RF=0\n", &ZX_RF, 0},
        {"a 128-character key", std::string(128, 'K') + "=1\nZX_RF=0\n", &ZX_RF, 0},
        {"model 999", "ZX=999\n", &ZX, 128},
        {"model 49", "ZX=49\n", &ZX, 128},
        {"model 0 from text", "ZX=x\n", &ZX, 128},
        {"model 48", "ZX=48\n", &ZX, 48},
        {"palette 34", "ZX_PALETTE=34\n", &ZX_PALETTE, 0},
        {"palette -1", "ZX_PALETTE=-1\n", &ZX_PALETTE, 0},
        {"palette 33", "ZX_PALETTE=33\n", &ZX_PALETTE, 33},
        {"sound core 3", "ZX_AY=3\n", &ZX_AY, 1},
        {"joystick row 12", "ZX_JOYSTICKS[1]=3072\n", &ZX_JOYSTICKS[1], 4},
        {"joystick row 11", "ZX_JOYSTICKS[1]=2816\n", &ZX_JOYSTICKS[1], 2816},
        {"joystick negative", "ZX_JOYSTICKS[0]=-1\n", &ZX_JOYSTICKS[0], 19},
        {"gamepad key 256", "ZX_GAMEPAD[2][3]=256\n", &ZX_GAMEPAD[2][3], 173},
        {"gamepad key -1", "ZX_GAMEPAD[0][0]=-1\n", &ZX_GAMEPAD[0][0], 170},
        {"huge number", "ZX_FPSMUL=99999999999999999999\n", &ZX_FPSMUL, 2147483647},
        {"no line feed at the end", "ZX_RF=0", &ZX_RF, 0},
        {"a long media value before", "ZX_MEDIA=" + long_media + "\nZX_RF=0\n", &ZX_RF, 0},
    };
    for (const auto &c : cases) {
        // Needed for each row: a refused value must show the default, not what the row before it
        // left.
        settings_defaults();
        settings_parse(c.text.data(), c.text.size());
        EXPECT_EQ(*c.var, c.want) << c.what;
    }
    settings_defaults();
    // Mixes both line endings in one text; the carriage return must not end up in the position or
    // the path.
    std::string text = "ZX=129\nZX_MEDIA=" + long_media + "@4\r\nZX_SHADER=/s.fx\r\n";
    settings_parse(text.data(), text.size());
    EXPECT_EQ(ZX, 128);
    EXPECT_EQ(machine_pentagon, 1);
    EXPECT_EQ(std::string(ZX_MEDIA), long_media);
    EXPECT_EQ(settings_media_position, 4);
    EXPECT_STREQ(ZX_SHADER, "/s.fx");
}

TEST_F(WorkFolder, FilesWithoutDownloadAddressesKeepTheDefaults)
{
    settings_set_string(&ZX_SITE, "http://changed");
    settings_set_string(&ZX_LOBBYSERVER, "10.0.0.1:7000");
    // Must undo the two changed addresses, or the checks after parsing the older text would see
    // them.
    settings_defaults();
    EXPECT_STREQ(ZX_SITE, SETTINGS_DEFAULT_SITE);
    // A file of an earlier version: the four string keys and nothing after them.
    std::string text = "ZX=48\r\nZX_FOLDER=./\r\nZX_TITLE=\r\nZX_MEDIA=\r\nZX_SHADER=\r\n";
    settings_parse(text.data(), text.size());
    EXPECT_STREQ(ZX_SITE, "https://spectrumcomputing.co.uk");
    EXPECT_STREQ(ZX_MIRROR, "https://archive.org/download/mirror-ftp-nvg/Mirror_ftp_nvg.zip");
    EXPECT_STREQ(ZX_LOBBYSERVER, "127.0.0.1:6667");
    text = "ZX_SITE=http://127.0.0.1:9/\r\nZX_MIRROR=http://127.0.0.1:9/nvg.zip\r\n";
    // Parsed without a reset in between: keys that are present replace the defaults, and the final
    // slash of the site is kept.
    settings_parse(text.data(), text.size());
    EXPECT_STREQ(ZX_SITE, "http://127.0.0.1:9/");
    EXPECT_STREQ(ZX_MIRROR, "http://127.0.0.1:9/nvg.zip");
}

TEST_F(WorkFolder, MediaPositionSuffix)
{
    const struct {
        const char *value, *media;
        long long position;
    } cases[] = {
        {"/g/x.tap@17", "/g/x.tap", 17}, {"#12@5", "#12", 5},         {"/g/a@b.tap", "/g/a@b.tap", 0},
        {"x.zip/@2@-4", "x.zip/@2", -4}, {"/g/x.tap", "/g/x.tap", 0}, {"/g/x.tap@", "/g/x.tap@", 0},
    };
    for (const auto &c : cases) {
        settings_defaults();
        std::string text = std::string("ZX_MEDIA=") + c.value + "\n";
        settings_parse(text.data(), text.size());
        EXPECT_STREQ(ZX_MEDIA, c.media) << c.value;
        EXPECT_EQ(settings_media_position, c.position) << c.value;
    }
    settings_defaults();
    // The length 20 covers both lines, 10 characters each.
    settings_parse("ZX_MEDIA=\nZX_TITLE=\n", 20);
    // An empty value is held as a null pointer, not as an empty string, so code using these
    // variables has to allow for null.
    EXPECT_EQ(ZX_MEDIA, nullptr);
    EXPECT_EQ(ZX_TITLE, nullptr);
}

TEST_F(WorkFolder, UserRomFiles)
{
    if (!rom_images[ROM_48].current) GTEST_SKIP() << "no 48K image";
    std::string rom(16384, '\0');
    // A pattern with the exact size of a 48K image, so that the file is accepted and can be
    // compared byte by byte.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (char)(i * 7);
    write(".Vorlunex/Vorlunex.48", rom);
    write(".Vorlunex/Vorlunex.128", std::string(32769, 'x'));      // one byte too long
    uint8_t first128 = rom_images[ROM_128].current ? rom_images[ROM_128].current[0] : 0;
    settings_load();
    EXPECT_EQ(memcmp(rom_images[ROM_48].current, rom.data(), rom.size()), 0);
    // A user ROM is put in place by moving `current` to other memory; `builtin` keeps the original
    // for rom_images_restore.
    EXPECT_NE(rom_images[ROM_48].current, rom_images[ROM_48].builtin);
    if (rom_images[ROM_128].current) {
        // The refused file must leave the pointer itself unchanged, not merely equal contents.
        EXPECT_EQ(rom_images[ROM_128].current, rom_images[ROM_128].builtin);
        EXPECT_EQ(rom_images[ROM_128].current[0], first128);
    }
    EXPECT_NE(warnings.find("Vorlunex.128"), std::string::npos);

    // Saving writes the ROM files that are missing, and leaves the others.
    unlink(".Vorlunex/Vorlunex.128");
    ASSERT_TRUE(settings_save());
    EXPECT_EQ(read(".Vorlunex/Vorlunex.48"), rom);
    for (const auto &r : settings_user_roms) {
        // Images this build does not have cannot be written, so no file is expected for them.
        if (!rom_images[r.image].current) continue;
        EXPECT_EQ(read(data_path(r.name)).size(), (size_t)rom_image_sizes[r.image]) << r.name;
    }
}

TEST_F(WorkFolder, SavingNamesEveryFileItCannotWriteWithTheReason)
{
    struct {
        const char *what;
        // Sets up the obstacle inside the empty work folder. `written` is the result of
        // settings_save, which reports on the settings file: a ROM image that cannot be written
        // gives an alert, yet the result stays 1.
        void (*prepare)(void);
        int written;
        std::vector<std::string> lines;
    } cases[] = {
        {"the data folder is a file", [] { file_write(".Vorlunex", "x", 1); }, 0,
         {"Cannot create the folder .Vorlunex: File exists"}},
        {"a folder where the settings file goes", [] { mkdir(".Vorlunex", 0755), mkdir(".Vorlunex/Vorlunex.ini", 0755); },
         0, {"Cannot save the settings to .Vorlunex/Vorlunex.ini: Is a directory"}},
        {"a ROM file that is a link into a missing folder",
         [] { mkdir(".Vorlunex", 0755), (void)!symlink("gone/rom", ".Vorlunex/Vorlunex.48"); }, 1,
         {"Cannot save the ROM image to .Vorlunex/Vorlunex.48: No such file or directory"}},
        {"nothing in the way", [] {}, 1, {}},
    };
    for (auto &c : cases) {
        (void)!system("rm -rf .Vorlunex");
        c.prepare();
        warnings.clear();
        EXPECT_EQ(settings_save(), c.written) << c.what;
        std::string want;
        for (auto &l : c.lines) want += (want.empty() ? "" : "\n") + l;
        // capture_warning ends each alert with a line feed, hence the one added here; an empty
        // list means that no alert may come at all.
        EXPECT_EQ(warnings, want.empty() ? "" : want + "\n") << c.what;
    }
}

TEST_F(WorkFolder, DataFolderPaletteAndShader)
{
    // Palette 33 with a refused copy keeps 33 and its previous colours.
    palette_table[PALETTE_EXTERNAL][0] = TPixel{1, 2, 3, 255};
    // Asks for the external palette and for shading while the folder holds a palette of a wrong
    // size and no shader. The palette number survives, the shading flag does not.
    write(SETTINGS_PATH, "ZX_PALETTE=33\nZX_SHADED=1\n");
    write(PALETTE_DATA_PATH, std::string(50, 'p'));
    settings_load();
    EXPECT_EQ(ZX_PALETTE, 33);
    EXPECT_EQ(palette_table[PALETTE_EXTERNAL][0].r, 1);
    EXPECT_EQ(ZX_SHADED, 0);    // no shader copy

    std::string pal;
    // The bytes run from 10 to 57, three to a colour, so the red of colour 1 is byte 3, which is
    // 13.
    for (int i = 0; i < 48; i++) pal += (char)(i + 10);
    write(PALETTE_DATA_PATH, pal);
    const char fx[] = "void fxShader(out vec4 color, in vec2 uv) { color = vec4(uv, 0.0, 1.0); }\n";
    write(SHADER_DATA_PATH, fx);
    settings_load();
    EXPECT_EQ(ZX_PALETTE, 33);
    EXPECT_EQ(palette_table[PALETTE_EXTERNAL][1].r, 13);
    EXPECT_EQ(ZX_SHADED, 1);
    ASSERT_TRUE(shader_source);
    EXPECT_STREQ(shader_source, fx);

    unlink(PALETTE_DATA_PATH);
    settings_load();
    // A missing copy resets the choice to palette 0, unlike the refused copy above, which kept 33.
    EXPECT_EQ(ZX_PALETTE, 0);
}

TEST(Palette, ChoosingSetsColoursAndBloom)
{
    const struct {
        int index, bloom;
    } cases[] = {{22, 40}, {26, 90}, {0, 0}, {32, 20}, {13, 0}};
    for (const auto &c : cases) {
        // 55 differs from all the expected values, so a bloom of 0 proves that palette_use set it.
        ZX_BLOOM = 55;
        palette_use(c.index, 1);
        EXPECT_EQ(ZX_BLOOM, c.bloom) << c.index;
        EXPECT_EQ(memcmp(palette_live, palette_table[c.index], 16 * sizeof(TPixel)), 0);
    }
    // Pico-8's bright red, the Gameboy's first green.
    EXPECT_EQ(palette_table[13][10].r, 0xFF);
    EXPECT_EQ(palette_table[13][10].g, 0x00);
    EXPECT_EQ(palette_table[13][10].b, 0x4D);
    EXPECT_EQ(palette_table[25][0].g, 0x4A);
    EXPECT_EQ(palette_table[25][0].a, 255);
    // Entry 16 follows the 16 colours and is fully transparent.
    EXPECT_EQ(palette_table[5][16].a, 0);
    ZX_BLOOM = 55;
    // With 0 as the second argument the palette changes but the bloom stays.
    palette_use(5, 0);
    EXPECT_EQ(ZX_BLOOM, 55);
    // 33 is the last palette, so 34 is refused and changes no bloom even with the second argument
    // 1.
    palette_use(34, 1);
    EXPECT_EQ(ZX_BLOOM, 55);
    // This test runs without the WorkFolder fixture, so it puts bloom and palette back itself.
    ZX_BLOOM = 0;
    palette_use(0, 0);
}

TEST_F(WorkFolder, PaletteFiles)
{
    std::string p64, p48;
    // The file size decides the layout: 64 bytes are four to a colour, 48 are three.
    for (int i = 0; i < 16; i++) p64 += std::string{(char)(i * 3), (char)(i * 5), (char)(i * 7), (char)0x11};
    for (int i = 0; i < 16; i++) p48 += std::string{(char)(200 - i), (char)(i), (char)(100 + i)};
    ASSERT_TRUE(palette_import(p64.data(), p64.size()));
    EXPECT_EQ(read(PALETTE_DATA_PATH), p64);
    // Colour 15 holds 15 * 3 = 45 for red and 15 * 7 = 105 for blue.
    EXPECT_EQ(palette_table[33][15].r, 45);
    EXPECT_EQ(palette_table[33][15].b, 105);
    EXPECT_EQ(palette_table[33][15].a, 255);     // the fourth byte is ignored
    ASSERT_TRUE(palette_import(p48.data(), p48.size()));
    EXPECT_EQ(palette_table[33][3].r, 197);
    EXPECT_EQ(palette_table[33][3].g, 3);
    EXPECT_EQ(palette_table[33][3].b, 103);
    EXPECT_EQ(palette_table[33][3].a, 255);
    TPixel before = palette_table[33][3];
    // One byte short of 48: the import must fail before it touches either the table or the stored
    // copy.
    EXPECT_FALSE(palette_import(p48.data(), 47));
    EXPECT_EQ(palette_table[33][3].r, before.r);
    EXPECT_EQ(read(PALETTE_DATA_PATH), p48);
    write("x.pal", p64);
    EXPECT_TRUE(palette_load("x.pal"));
    EXPECT_FALSE(palette_load("missing.pal"));
}

int compile_calls;
int compile_result;
// Stands in for the window layer's compiler; a test picks the verdict through compile_result and
// sees from compile_calls that it was asked.
int fake_compile(const char *, int)
{
    compile_calls++;
    return compile_result;
}
std::string built;
int fake_build(const char *text, int) { return built = text, 1; }

TEST_F(WorkFolder, ShaderFiles)
{
    const std::string good = "uniform vec4 x;\nvoid fxShader(out vec4 color, in vec2 uv) { color = vec4(1.0); }\n";
    // No compile hook is set yet, so this import rests on finding the shader function in the text.
    ASSERT_TRUE(shader_import_text(good.data(), good.size()));
    EXPECT_EQ(std::string(shader_source), good);
    EXPECT_EQ(read(SHADER_DATA_PATH), good);
    const struct {
        const char *what;
        std::string text;
    } refused[] = {
        {"tab before the name", "void\tfxShader(out vec4 color, in vec2 uv) {}"},
        {"line break before the name", "void\nfxShader(out vec4 color, in vec2 uv) {}"},
        {"no shader function", "void main() {}"},
        {"empty", ""},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(shader_import_text(r.text.data(), r.text.size())) << r.what;
        // A refusal must keep the shader already in use.
        EXPECT_EQ(std::string(shader_source), good) << r.what;
    }
    // A text that does not compile is refused before the data-folder copy.
    shader_compile_hook = fake_compile;
    compile_result = 0;
    // Has a correct function header, so it passes the text check and only the compile step can
    // refuse it.
    const std::string broken = "void fxShader(out vec4 color, in vec2 uv) { color = nonsense; }";
    EXPECT_FALSE(shader_import_text(broken.data(), broken.size()));
    EXPECT_EQ(compile_calls, 1);
    EXPECT_EQ(std::string(shader_source), good);
    EXPECT_EQ(read(SHADER_DATA_PATH), good);
    // The same text is now accepted, which shows that the compiler's verdict alone made the
    // difference.
    compile_result = 1;
    write("ok.fx", broken);
    EXPECT_TRUE(shader_import("ok.fx"));
    EXPECT_EQ(read(SHADER_DATA_PATH), broken);
    EXPECT_FALSE(shader_import("missing.fx"));
    // Upload goes through the window layer's hook.
    EXPECT_EQ(shader_upload(shader_source), 0);
    shader_build_hook = fake_build;
    EXPECT_EQ(shader_upload(shader_source), 1);
    EXPECT_EQ(built, broken);
    // Null must be turned away before the hook, since fake_build would assign it to a std::string.
    EXPECT_EQ(shader_upload(NULL), 0);
}

} // namespace
