// Number text both ways, and the field readers over arbitrary lines.
//
// Input: byte 0 picks the start position, byte 1 the read position of the
// line; the rest is the text (its first four bytes also make a float to print).
#include "fuzz_check.h"
#include "machine/line_input.h"
#include "machine/number_text.h"
#include "machine/program_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using machine::ExtendedFaults;
using machine::ExtendedReal;
using machine::parse_number;
using machine::ParsedNumber;

// A number field takes a value that single precision holds: one whose
// rounding to single precision does not overflow.
bool fits_single(ExtendedReal x) {
    ExtendedFaults faults;
    (void)machine::to_float(x, faults);
    return !faults.overflow;
}

float stored(ExtendedReal x) {
    ExtendedFaults dropped;
    return machine::to_float(x, dropped);
}

bool same_parse(const ParsedNumber& a, const ParsedNumber& b) {
    return a.value == b.value && a.end == b.end;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

void check_parse(std::string_view text, std::size_t start) {
    const ParsedNumber parsed = parse_number(text, start);
    FUZZ_CHECK(parsed.end >= start && parsed.end <= text.size(), "end outside the text");
    FUZZ_CHECK(parsed.value.is_finite(), "a parsed value that is not finite");
    if (parsed.end == start) FUZZ_CHECK(parsed.value.is_zero(), "a value from no characters");

    // The number depends only on the characters it consumed.
    ParsedNumber from_start = parse_number(text.substr(start));
    from_start.end += start;
    FUZZ_CHECK(same_parse(from_start, parsed), "the text before the start changed the number");
    FUZZ_CHECK(same_parse(parse_number(text.substr(0, parsed.end), start), parsed),
               "the text after the number changed it");

    if (start < text.size() && text[start] == '&') {
        ExtendedFaults faults;
        const bool integral = machine::round_to_integral(parsed.value, faults) == parsed.value;
        const std::int64_t integer = machine::to_integer(parsed.value, faults);
        FUZZ_CHECK(integral && !faults.any() && integer >= -32768 && integer <= 32767,
                   "a radix number outside 16 bits");
    }
}

// Printing a value and reading the text back gives a value within the seven
// printed digits. (Printing that again need not give the same text: near
// 1E+28 the single nearest to a seven-digit number can lie below it.)
void check_print_round_trip(float value) {
    if (!std::isfinite(value)) return;
    const std::string text = machine::format_number(value);
    FUZZ_CHECK(text.size() >= 3 && text.size() <= 14, "number text length");
    FUZZ_CHECK(text.front() == (value < 0 ? '-' : ' '), "sign position");
    FUZZ_CHECK(text.back() == ' ', "no trailing blank");
    const std::string_view body = std::string_view(text).substr(1, text.size() - 2);
    FUZZ_CHECK(body.find(' ') == std::string_view::npos, "a blank inside the number");

    const ParsedNumber back = parse_number(text, text.front() == '-' ? 0 : 1);
    FUZZ_CHECK(back.end == text.size() - 1, "the printed number does not read back whole");
    FUZZ_CHECK(fits_single(back.value), "a printed number reads back too large");
    const float again = stored(back.value);
    FUZZ_CHECK(std::fabs(again - value) <= std::fabs(value) * 1e-6f,
               "the printed number reads back far from the value");
}

void fill_line(std::string_view text, std::size_t read_position) {
    auto& line = machine::input_line();
    line.length = std::min(text.size(), machine::InputLineCapacity);
    std::copy_n(text.begin(), line.length, line.codes.begin());
    line.read_position = std::min(read_position, line.length);
}

// Gives line.size() when nothing but blanks remains; substr accepts that position and returns an
// empty text.
std::size_t after_blanks(std::string_view line, std::size_t position) {
    while (position < line.size() && is_blank(line[position]))
        ++position;
    return position;
}

void check_number_field(std::string_view line, std::size_t read_position) {
    const std::size_t field = after_blanks(line, read_position);
    const ParsedNumber expected = parse_number(line.substr(field));
    fill_line(line, read_position);
    machine::clear_arith_fault();
    const auto value = machine::try_read_number_field();
    FUZZ_CHECK(machine::pending_arith_fault() == 0, "a number field left a fault pending");
    const std::size_t now = machine::input_line().read_position;
    FUZZ_CHECK(now >= field + expected.end && now <= line.size(), "read position after a number");
    if (fits_single(expected.value)) {
        FUZZ_CHECK(value.has_value(), "a number that fits was refused");
        const float rounded = stored(expected.value);
        FUZZ_CHECK(std::memcmp(&*value, &rounded, sizeof rounded) == 0,
                   "the field's value is not the parsed number rounded");
    } else {
        FUZZ_CHECK(!value.has_value(), "a number too large for single precision was accepted");
    }
}

void check_text_field(std::string_view line, std::size_t read_position) {
    const std::size_t field = after_blanks(line, read_position);
    fill_line(line, read_position);
    const std::string text = machine::read_text_field();
    const std::size_t now = machine::input_line().read_position;
    FUZZ_CHECK(now >= field + text.size() && now <= line.size(), "read position after a text");
    if (field < line.size() && line[field] == '"') {
        FUZZ_CHECK(line.substr(field + 1, text.size()) == text, "a quoted field not from the line");
        FUZZ_CHECK(text.find('"') == std::string::npos, "a quoted field holds a quote");
    } else {
        FUZZ_CHECK(line.substr(field, text.size()) == text, "a field not from the line");
        FUZZ_CHECK(text.find(',') == std::string::npos, "a plain field holds a comma");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t start = data[0] % (text.size() + 1);

    check_parse(text, start);
    const ParsedNumber parsed = parse_number(text, start);
    if (fits_single(parsed.value)) check_print_round_trip(stored(parsed.value));
    if (text.size() >= 4) {
        float bits;
        std::memcpy(&bits, text.data(), sizeof bits);
        check_print_round_trip(bits);
    }

    const std::string_view line = text.substr(0, machine::InputLineCapacity);
    const std::size_t read_position = data[1] % (line.size() + 1);
    check_number_field(line, read_position);
    check_text_field(line, read_position);
    return 0;
}
