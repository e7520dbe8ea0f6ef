// Dialogs and shell_open with stub "zenity" and "xdg-open" scripts first on
// the search path: what the programs are given, and what comes back.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/dialogs.h"
#include "host/shell.h"

namespace {

// Each stub writes its arguments NUL-separated to $STUB_LOG, prints
// $STUB_ANSWER and exits with $STUB_EXIT.
const char *stub_script =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$STUB_LOG.tmp\"\n"
    "mv \"$STUB_LOG.tmp\" \"$STUB_LOG\"\n"
    "printf '%s' \"$STUB_ANSWER\"\n"
    "exit ${STUB_EXIT:-0}\n";

// Every test gets its own temporary folder, a search path that starts with the stubs, and a log
// the stubs write to. Answers reach a stub through environment variables, which the dialog code's
// child process inherits. A test therefore calls answer() first, then the dialog, then args() or
// has_arg().
class Dialogs : public testing::Test {
protected:
    // empty_dir is a folder with no programs in it, used as the whole search path by
    // no_programs(). old_path is what TearDown puts back.
    std::string dir, empty_dir, log, old_path;

    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vorlunex-dialogs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        empty_dir = dir + "/empty";
        mkdir(empty_dir.c_str(), 0700);
        // Both names get the same script, so the log shows what was passed but not which of the
        // two programs ran.
        for (const char *name : {"zenity", "xdg-open"}) {
            std::string path = dir + "/" + name;
            FILE *f = fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(stub_script, f);
            fclose(f);
            chmod(path.c_str(), 0755);
        }
        log = dir + "/args";
        setenv("STUB_LOG", log.c_str(), 1);
        old_path = getenv("PATH") ? getenv("PATH") : "";
        // The old path stays behind the stub folder because the script itself needs mv from it.
        setenv("PATH", (dir + ":" + old_path).c_str(), 1);
        answer("", 0);
    }

    void TearDown() override
    {
        // The path goes back first: after no_programs() the shell started by system() would not
        // find rm.
        setenv("PATH", old_path.c_str(), 1);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Sets what the next stub prints and its exit code. Removing the log makes args() come back
    // empty unless a program runs after this call. Without a new answer() the settings stay, and
    // the next stub replaces the log.
    void answer(const std::string &text, int code)
    {
        setenv("STUB_ANSWER", text.c_str(), 1);
        setenv("STUB_EXIT", std::to_string(code).c_str(), 1);
        unlink(log.c_str());
    }

    // Replaces the whole search path instead of just dropping the stub folder, so a zenity
    // installed on the machine is not found either.
    void no_programs() { setenv("PATH", empty_dir.c_str(), 1); }

    // The arguments the last stub got (without argv[0]); empty when none ran.
    std::vector<std::string> args()
    {
        std::vector<std::string> out;
        FILE *f = fopen(log.c_str(), "rb");
        if (!f)
            return out;
        std::string cur;
        int c;
        // Each argument ends with a NUL, so spaces, newlines and quotes inside one survive, and an
        // empty argument still gives an empty entry.
        while ((c = fgetc(f)) != EOF) {
            if (c == 0) {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += (char)c;
            }
        }
        fclose(f);
        return out;
    }

    // Compares whole arguments and reads the log again on each call. A text that was split, quoted
    // or escaped on its way to the program does not match.
    bool has_arg(const std::string &a)
    {
        for (auto &x : args())
            if (x == a)
                return true;
        return false;
    }
};

// The path the stub reports as chosen. Had a shell evaluated it, the first substitution would have
// created a file named pwned, which FileDialogsPassTextsUnmangled looks for at its end.
const std::string awkward = "/tmp/my games/$(touch pwned) `id` \"quoted\" 'single' \\back;|&.tap";

}  // namespace

TEST_F(Dialogs, FileDialogsPassTextsUnmangled)
{
    // kind_arg is the option that marks the kind of dialog, NULL where none is expected; absent is
    // one that belongs to another kind.
    struct { int action; const char *kind_arg; const char *absent; } cases[] = {
        {DIALOG_OPEN, NULL, "--save"},
        {DIALOG_SAVE, "--save", "--directory"},
        {DIALOG_FOLDER, "--directory", "--save"},
    };
    for (auto &c : cases) {
        answer(awkward + "\n", 0);
        char *path = dialog_choose_path(c.action, "/tmp/my games", NULL, NULL);
        ASSERT_NE(path, nullptr) << c.action;
        // awkward is a std::string, so this compares the text and not the pointers. The newline
        // added to the answer must be gone.
        EXPECT_EQ(path, awkward);
        free(path);
        std::vector<std::string> a = args();
        ASSERT_GE(a.size(), 2u);
        EXPECT_EQ(a[0], "--file-selection");
        // The start folder was given without a final slash and must get one, so that it names a
        // folder and not a file to preselect.
        EXPECT_TRUE(has_arg("--filename=/tmp/my games/"));
        if (c.kind_arg)
            EXPECT_TRUE(has_arg(c.kind_arg)) << c.kind_arg;
        EXPECT_FALSE(has_arg(c.absent)) << c.absent;
        if (c.action == DIALOG_SAVE)
            EXPECT_TRUE(has_arg("--confirm-overwrite"));
    }
    EXPECT_EQ(access("pwned", F_OK), -1);
}

