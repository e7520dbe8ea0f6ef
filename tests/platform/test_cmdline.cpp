// The command line: options become the pending command (only the last one,
// with the value of the first of its name), files load like dropped files,
// a folder is scanned, and --help writes README.txt from the command table.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/commands.h"
#include "app/fnkeys.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/file.h"
#include "host/settings_vars.h"
#include "machine/machine.h"
#include "media/tape.h"
#include "tape_fixture.h"
#include "rom_guard.h"

namespace {

// Feeds argument lists to cmdline_take inside a throwaway folder, then checks what is left in the
// program's globals: the command slot, ZX_MEDIA, ZX_TITLE, the tape and this list of alerts. A
// cmdline_run does the feeding in its constructor, and capture_alert sits in alert_hook only while
// that call lasts. The globals outlive a test, so the tests that load tapes end with command_clear
// and tape_clear. The usage tests call app_usage themselves, from the folder of an empty run,
// because README.txt goes to the current directory.
std::vector<std::string> warnings;

int capture_alert(const char *caption, const char *text)
{
    warnings.push_back(std::string(caption) + ": " + text);
    return 1;
}

// Runs the command line over the arguments (after the program's name) in a
// scratch folder of its own; the pending command is left in the slot.
struct cmdline_run {
    std::string folder;
    // Takes the list by value: "$DIR" is rewritten in place, and argv needs writable text that the
    // caller's table must not share.
    cmdline_run(std::vector<std::string> args)
    {
        char tmpl[] = "/tmp/vorlunex-cmdline-XXXXXX";
        folder = mkdtemp(tmpl);
        char cwd[4096];
        // With an empty cwd the chdir back below fails, so a getcwd error shows up as a test
        // failure.
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
        EXPECT_EQ(chdir(folder.c_str()), 0);
        std::vector<char *> argv;
        argv.push_back((char *)"vorlunex");
        // By reference, since argv keeps pointers into these strings until cmdline_take returns; a
        // copy for each turn would leave them dangling.
        for (auto &a : args) {
            if (a.find("$DIR") == 0) a = folder + a.substr(4);
            argv.push_back(a.data());
        }
        // Emptied for each run, so when a test makes two runs the list holds only the alerts of
        // the latest.
        warnings.clear();
        command_clear();
        alert_hook = capture_alert;
        cmdline_take((int)argv.size(), argv.data());
        alert_hook = alert_stderr;
        EXPECT_EQ(chdir(cwd), 0);
    }
    ~cmdline_run()
    {
        std::string readme_path = folder + "/README.txt";
        // README.txt may be a file, a folder put in its way by a test, or absent. unlink refuses a
        // folder, so rmdir gets its turn; when nothing is there both fail harmlessly. The scratch
        // folder itself goes only if it is empty by then.
        if (unlink(readme_path.c_str()) != 0) rmdir(readme_path.c_str());
        rmdir(folder.c_str());
    }
    std::string readme() const
    {
        size_t size = 0;
        char *text = file_read((folder + "/README.txt").c_str(), &size);
        std::string s = text ? std::string(text, size) : "";
        free(text);
        return s;
    }
};

// A null argument reads as "(null)", which keeps it apart from the empty text that a bare option
// passes.
std::string pending_arg() { return app_command_arg ? app_command_arg : "(null)"; }

}  // namespace

TEST(CommandLine, OptionsBecomeThePendingCommand)
{
    struct { std::vector<std::string> args; const char *word; const char *arg; } cases[] = {
        {{"--zoom=3", "--crt=0"}, "CRT", "0"},
        {{"--crt=0", "--crt=1"}, "CRT", "0"},      // the value of the first of that name
        {{"-MODE=48"}, "MODE", "48"},
        {{"--mode=48"}, "MODE", "48"},
        {{"--modern=48"}, "MODE", "48"},          // four characters make the word
        {{"--rf"}, "RF", ""},                     // a bare option passes the empty text
        {{"--Rf=^1", "--rF"}, "RF", "^1"},        // names compare without regard to case
        {{"--version"}, "VERS", ""},
        {{"-h"}, "H", ""},
        {{"--ay=2", "--"}, "AY", "2"},            // dashes alone make no command
        {{"--cpu==5"}, "CPU", "=5"},
    };
    for (auto &c : cases) {
        cmdline_run r(c.args);
        EXPECT_EQ(app_command, command_word(c.word)) << c.args[0];
        EXPECT_EQ(pending_arg(), c.arg) << c.args[0];
        // Only VERS and H may raise an alert here; any other row must leave the list empty.
        EXPECT_TRUE(warnings.empty() || c.word == std::string("VERS") || c.word == std::string("H"));
    }
    command_clear();
}

