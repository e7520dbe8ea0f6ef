// The settings key table: file order, names and defaults.
#include <gtest/gtest.h>
#include <string.h>

#include "host/settings_vars.h"

// Checks the settings tables by position and the values that settings_defaults puts back. Fixed
// indices tie each name to its place, so inserting or moving a key shifts the later ones and fails
// here. The second test spoils global settings first, then resets them.
TEST(SettingsVars, TableHoldsEveryKeyInFileOrder)
{
    const settings_int_key *keys = settings_int_keys();
    EXPECT_STREQ(keys[0].name, "ZX");
    EXPECT_STREQ(keys[16].name, "ZX_MULTIFACE");
    EXPECT_STREQ(keys[17].name, "ZX_FN[0]");
    EXPECT_STREQ(keys[29].name, "ZX_FN[12]");
    EXPECT_STREQ(keys[30].name, "ZX_JOYSTICKS[0]");
    EXPECT_STREQ(keys[33].name, "ZX_JOYSTICKS_DEADZONE[0][1]");
    // Joystick entries repeat every four places: 33 + 4 * 4 = 49.
    EXPECT_STREQ(keys[49].name, "ZX_JOYSTICKS_DEADZONE[4][1]");
    EXPECT_STREQ(keys[50].name, "ZX_GAMEPAD[0][0]");
    // Sixteen entries per pad in row order: 50 + 4 * 16 + 15 = 129.
    EXPECT_STREQ(keys[129].name, "ZX_GAMEPAD[4][15]");
    EXPECT_STREQ(keys[130].name, "ZX_ZOOM");
    EXPECT_STREQ(keys[147].name, "ZX_GRAIN");
    for (int i = 0; i < SETTINGS_INT_KEYS; i++) {
        ASSERT_NE(keys[i].name, nullptr) << i;
        ASSERT_NE(keys[i].value, nullptr) << i;
        for (int j = 0; j < i; j++) ASSERT_STRNE(keys[i].name, keys[j].name);
    }
    const settings_string_key *strings = settings_string_keys();
    EXPECT_STREQ(strings[0].name, "ZX_FOLDER");
    EXPECT_STREQ(strings[3].name, "ZX_SHADER");
    EXPECT_STREQ(strings[4].name, "ZX_SITE");
    EXPECT_STREQ(strings[5].name, "ZX_MIRROR");
    EXPECT_STREQ(strings[6].name, "ZX_LOBBYSERVER");
}

TEST(SettingsVars, DefaultsComeBack)
{
    // Changed beforehand, or a reset that did nothing could pass.
    ZX = 48;
    ZX_GAMEPAD[2][15] = 1;
    settings_set_string(&ZX_MEDIA, "x.tap");
    settings_defaults();
    EXPECT_EQ(ZX, 128);
    EXPECT_EQ(ZX_FN[0], 1195461957);
    EXPECT_EQ(ZX_JOYSTICKS[0], 19);
    EXPECT_EQ(ZX_GAMEPAD[0][4], 157);
    EXPECT_EQ(ZX_GAMEPAD[0][5], 0);
    EXPECT_EQ(ZX_GAMEPAD[2][15], 164);
    EXPECT_EQ(ZX_BLUR, 50);
    EXPECT_STREQ(ZX_FOLDER, "./");
    EXPECT_EQ(ZX_MEDIA, nullptr);
}
