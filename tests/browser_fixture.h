// Drives the game browser frame by frame in a temporary folder: keys, typed
// characters and the wheel through browser_host, the pointer through the ui
// state, a test bitmap as the UI layer, the open menu run after each frame
// as the composer runs it, and every command posted recorded.
#pragma once
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "catalogue/browser.h"
#include "catalogue/fav.h"
#include "catalogue/zxdb_files.h"
#include "catalogue/zxdb_index.h"
#include "catalogue_fixture.h"
#include "folder_fixture.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/window.h"
#include "machine/display.h"

struct BrowserDriver {
    static BrowserDriver *&current()
    {
        static BrowserDriver *d;
        return d;
    }
    std::set<int> down, pressed;   // this frame; pressed keys are also down
    std::vector<int> typed;        // this frame's characters
    float wheel_value = 0;
    int long_press = -1;           // the code that is on its 40th frame
    ui_pointer pointer = {};
    Tigr *layer = nullptr, *menus = nullptr;
    struct post {
        std::string word, arg;
    };
    std::vector<post> posts;
    std::string answer_box;        // what the input box answers (empty: cancelled)
    std::vector<std::string> boxes;   // "title|prompt|default" of every box shown

    static int key_down(int code) { return current()->down.count(code) || current()->pressed.count(code); }
    static int key_pressed(int code) { return (int)current()->pressed.count(code); }
    static int key_long(int code) { return code == current()->long_press; }
    static float wheel() { return current()->wheel_value; }
    static const int *typed_now()
    {
        static int buffer[17];
        memset(buffer, 0, sizeof buffer);
        for (size_t i = 0; i < current()->typed.size() && i < 16; i++) buffer[i] = current()->typed[i];
        return buffer;
    }
    static Tigr *no_window() { return nullptr; }
    static Tigr *the_layer() { return current()->layer; }
    static void no_overlay() {}
    static const char *box(const char *title, const char *prompt, const char *text)
    {
        current()->boxes.push_back(std::string(title) + "|" + prompt + "|" + text);
        return current()->answer_box.empty() ? text : current()->answer_box.c_str();
    }
    static int not_embedded() { return 0; }
    static void mouse(ui_pointer *out) { *out = current()->pointer; }

    void install(int w = 384, int h = 303)
    {
        current() = this;
        layer = tigrBitmap(w, h);
        menus = tigrBitmap(w, h);
        browser_host = {key_down, key_pressed, key_long, wheel, typed_now, no_window, the_layer, no_overlay, box,
                        not_embedded};
        ui_host.mouse = mouse;
    }
    void uninstall()
    {
        ui_host.mouse = [](ui_pointer *out) { memset(out, 0, sizeof *out); };
        bitmap_free(layer);
        bitmap_free(menus);
        layer = menus = nullptr;
        current() = nullptr;
    }

    static std::string word_text(int word)
    {
        std::string s;
        for (int shift = 24; shift >= 0; shift -= 8)
            if ((word >> shift) & 0xFF) s += (char)((word >> shift) & 0xFF);
        return s;
    }

    // One pass: the browser frame (or the catalogue screen alone), then the
    // menu; keys and characters are for this pass only. The frame's result.
    const char *frame(bool whole = true)
    {
        ui_tooltip(NULL);
        ui_mouse_update();
        tigrClear(layer, tigrRGBA(0, 0, 0, 0));
        const char *r = whole ? browser_frame(1) : browser_catalogue();
        menu_run(menus, 0);
        if (app_command) {
            posts.push_back({word_text(app_command), app_command_arg ? app_command_arg : "(none)"});
            command_clear();
        }
        pressed.clear();
        typed.clear();
        wheel_value = 0;
        long_press = -1;
        return r;
    }
    // A key pressed in one pass and let go in the next.
    const char *key(int code, bool shift = false)
    {
        pressed.insert(code);
        if (shift) down.insert(KEY_SHIFT);
        const char *r = frame();
        down.erase(KEY_SHIFT);
        frame();
        return r;
    }
    // Each character in a pass of its own, as the window delivers them.
    void type(const std::string &text)
    {
        for (unsigned char c : text) {
            typed.push_back(c == '\n' ? 10 : c);
            frame();
        }
    }
    void move(int x, int y)
    {
        pointer.x = x, pointer.y = y;
        frame();
    }
    const char *click(int x, int y)
    {
        move(x, y);
        pointer.left = 1;
        frame();
        pointer.left = 0;
        return frame();
    }
    // Where a tab's character is drawn.
    int tab_x(int tab) const { return (layer->w - 330) / 2 + 4 + 11 * tab; }
    void click_tab(int tab) { click(tab_x(tab) + 3, 5); }
    std::string last_post() const { return posts.empty() ? "" : posts.back().word + " " + posts.back().arg; }
};

// Row texts of the current list, as the list view shows them.
static inline std::vector<std::string> browser_rows()
{
    std::vector<std::string> rows;
    for (int i = 0; i < browser_list_count; i++) rows.push_back(browser_row_text(*browser_list[i], browser_tab));
    return rows;
}

// A test of the browser in a folder of its own (with a data folder), the
// driver installed, the browser, favourites and catalogue forgotten after.
struct BrowserTest : FolderTest {
    BrowserDriver d;
    void SetUp() override
    {
        FolderTest::SetUp();
        folder(".Vorlunex");
        settings_defaults();
        zxdb_reset();
        fav_reset();
        browser_reset();
        browser_local_forget();
        menu_clear(NULL);
        command_clear();
        d.install();
    }
    void TearDown() override
    {
        d.uninstall();
        browser_reset();
        browser_local_forget();
        menu_clear(NULL);
        command_clear();
        fav_reset();
        zxdb_resolver_clear();
        zxdb_reset();
        browser_open = 0;
        FolderTest::TearDown();
    }
};
