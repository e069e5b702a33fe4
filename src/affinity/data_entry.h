#pragma once
// The six data entry screens: name, letter number and birth month of him and her.

#include <string>

namespace affinity {

struct PersonEntry {
    std::string name; // code page 437 bytes
    float letter_number = 0;
    float birth_month = 0;
};

// Him ("LUI") and her ("LEI"), filled in by every test.
PersonEntry& him();
PersonEntry& her();

// Shows the six screens in order and fills in him() and her().
void run_data_entry();

} // namespace affinity
