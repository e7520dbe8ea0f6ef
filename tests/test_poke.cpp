// Poke files: the cheat menu a file gives, its errors, and the writes of a
// poke list on the paged memory and on 128K banks.
#include <gtest/gtest.h>

#include <string>

#include "host/log.h"
#include "host/menu.h"
#include "machine_fixture.h"
#include "media/poke.h"
#include "snapshot_fixture.h"

namespace {

// Turns poke file text into the cheat menu with pok_load and runs poke lists with pok_apply, then
// checks the rows, the log and the emulated memory. Menu, log hook and input box are shared state,
// so the Poke fixture resets them around each test. The argument of a cheat row has the same form
// as the lists given to pok_apply.
std::string logged;
int log_capture(const char *text)
{
    logged += text;
    logged += "\n";
    return 1;
}

// The menu rows as "text[command:argument]" lines (rows without a command
// show only their text).
std::string menu_rows(void)
{
    // The argument itself starts with a colon, so a cheat row shows two: "[POKE::8,34567,0,53]".
    // One trailing line feed is cut from the text because each row gets its own.
    std::string s;
    for (int i = 0; i < menu_count; i++) {
        const menu_item &row = menu_items[i];
        s += row.flags & MENU_CLICKABLE ? "*" : " ";
        std::string text = row.text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        s += text;
        if (row.command) s += std::string("[") + (row.command == POK_COMMAND ? "POKE" : "?") + ":" + row.argument + "]";
        s += "\n";
    }
    return s;
}

int load(const std::string &text) { return pok_load(text.c_str(), text.size()); }

class Poke : public ::testing::Test {
protected:
    void SetUp() override
    {
        logged.clear();
        log_set_hooks(log_capture, NULL);
        menu_clear(NULL);
    }
    void TearDown() override
    {
        log_set_hooks(NULL, NULL);
        menu_clear(NULL);
        pok_input_box = NULL;
    }
};

TEST_F(Poke, FilesAndTheirMenus)
{
    std::string forty = "NForty\r\n";
    std::string forty_list;
    for (int i = 0; i < 40; i++) {
        // The last poke of a cheat starts with Z, those before it with M: i = 39 gives "Z  8 40039
        // 39 0".
        forty += std::string(i < 39 ? "M" : "Z") + "  8 " + std::to_string(40000 + i) + " " + std::to_string(i) + " 0\r\n";
        forty_list += ":8," + std::to_string(40000 + i) + "," + std::to_string(i) + ",0";
    }
    forty += "Y\r\n";
    // A refused file returns 0 and leaves the menu empty. Text that does not begin with N is
    // refused without a log line. A percent sign in a name comes out doubled in its row.
    struct {
        const char *name;
        std::string text;
        int result;
        std::string menu;
        const char *log;
    } cases[] = {
        {"two trainers", "NInfinite lives\nM 8 34567 0 53\nZ 8 34568 201 33\nN100% energy\nZ 3 49152 99 0\nY\n", 1,
         " -Select Cheat-\n \n*Infinite lives[POKE::8,34567,0,53:8,34568,201,33]\n"
         "*100%% energy[POKE::3,49152,99,0]\n \n*Cancel\n",
         ""},
        {"a value to ask for: no row", "NAsk\nZ 8 30000 256 7\nNFixed\nZ 8 30001 1 2\nY", 1,
         " -Select Cheat-\n \n*Fixed[POKE::8,30001,1,2]\n \n*Cancel\n", ""},
        {"forty pokes", forty, 1, " -Select Cheat-\n \n*Forty[POKE:" + forty_list + "]\n \n*Cancel\n", ""},
        {"no Y line", "NLives\nZ 8 34567 0 53\n", 0, "", ".pok error\n"},
        {"three numbers", "NLives\nZ 8 34567 0\nY\n", 0, "", ".pok error\n"},
        {"address above 0xFFFF", "NLives\nZ 8 65536 0 53\nY\n", 0, "", ".pok error\n"},
        {"blank lines are passed over", "NLives\r\n\r\nZ 8 34567 0 53\n\n\nY", 1,
         " -Select Cheat-\n \n*Lives[POKE::8,34567,0,53]\n \n*Cancel\n", ""},
        {"another line", "NLives\nZ 8 34567 0 53\n; comment\nY\n", 0, "", ".pok error\n"},
        {"not a poke file", "MLives\nY\n", 0, "", ""},
    };
    for (auto &c : cases) {
        logged.clear();
        menu_clear(NULL);
        EXPECT_EQ(load(c.text), c.result) << c.name;
        EXPECT_EQ(menu_rows(), c.menu) << c.name;
        EXPECT_EQ(logged, c.log) << c.name;
    }
}

TEST_F(Poke, LongNamesAndNumbersDoNotOverrun)
{
    std::string name(3000, 'x');
    std::string text = "N" + name + "\nZ 8 1 99999999999999999999 -99999999999999999999\nY\n";
    ASSERT_EQ(load(text), 1);
    ASSERT_EQ(menu_count, 5);
    EXPECT_EQ(std::string(menu_items[2].text), name + "\n");
    // Numbers too large for an int stop at its limits instead of wrapping.
    EXPECT_STREQ(menu_items[2].argument, ":8,1,2147483647,-2147483648");
    // Only the given length is read: a cut file has no Y line.
    EXPECT_EQ(pok_load(text.c_str(), text.size() - 2), 0);
}

TEST_F(Poke, ApplyWritesPagedMemoryOrTheNamedBank)
{
    ASSERT_TRUE(snapshot_test_model(128));
    machine_page_7ffd(0x04);   // bank 4 at 0xC000
    fill_banks(0);
    // An 8 writes through the current paging; a 3 names the bank, and the address gives the offset
    // in it: 49153 - 49152 = 1.
    pok_apply(":8,32768,17,0:8,49152,18,0:3,49153,19,0:11,16384,20,0");
    EXPECT_EQ(bank_ptr(2)[0], 17);        // 0x8000 is bank 2
    EXPECT_EQ(bank_ptr(4)[0], 18);        // 0xC000 shows bank 4 now
    EXPECT_EQ(bank_ptr(3)[1], 19);        // bank 3 whatever is paged
    EXPECT_EQ(bank_ptr(5)[0], 20);
    EXPECT_EQ(peek(0xC001), 0);
    // Entries without four numbers or with an address out of range are skipped.
    pok_apply(":8,32769,5:8,70000,6,0:8,32770,7,0");
    EXPECT_EQ(bank_ptr(2)[1], 0);
    // A skipped entry does not end the list; the one after it is still written.
    EXPECT_EQ(bank_ptr(2)[2], 7);
}

std::string asked;
const char *answer_box(const char *title, const char *prompt, const char *text)
{
    asked = std::string(title) + "|" + prompt + "|" + text;
    return "300 lives";
}

TEST_F(Poke, ValueToAskForOffersThePreviousValue)
{
    ASSERT_TRUE(snapshot_test_model(48));
    pok_input_box = answer_box;
    // The value 256 does not fit a byte and means "ask"; the fourth number, 53, is the text
    // offered.
    pok_apply(":8,40000,256,53");
    EXPECT_EQ(asked, "Enter value||53");
    // Only the low byte of the answer is stored: 300 - 256 = 44.
    EXPECT_EQ(peek(40000), 300 & 0xFF);
    pok_input_box = NULL;   // no box: the previous value
    pok_apply(":8,40001,256,53");
    EXPECT_EQ(peek(40001), 53);
}

}  // namespace
