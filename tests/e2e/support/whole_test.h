#pragma once
// One whole test typed into the program: his name, letter number and birth
// month, then hers, each entry ended by Enter, as the six screens ask.

#include "support/pty_session.h"

#include <array>
#include <functional>
#include <string>

namespace e2e {

struct Person {
    std::string name;
    std::string letter_number;
    std::string birth_month;
};

struct WholeTest {
    Person him;
    Person her;
};

// Fields 0 to 5 in the order the screens ask for them.
inline constexpr int FieldCount = 6;
std::array<std::string, FieldCount> entries_of(const WholeTest& test);

// Every key of the fields from `first_field` on, typed ahead at once: each
// entry and Enter.
std::string keys_of(const WholeTest& test, int first_field = 0);

// Where the typing may wait, for a field's prompt or for what the typed entry
// shows: a pause that returns false stops the typing.
struct Pauses {
    std::function<bool(int field)> before_field{};
    std::function<bool(int field)> before_enter{};
};

// Types the fields from `first_field` on, one after the other, pausing
// where asked. False when a pause gave up.
bool type_whole_test(PtySession& session, const WholeTest& test, const Pauses& pauses = {},
                     int first_field = 0);

} // namespace e2e
