// Catalogue records as the game browser reads them: the input loaded as the
// catalogue text, then the lists of several tabs built with text terms and
// the class switches (fields split, terms matched, names compared and
// sorted), and every row text made.
#include "catalogue/browser.h"
#include "catalogue/zxdb_index.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);
    if (!text) return 0;
    if (size) memcpy(text, data, size);
    if (!zxdb_load_text(text, size)) return 0;
    static const int tabs[] = {BROWSER_TAB_OTHER, BROWSER_TAB_A, BROWSER_TAB_A + 4, BROWSER_TAB_SEARCH};
    static const char *const terms[][2] = {{NULL, NULL}, {"e", NULL}, {"xxx", "mia"}, {"19", "*a?"}};
    size_t sum = 0;
    for (const auto &t : terms) {
        browser_filters_clear();
        browser_filter_add(t[0]);
        browser_filter_add(t[1]);
        for (int tab : tabs) {
            int n = 0;
            const char ***list = browser_build_list(tab, &n);
            for (int i = 0; i < n; i++) sum += strlen(browser_row_text(*list[i], tab));
            free(list);
        }
    }
    browser_filters_clear();
    fuzz_use(sum);
    zxdb_reset();
    return 0;
}
