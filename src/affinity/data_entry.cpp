// The six data entry screens. A refused entry is silently read again at the
// same place, over what the refused one left on the row.
#include "affinity/data_entry.h"

#include "affinity/texts.h"
#include "console/key_traps.h"
#include "console/line_input.h"
#include "console/program_arithmetic.h"
#include "console/text_screen.h"

#include <string_view>

namespace affinity {
namespace {

using console::poll_key_traps;

constexpr std::string_view NamePromptHim = ">>>> Inserisci per favore il nome di LUI";
constexpr std::string_view NamePromptHer = ">>>> Inserisci per favore il nome di LEI";
constexpr std::string_view LetterNumberPrompt =
    ">>>> Inserisci il numero ottenuto sommando le lettere del SUO nome+cognome";
constexpr std::string_view BirthMonthPrompt = ">>>> Inserisci il SUO mese di nascita (da 1 a 12)";

constexpr int PromptRow = 7;
constexpr int FieldRow = 9;

enum class FirstScreen { Yes, No };

void draw_entry_screen(std::string_view prompt, FirstScreen first) {
    console::clear_screen();
    poll_key_traps();
    if (first == FirstScreen::Yes) {
        // Whatever came before (title or result screen), start from black.
        console::set_screen_mode(0);
        poll_key_traps();
        console::set_colour(1, 0);
        poll_key_traps();
        console::clear_screen();
        poll_key_traps();
    } else {
        console::set_colour(1, 0);
        poll_key_traps();
    }
    console::set_colour(14, 9);
    poll_key_traps();
    console::move_cursor(1, 1);
    poll_key_traps();
    console::print_text(ProgramTitleLine);
    console::end_line();
    poll_key_traps();
    console::move_cursor(PromptRow, 1);
    poll_key_traps();
    console::set_colour(2, 0);
    poll_key_traps();
    console::print_text(prompt);
    console::end_line();
    poll_key_traps();
    console::set_colour(2, 0);
    poll_key_traps();
}

std::string read_name() {
    for (;;) {
        console::move_cursor(FieldRow, 1);
        poll_key_traps();
        console::begin_field_input();
        std::string name = console::read_text_field();
        poll_key_traps();
        const bool refused = console::compare_text(name, "") == console::TextOrder::Equal;
        poll_key_traps();
        if (!refused) return name;
    }
}

// Accepted when greater than 0 and at most `highest`; the three tests of the
// refusal are exact single-precision comparisons.
float read_number_up_to(float highest) {
    for (;;) {
        console::move_cursor(FieldRow, 1);
        poll_key_traps();
        console::begin_field_input();
        // A number too large for single precision is refused like any other
        // out-of-range entry: ending the whole program over a typo helps no one.
        const std::optional<float> entry = console::try_read_number_field();
        const float value = entry.value_or(0);
        console::check_arith_fault();
        poll_key_traps();
        const bool zero = console::checked_equal(value, 0);
        const bool below = console::checked_less(value, 0);
        const bool above = console::checked_greater(value, highest);
        poll_key_traps();
        if (entry && !(zero || below || above)) return value;
    }
}

void read_person(PersonEntry& person, std::string_view name_prompt, FirstScreen first) {
    draw_entry_screen(name_prompt, first);
    person.name = read_name();
    draw_entry_screen(LetterNumberPrompt, FirstScreen::No);
    person.letter_number = read_number_up_to(100);
    draw_entry_screen(BirthMonthPrompt, FirstScreen::No);
    person.birth_month = read_number_up_to(12);
}

} // namespace

PersonEntry& him() {
    static PersonEntry entry;
    return entry;
}

PersonEntry& her() {
    static PersonEntry entry;
    return entry;
}

void run_data_entry() {
    read_person(him(), NamePromptHim, FirstScreen::Yes);
    read_person(her(), NamePromptHer, FirstScreen::No);
}

} // namespace affinity
