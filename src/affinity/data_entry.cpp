// The six data entry screens. A refused entry is silently read again at the
// same place, over what the refused one left on the row.
#include "affinity/data_entry.h"

#include "affinity/program_step.h"
#include "affinity/screen_colours.h"
#include "affinity/texts.h"
#include "machine/call_site.h"
#include "machine/line_input.h"
#include "machine/program_arithmetic.h"
#include "machine/text_order.h"
#include "machine/text_screen.h"

#include <string_view>

namespace affinity {
namespace {

// The places of this file's run-time errors read 20000 and up.
const machine::ProgramUnit this_unit{2};

constexpr std::string_view NamePromptHim = ">>>> Inserisci per favore il nome di LUI";
constexpr std::string_view NamePromptHer = ">>>> Inserisci per favore il nome di LEI";
constexpr std::string_view LetterNumberPrompt =
    ">>>> Inserisci il numero ottenuto sommando le lettere del SUO nome+cognome";
constexpr std::string_view BirthMonthPrompt = ">>>> Inserisci il SUO mese di nascita (da 1 a 12)";

constexpr int TitleRow = 1;
constexpr int PromptRow = 7;
constexpr int FieldRow = 9;
constexpr int FirstColumn = 1;

enum class FirstScreen { Yes, No };

void draw_entry_screen(std::string_view prompt, FirstScreen first) {
    step([] { machine::clear_screen(); });
    if (first == FirstScreen::Yes) {
        // Whatever came before (title or result screen), start from black.
        step([] { machine::set_screen_mode(0); });
        step([] { machine::set_colour(BlankScreen); });
        step([] { machine::clear_screen(); });
    } else {
        step([] { machine::set_colour(BlankScreen); });
    }
    step([] { machine::set_colour(Banner); });
    step([] { machine::move_cursor(TitleRow, FirstColumn); });
    print_line(ProgramTitleLine);
    step([] { machine::move_cursor(PromptRow, FirstColumn); });
    step([] { machine::set_colour(PromptText); });
    print_line(prompt);
    step([] { machine::set_colour(PromptText); });
}

std::string read_name() {
    for (;;) {
        step([] { machine::move_cursor(FieldRow, FirstColumn); });
        std::string name = step([] {
            machine::begin_field_input();
            return machine::read_text_field();
        });
        const bool refused =
            step([&name] { return machine::compare_text(name, "") == machine::TextOrder::Equal; });
        if (!refused) return name;
    }
}

// Accepted when greater than 0 and at most `highest`; the three tests of the
// refusal are exact single-precision comparisons.
float read_number_up_to(float highest) {
    for (;;) {
        step([] { machine::move_cursor(FieldRow, FirstColumn); });
        // A number too large for single precision is refused like any other
        // out-of-range entry: ending the whole program over a typo helps no one.
        const std::optional<float> entry = step([] {
            machine::begin_field_input();
            const std::optional<float> read = machine::try_read_number_field();
            machine::check_arith_fault();
            return read;
        });
        const float value = entry.value_or(0);
        const bool refused = step([value, highest] {
            const bool zero = machine::checked_equal(value, 0);
            const bool below = machine::checked_less(value, 0);
            const bool above = machine::checked_greater(value, highest);
            return zero || below || above;
        });
        if (entry && !refused) return value;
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
