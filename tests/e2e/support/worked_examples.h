#pragma once
// Whole tests with the score and verdict each gives: the native end-to-end
// tests check them, and the browser edition's tests replay the same entries
// against the native program's own screens for them.

#include "support/whole_test.h"

#include <string>
#include <vector>

namespace e2e {

struct WorkedExample {
    WholeTest entries;
    std::string score;        // as the bar's end shows it
    std::string verdict_tail; // each differs from the one before
};

inline const std::vector<WorkedExample>& worked_examples() {
    static const std::vector<WorkedExample> examples = {
        {{{"ROMEO", "20", "3"}, {"GIULIETTA", "18", "7"}}, " 36 ", "Devi Sforzarti di più...   "},
        {{{"ROMEO", "10", "1"}, {"GIULIETTA", "10", "1"}}, " 35 ", "Non è poi così drammatico.."},
        {{{"ROMEO", "35", "12"}, {"GIULIETTA", "40", "12"}}, " 60 ", "VAIVAIVAIVAI!!!!!!!!!      "},
        {{{"ROMEO", "33", "5"}, {"GIULIETTA", "12", "9"}}, " 20 ", "La vedo brutta...          "},
        {{{"ROMEO", "1", "4"}, {"GIULIETTA", "1", "4"}}, " 5 ", "Veramente una Chiavica..   "},
        {{{"ROMEO", "100", "8"}, {"GIULIETTA", "100", "8"}}, " 60 ", "VAIVAIVAIVAI!!!!!!!!!      "},
    };
    return examples;
}

} // namespace e2e
