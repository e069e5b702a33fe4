#include "affinity/data_entry.h"
#include "common/screen_glyphs.h"
#include "machine/line_input.h"
#include "machine/text_screen.h"
#include "support/machine_insides.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using affinity::her;
using affinity::him;

// Types each entry followed by Enter.
void type_entries(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
        for (const char c : entry)
            ASSERT_TRUE(
                machine::push_keystroke(machine::character_key(static_cast<std::uint8_t>(c))));
        ASSERT_TRUE(machine::push_keystroke(machine::character_key(13)));
    }
}

using test_support::glyphs;

TEST(DataEntry, RefusedEntriesAreReadAgainUntilOneIsAccepted) {
    test_support::clear_keyboard_queue();
    type_entries({
        "",     "   ",       "ROMEO",                       // his name: empty twice
        "0",    "-1",        "101",   "1E39", "abc", "100", // his letter number
        "0",    "-3",        "13",    "12.5", "2.5",        // his birth month
        "\"\"", "GIULIETTA",                                // her name: quoted empty text
        "0.5",                                              // her letter number
        "13",   "5",                                        // her birth month
    });
    // Padding that every field accepts: a wrongly refused entry shifts the
    // values below instead of leaving the entry waiting for keys forever.
    type_entries(std::vector<std::string>(8, "1"));

    affinity::run_data_entry();

    EXPECT_EQ(him().name, "ROMEO");
    EXPECT_EQ(him().letter_number, 100);
    EXPECT_EQ(him().birth_month, 2.5f);
    EXPECT_EQ(her().name, "GIULIETTA");
    EXPECT_EQ(her().letter_number, 0.5f);
    EXPECT_EQ(her().birth_month, 5);
    EXPECT_FALSE(machine::keyboard_queue_empty()) << "the padding was consumed";
    test_support::clear_keyboard_queue();

    // The last screen: title, prompt, and the refused 13 showing under the 5.
    EXPECT_EQ(glyphs(1, 1, 80), "CUPIDOMETRON - Elaboratore di Affinit\x85"
                                " dell'Institiut of Scienz of Brumbolt     ");
    EXPECT_EQ(machine::screen().cell(1, 80).attribute, 0x1E);
    EXPECT_EQ(glyphs(7, 1, 50), ">>>> Inserisci il SUO mese di nascita (da 1 a 12) ");
    EXPECT_EQ(machine::screen().cell(7, 1).attribute, 0x02);
    EXPECT_EQ(glyphs(9, 1, 5), "? 53 ");
    EXPECT_EQ(machine::screen().cell(8, 1).attribute, 0x02);
    EXPECT_EQ(machine::screen().cursor_row(), 10);
    EXPECT_EQ(machine::screen().cursor_column(), 1);
}

} // namespace