TEST(CommandLine, BareSettingOptionSetsZero)
{
    settings_defaults();
    // Starts at 1 so that the 0 checked below can only come from the dispatched command, not from
    // the defaults.
    ZX_RF = 1;
    cmdline_run r({"--rf"});
    app_dispatch();
    EXPECT_EQ(ZX_RF, 0);
}

TEST(CommandLine, FilesLoadFoldersScanOthersWarn)
{
    ROM_GUARD_BOOTS(48);
    settings_defaults();
    ASSERT_TRUE(machine_set_model(48, 0));
    tape_clear();
    char tmpl[] = "/tmp/vorlunex-files-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    bytes tap = code_tap(64);
    for (const char *name : {"/one.tap", "/two.tap"}) ASSERT_TRUE(file_write((dir + name).c_str(), tap.data(), tap.size()));

    // The missing file and the folder stand between the two tapes: neither may stop the later file
    // from loading, and that file must not displace the folder's SCAN.
    cmdline_run r({dir + "/one.tap", dir + "/missing.z80", "$DIR", dir + "/two.tap"});
    // The last file that loads is the media; the title is its base name.
    EXPECT_TRUE(tape_inserted());
    ASSERT_NE(ZX_MEDIA, nullptr);
    EXPECT_EQ(std::string(ZX_MEDIA), dir + "/two.tap");
    ASSERT_NE(ZX_TITLE, nullptr);
    EXPECT_STREQ(ZX_TITLE, "two.tap");
    // Must be checked before the second run below, which empties the list.
    EXPECT_EQ(warnings, std::vector<std::string>{"Warning: cannot open '" + dir + "/missing.z80' file\n"});
    EXPECT_EQ(app_command, command_word("SCAN"));
    EXPECT_EQ(pending_arg(), r.folder);

    // Any option replaces the folder's SCAN.
    cmdline_run with_option({"$DIR", "--ay=2"});
    EXPECT_EQ(app_command, command_word("AY"));
    EXPECT_EQ(pending_arg(), "2");
    command_clear();
    tape_clear();
    for (const char *name : {"/one.tap", "/two.tap"}) remove((dir + name).c_str());
    rmdir(dir.c_str());
}

// Standard error of the calls made in a scope, read back as text.
struct stderr_capture {
    FILE *file = tmpfile();
    // Saved by the member initialiser, which runs before the constructor body points descriptor 2
    // at the temporary file.
    int saved = dup(2);
    stderr_capture()
    {
        // Pushes out text buffered earlier, so it reaches the old stderr and not the capture.
        fflush(stderr);
        dup2(fileno(file), 2);
    }
    // Ends the capture as well as reading it: stderr is put back first, so later output is not
    // collected. The destructor restores it again, which covers a scope left without this call.
    std::string text()
    {
        fflush(stderr);
        dup2(saved, 2);
        std::string s;
        // Descriptor 2 and the file share one offset, which the captured writes have moved to the
        // end.
        rewind(file);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
        return s;
    }
    ~stderr_capture()
    {
        dup2(saved, 2);
        close(saved);
        fclose(file);
    }
};

TEST(CommandLine, HelpAndVersionAreAskedForAloneOrWithAValue)
{
    // Whole names count here, unlike command words where four characters are enough: "--vers" and
    // "--helpme" are refused. Case and a "=value" tail do not matter, the option may stand after
    // others, and three dashes do not match.
    struct { std::vector<const char *> args; int wants; } cases[] = {
        {{"--help"}, 1}, {{"-h"}, 1}, {{"-v"}, 1}, {{"--version"}, 1}, {{"--HELP"}, 1}, {{"-V=1"}, 1},
        {{"/x/game.tap", "--zoom=2", "--version=2"}, 1},
        {{"--helpme"}, 0}, {{"-hx"}, 0}, {{"--vers"}, 0}, {{"/x/help"}, 0}, {{"---help"}, 0}, {{}, 0},
    };
    for (auto &c : cases) {
        std::vector<char *> argv{(char *)"vorlunex"};
        for (const char *a : c.args) argv.push_back((char *)a);
        EXPECT_EQ(cmdline_wants_usage((int)argv.size(), argv.data()), c.wants) << (c.args.empty() ? "" : c.args.back());
    }
}