TEST_F(Dialogs, DefaultNameAndFilters)
{
    answer("/x/y.tzx\n", 0);
    dialog_filter *filters = filter_parse("Tapes:tap,tzx;Snapshots:z80");
    char *path = dialog_choose_path(DIALOG_SAVE, "/games/", "new game.tap", filters);
    filter_free(filters);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/x/y.tzx");
    free(path);
    // The folder already ends in a slash here, and no second one may appear before the default
    // name.
    EXPECT_TRUE(has_arg("--filename=/games/new game.tap"));
    EXPECT_TRUE(has_arg("--file-filter=Tapes | *.tap *.tzx"));
    EXPECT_TRUE(has_arg("--file-filter=Snapshots | *.z80"));
}

TEST_F(Dialogs, CancelAndMissingZenityGiveNoAnswer)
{
    // The stub prints a path but exits with 1: the exit code decides, and the text is dropped.
    answer("/ignored\n", 1);
    EXPECT_EQ(dialog_choose_path(DIALOG_OPEN, NULL, NULL, NULL), nullptr);
    // Shows that the stub did run, so the null above comes from its exit code and not from a
    // missing program.
    EXPECT_FALSE(args().empty());
    answer("\n", 0);   // OK with nothing chosen
    EXPECT_EQ(dialog_open_file(NULL), nullptr);
    no_programs();
    EXPECT_EQ(dialog_choose_folder(""), nullptr);
    EXPECT_EQ(dialog_save_file(), nullptr);
    // An arbitrary value that must come back unchanged when no colour was chosen.
    uint32_t pixel = 0x11223344;
    EXPECT_EQ(dialog_color(&pixel), 0);
    EXPECT_EQ(pixel, 0x11223344u);
    EXPECT_EQ(dialog_message(0, 0, "x"), 0);
}

TEST_F(Dialogs, StartInTheCurrentFolder)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    answer("/a\n", 0);
    free(dialog_choose_folder(NULL));
    EXPECT_TRUE(has_arg(std::string("--filename=") + cwd + "/"));
    // No answer() in between: this stub's log replaces the previous one, so the check on the
    // current folder further down cannot match the first call's arguments.
    free(dialog_open_file("/media/x"));
    EXPECT_TRUE(has_arg("--filename=/media/x/"));
    free(dialog_open_file("./"));   // the settings' start folder: made absolute
    EXPECT_TRUE(has_arg(std::string("--filename=") + cwd + "/"));
}

TEST_F(Dialogs, InputBox)
{
    // The literal is split because the c of "code" is a hex digit and would be read as part of the
    // escape before it.
    const char *def = "\xC3\x9Cn\xC3\xAF" "code $(x) 'q'.tap";
    struct { const char *answer; int code; bool programs; const char *want; } cases[] = {
        {"new name\n", 0, true, "new name"},
        {"\n", 0, true, ""},         // Enter on an emptied line
        {"typed\n", 1, true, def},   // Esc: the default, byte for byte
        {"", 0, false, def},         // no zenity
    };
    for (auto &c : cases) {
        answer(c.answer, c.code);
        if (!c.programs)
            no_programs();
        const char *got = input_box("Rename", "Rename file to... <b>&", def);
        EXPECT_STREQ(got, c.want) << c.answer;
        if (c.programs) {
            EXPECT_TRUE(has_arg("--entry"));
            EXPECT_TRUE(has_arg("--title=Rename"));
            EXPECT_TRUE(has_arg("--text=Rename file to... <b>&"));
            EXPECT_TRUE(has_arg(std::string("--entry-text=") + def));
        }
        // Undoes no_programs(), so the order of the rows does not matter.
        setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    }
}

TEST_F(Dialogs, InputBoxResultFitsItsBuffer)
{
    std::string longest;
    while (longest.size() < 3000)
        longest += "\xC3\xA9";   // é: an odd limit falls inside one
    answer("", 1);
    std::string got = input_box("Enter value", NULL, longest.c_str());
    // 2046 bytes are 1023 whole two-byte characters; one byte more would leave half of the next.
    // Exit code 1 returns the default, so this is the default being cut; the typed text is cut the
    // same way below.
    EXPECT_EQ(got, longest.substr(0, 2046));
    // The line shown is the one that fits.
    std::vector<std::string> a = args();
    EXPECT_TRUE(has_arg("--entry-text=" + longest.substr(0, 2046)));
    answer(longest + "x\n", 0);
    got = input_box("Enter value", NULL, "1");
    EXPECT_EQ(got, longest.substr(0, 2046));
    EXPECT_LT(got.size(), (size_t)INPUT_BOX_SIZE);
}

