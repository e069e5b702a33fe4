#pragma once
// Building control sequences: CSI, decimal parameters, their lengths.

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

inline constexpr std::string_view ControlSequenceIntroducer = "\x1b[";

inline std::size_t decimal_length(int value) {
    std::size_t length = 1;
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

inline void append_decimal(int value, std::string& out) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        out += digits[--count];
}

// CSI count final, as the erase and repeat sequences take it.
inline std::size_t counted_sequence_length(int count) {
    return ControlSequenceIntroducer.size() + decimal_length(count) + 1;
}

inline void append_counted_sequence(int count, char final, std::string& out) {
    out += ControlSequenceIntroducer;
    append_decimal(count, out);
    out += final;
}

} // namespace console