TEST(CommandLine, HelpPrintsAndWritesTheUsageTextFromTheCommandTable)
{
    // An empty run serves only for its scratch folder and for the README.txt clean-up in its
    // destructor.
    cmdline_run r({});
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(r.folder.c_str()), 0);
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    warnings.clear();
    alert_hook = capture_alert;
    EXPECT_EQ(app_usage(out), 1);
    alert_hook = alert_stderr;
    ASSERT_EQ(chdir(cwd), 0);
    std::string printed;
    rewind(out);
    for (int c; (c = fgetc(out)) != EOF;) printed += (char)c;
    fclose(out);

    std::string text = r.readme();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(printed, text);
    EXPECT_TRUE(warnings.empty()) << "no box: " << (warnings.empty() ? "" : warnings[0]);
    // rfind limited to position 0 matches only at the very start of the text.
    EXPECT_EQ(text.rfind("Vorlunex v1.16\n", 0), 0u);
    EXPECT_NE(text.find("\nvorlunex [options] [file]\n"), std::string::npos);
    EXPECT_NE(text.find("\n  --AY=X    Toggle AY core (0:off, 1:fast, 2:accurate)\n"), std::string::npos);
    EXPECT_NE(text.find("\n  --BOOT    Restart Game\n"), std::string::npos);
    EXPECT_NE(text.find("\n  --MODE=X  Toggle Model (16, 48, 128, +2, +2A, +3, Pentagon)\n"), std::string::npos);
    // One line per row of the table, in its order.
    size_t at = 0;
    for (int row = 0; row < COMMAND_ROWS; row++) {
        int w = command_row_word(row);
        char code[5] = {0};
        // A word packs its characters with the first in the highest byte. Zero bytes are skipped,
        // so a short word gives a short code: 0x4159 yields nothing at shifts 24 and 16, then 'A'
        // and 'Y'.
        for (int i = 0, shift = 24; shift >= 0; shift -= 8)
            if ((w >> shift) & 0xFF) code[i++] = (char)((w >> shift) & 0xFF);
        size_t next = text.find(std::string("\n  --") + code, at);
        ASSERT_NE(next, std::string::npos) << code;
        // Searching on from just past this row's line feed makes a row printed out of table order
        // fail.
        at = next + 1;
    }
}

TEST(CommandLine, UsageFileThatCannotBeWrittenIsNamedWithTheReason)
{
    cmdline_run r({});
    ASSERT_EQ(mkdir((r.folder + "/README.txt").c_str(), 0755), 0);   // a folder in its way
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(r.folder.c_str()), 0);
    FILE *out = tmpfile();
    int written;
    std::string errors;
    {
        stderr_capture capture;
        written = app_usage(out);
        errors = capture.text();
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(written, 0);
    EXPECT_NE(errors.find("Cannot write README.txt: Is a directory"), std::string::npos) << errors;
    // The position in the stream after writing is the number of bytes printed.
    EXPECT_GT(ftell(out), 100) << "the text is printed all the same";
    fclose(out);
}

TEST(CommandLine, OptionsThatNameNoCommandAreNamedOnStandardError)
{
    // The option is named as typed, dashes included but without its value, one line for each in
    // the order given. Dashes alone stay silent.
    struct { std::vector<std::string> args; const char *errors; } cases[] = {
        {{"--bogus"}, "unknown option --bogus\n"},
        {{"--bogus=3", "--zoom=2"}, "unknown option --bogus\n"},
        {{"-xyzzy", "--rf", "--quux=1"}, "unknown option -xyzzy\nunknown option --quux\n"},
        {{"--zoom=3", "--crt=0", "--modern=48", "--rf", "--boot", "--Full", "--f01"}, ""},
        {{"--", "---"}, ""},
    };
    for (auto &c : cases) {
        std::string errors;
        {
            // Declared before the run, because cmdline_run does its work in its constructor and
            // stderr must already be redirected by then.
            stderr_capture capture;
            cmdline_run r(c.args);
            errors = capture.text();
        }
        EXPECT_EQ(errors, c.errors) << c.args[0];
    }
    command_clear();
}

// A file no reader takes: the loader's warning says so, once; the media and
// ZX_MEDIA stay as they were.
TEST(CommandLine, AFileNoReaderTakesGivesOneWarning)
{
    ROM_GUARD_BOOTS(48);
    settings_defaults();
    ASSERT_TRUE(machine_set_model(48, 0));
    char tmpl[] = "/tmp/vorlunex-refused-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    bytes tap = code_tap(64), noise(3000);
    // A fixed pattern cut to a byte, the same on every run: i = 300 gives 2100 + 9 = 2109, stored
    // as 61.
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (uint8_t)(i * 7 + (i >> 5));
    ASSERT_TRUE(file_write((dir + "/game.tap").c_str(), tap.data(), tap.size()));
    ASSERT_TRUE(file_write((dir + "/noise.bin").c_str(), noise.data(), noise.size()));
    // The refused file comes second, so there is already a tape and a ZX_MEDIA for it to leave
    // untouched.
    cmdline_run r({dir + "/game.tap", dir + "/noise.bin"});
    EXPECT_EQ(warnings, std::vector<std::string>{"Warning: noise.bin is not a file this program can load."});
    ASSERT_NE(ZX_MEDIA, nullptr);
    EXPECT_EQ(std::string(ZX_MEDIA), dir + "/game.tap");
    EXPECT_TRUE(tape_inserted());
    command_clear();
    tape_clear();
    remove((dir + "/game.tap").c_str());
    remove((dir + "/noise.bin").c_str());
    rmdir(dir.c_str());
}