TEST_F(Dialogs, ColourPicker)
{
    // Red sits in the lowest byte, so rgb(10,20,30), in hex 0A 14 1E, becomes 0xFF1E140A. Alpha
    // comes back as FF even for the answer with 0.5.
    uint32_t pixel = 0x00030201;   // r 1, g 2, b 3
    struct { const char *answer; int code; int ok; uint32_t want; } cases[] = {
        {"rgb(10,20,30)\n", 0, 1, 0xFF1E140Au},
        {"rgba(255,0,128,0.5)\n", 0, 1, 0xFF8000FFu},
        {"#102030\n", 0, 1, 0xFF302010u},
        {"rgb(300,0,0)\n", 0, 0, 0},
        {"rgb(1,2,3)\n", 1, 0, 0},
    };
    for (auto &c : cases) {
        answer(c.answer, c.code);
        uint32_t p = pixel;
        EXPECT_EQ(dialog_color(&p), c.ok) << c.answer;
        EXPECT_EQ(p, c.ok ? c.want : pixel) << c.answer;
        EXPECT_TRUE(has_arg("--color=rgb(1,2,3)"));
    }
}

TEST_F(Dialogs, MessageAndPrompt)
{
    answer("", 0);
    // Exit code 0 turns into 1 here, and exit code 1 into 0 below.
    EXPECT_EQ(dialog_message(1, 2, "Overwrite \"x\"?"), 1);
    EXPECT_TRUE(has_arg("--question"));
    EXPECT_TRUE(has_arg("--ok-label=Yes"));
    EXPECT_TRUE(has_arg("--text=Overwrite \"x\"?"));
    answer("", 1);
    EXPECT_EQ(dialog_message(0, 1, "x"), 0);
    answer("poke 23606,0\n", 0);
    char *p = dialog_prompt("Pokes", "Value", "0");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "poke 23606,0");
    free(p);
    answer("x\n", 1);
    // A cancelled prompt gives null, whereas a cancelled input_box gives its default.
    EXPECT_EQ(dialog_prompt("Pokes", "Value", "0"), nullptr);
}

namespace {
std::vector<std::string> hook_calls;
// Returns a known address as the token, so that hook_after can tell whether the same pointer was
// handed back.
void *hook_before(int action, const char *start, const char *name)
{
    hook_calls.push_back("before " + std::to_string(action) + " " + (start ? start : "-") + " " + (name ? name : "-"));
    return (void *)&hook_calls;
}
void hook_after(void *token) { hook_calls.push_back(token == &hook_calls ? "after" : "after ?"); }
}  // namespace

TEST_F(Dialogs, HooksSurroundEveryDialog)
{
    dialog_hook_before = hook_before;
    dialog_hook_after = hook_after;
    answer("", 1);
    free(dialog_choose_path(DIALOG_FOLDER, "/s", NULL, NULL));
    input_box("T", NULL, "d");
    // The hooks are globals and would otherwise go on recording the dialogs of later tests.
    dialog_hook_before = NULL;
    dialog_hook_after = NULL;
    // Both dialogs were cancelled, yet each has its "after". The input box reports action -1, with
    // its title in place of the start folder and its default in place of the name.
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"before 1 /s -", "after", "before -1 T d", "after"}));
}

TEST(FilterList, ParsesAndSurvivesOddForms)
{
    dialog_filter *f = filter_parse("Tapes:tap,tzx;All:*");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "Tapes");
    ASSERT_NE(f->exts, nullptr);
    EXPECT_STREQ(f->exts->ext, "tap");
    ASSERT_NE(f->exts->next, nullptr);
    EXPECT_STREQ(f->exts->next->ext, "tzx");
    EXPECT_EQ(f->exts->next->next, nullptr);
    ASSERT_NE(f->next, nullptr);
    EXPECT_STREQ(f->next->name, "All");
    EXPECT_EQ(f->next->next, nullptr);
    filter_free(f);
    // What these give is left open; the test asks just that parsing returns and that filter_free
    // takes the result.
    for (const char *odd : {"", "NoColon", ":;", "A:,;B:x,", ";;;", "A:b:c", ",,,"}) {
        dialog_filter *g = filter_parse(odd);
        filter_free(g);
    }
    EXPECT_EQ(filter_parse(NULL), nullptr);
}

TEST_F(Dialogs, ShellOpenHandsTheAddressOverAsOneArgument)
{
    const std::string url = "https://example.org/search?q=$(id)&x='y' \"z\"";
    ASSERT_EQ(shell_open(url.c_str()), 1);
    std::vector<std::string> a;
    // shell_open may return before the program has written its log, so wait up to 200 times 10 ms,
    // 2 seconds. The stub renames a finished file into place, so a log that can be opened is
    // complete.
    for (int i = 0; i < 200 && a.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a = args();
    }
    EXPECT_EQ(a, std::vector<std::string>{url});
    for (const char *refused : {"/etc/passwd", "file:///etc/passwd", "-help", "javascript:x", "http://a\nb", ""}) {
        unlink(log.c_str());
        EXPECT_EQ(shell_open(refused), 0) << refused;
    }
    EXPECT_EQ(shell_open(NULL), 0);
    // Even an accepted kind of address gives 0 when there is no program to hand it to.
    no_programs();
    EXPECT_EQ(shell_open("http://example.org/"), 0);
}
