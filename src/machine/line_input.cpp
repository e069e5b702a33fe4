// Field entry: the line editor and the field readers.
#include "machine/line_input.h"

#include "machine/host_hooks.h"
#include "machine/line_input_detail.h"
#include "machine/number_text.h"
#include "machine/program_arithmetic.h"
#include "machine/text_screen.h"

#include <algorithm>

namespace machine {

namespace {

// --- Line editor --------------------------------------------------------------

constexpr std::uint8_t NoCharacterCode = 0;

enum class EditAction { EndLine, EraseOne, EraseAll, Append };

EditAction action_of(const Keystroke& key) {
    // Shift leaves the grey arrow keys as they are on a PC keyboard; only Ctrl
    // or Alt makes Left another key, which is then appended like any other.
    constexpr std::uint8_t ChangesTheKey = modifier::Ctrl | modifier::Alt;
    if (key.id == KeyId::Left && (key.modifiers & ChangesTheKey) == 0) return EditAction::EraseOne;
    // Keys such as Home have no editing role: they are appended too, with the code 0 that code_of
    // gives them.
    if (key.id != KeyId::Character) return EditAction::Append;
    switch (key.code) {
    case EnterCode: return EditAction::EndLine;
    case BackspaceCode: return EditAction::EraseOne;
    case EscCode: return EditAction::EraseAll;
    default: return EditAction::Append;
    }
}

std::uint8_t code_of(const Keystroke& key) {
    return key.id == KeyId::Character ? key.code : NoCharacterCode;
}

void put_byte(std::uint8_t code) {
    const char byte = static_cast<char>(code);
    put_text(std::string_view(&byte, 1));
}

// The line must not be empty, because length is unsigned and would wrap. The blank overwrites the
// character, and the second step back undoes the move made by writing it.
void erase_last_character(InputLine& line) {
    --line.length;
    step_cursor_back();
    put_text(" ");
    step_cursor_back();
}

void append_character(InputLine& line, std::uint8_t code) {
    // At 255 codes a key is neither stored nor shown, so screen and line still agree; erasing and
    // Enter go on working.
    if (line.length == InputLineCapacity) return; // dropped without a sound
    line.codes[line.length++] = code;
    put_byte(code);
}

// Starts from an empty line and blocks in read_key until Enter, which is not stored. Codes of the
// previous line stay in the array, but length hides them from the readers.
void edit_line(InputLine& line) {
    line.length = 0;
    set_cursor_shown(true);
    for (;;) {
        const Keystroke key = read_key();
        switch (action_of(key)) {
        case EditAction::EndLine: set_cursor_shown(false); return;
        case EditAction::EraseOne:
            if (line.length > 0) erase_last_character(line);
            break;
        case EditAction::EraseAll:
            // Erases one character at a time so that the screen is cleared along with the line.
            while (line.length > 0)
                erase_last_character(line);
            break;
        case EditAction::Append: append_character(line, code_of(key)); break;
        }
    }
}

// --- Field readers ------------------------------------------------------------

constexpr char Quote = '"';
constexpr char Comma = ',';

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// A view into the line's own storage: it stays good while read_position moves, but not across
// another edit_line.
std::string_view line_text(const InputLine& line) {
    return {reinterpret_cast<const char*>(line.codes.data()), line.length};
}

void skip_blanks(InputLine& line) {
    const auto text = line_text(line);
    while (line.read_position < text.size() && is_blank(text[line.read_position]))
        ++line.read_position;
}

// Takes one comma at most, so in "a,,b" the second comma remains and the middle field reads as
// empty.
void skip_comma(InputLine& line) {
    const auto text = line_text(line);
    if (line.read_position < text.size() && text[line.read_position] == Comma) ++line.read_position;
}

// Up to the closing quote, or to the end of the line when there is none.
std::string read_quoted_text(InputLine& line) {
    // read_position must be on the opening quote. For "a,b" in quotes followed by " ,c", the comma
    // inside belongs to the field, and the blank and comma after the closing quote are skipped,
    // which leaves the position on c.
    const auto text = line_text(line);
    const std::size_t start = line.read_position + 1;
    const std::size_t close = text.find(Quote, start);
    if (close == std::string_view::npos) {
        // With no closing quote the field takes the rest of the line, commas included.
        line.read_position = text.size();
        return std::string(text.substr(start));
    }
    line.read_position = close + 1;
    skip_blanks(line);
    skip_comma(line);
    return std::string(text.substr(start, close - start));
}

// Up to the first comma; blanks before it belong to the field.
std::string read_plain_text(InputLine& line) {
    const auto text = line_text(line);
    const std::size_t start = line.read_position;
    // find gives npos when no comma is left, and min turns that into the end of the line.
    const std::size_t comma = std::min(text.find(Comma, start), text.size());
    line.read_position = comma;
    skip_comma(line);
    return std::string(text.substr(start, comma - start));
}

// Halfway between the largest finite single and 2^128: anything at or beyond
// it rounds to infinity when stored.
constexpr ExtendedReal SingleOverflowThreshold =
    ExtendedReal::from_bits(0x407E, 0xFFFFFF8000000000);

bool number_fits_single(ExtendedReal value) {
    ExtendedFaults ignored;
    // The magnitude is compared, so both signs share one limit. Only Less passes, since the
    // threshold itself already rounds to infinity.
    return compare_signalling(value.magnitude(), SingleOverflowThreshold, ignored) ==
           ExtendedOrder::Less;
}

} // namespace

ExtendedReal detail::read_number_value(InputLine& line) {
    skip_blanks(line);
    const auto rest = line_text(line).substr(line.read_position);
    const ParsedNumber parsed = parse_number(rest);
    line.read_position += parsed.end;
    skip_blanks(line);
    skip_comma(line);
    skip_blanks(line);
    return parsed.value;
}

// The single line that begin_field_input fills and the field readers consume; they share its
// read_position, so each read continues where the last one stopped.
InputLine& input_line() {
    static InputLine line;
    return line;
}

LineObserver& line_observer() {
    static LineObserver observer = nullptr;
    return observer;
}

void observe_collected_lines(LineObserver observer) {
    line_observer() = observer;
}

void begin_field_input() {
    const int marker_row = screen().cursor_row();
    put_text("?");
    put_text(" ");
    InputLine& line = input_line();
    edit_line(line);
    end_line();
    line.read_position = 0;
    if (line_observer() != nullptr) line_observer()(line, marker_row);
}

std::string read_text_field() {
    InputLine& line = input_line();
    skip_blanks(line);
    // Reading more fields than were typed gives empty strings, not an error.
    if (line.read_position >= line.length) return {};
    // A quote counts only as the first character after the blanks; further on it is ordinary text.
    if (line.codes[line.read_position] == Quote) return read_quoted_text(line);
    return read_plain_text(line);
}

std::optional<float> try_read_number_field() {
    const ExtendedReal value = detail::read_number_value(input_line());
    if (!number_fits_single(value)) return std::nullopt;
    return arith_store(value);
}

} // namespace machine
