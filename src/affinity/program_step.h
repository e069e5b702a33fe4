#pragma once
// The program runs as a sequence of steps with a key-trap poll after each
// one: that poll is the only point at which a served key changes the flow,
// so a key is never served in the middle of a step. Each step takes the
// PC's time for a step, which the machine keeps.

#include "machine/call_site.h"
#include "machine/step.h"
#include "machine/text_screen.h"

#include <string_view>
#include <type_traits>
#include <utility>

namespace affinity {

// Runs one step and then polls; returns what the step returns. `at` is the
// poll's place, where one handler activation too many is reported (error 201).
template <typename Step>
std::invoke_result_t<Step> step(Step&& body, machine::CallSite at = machine::CallSite::current()) {
    if constexpr (std::is_void_v<std::invoke_result_t<Step>>) {
        std::forward<Step>(body)();
        machine::step_done(at);
    } else {
        auto result = std::forward<Step>(body)();
        machine::step_done(at);
        return result;
    }
}

// One printed line: the text, then the end of the line, as a single step.
inline void print_line(std::string_view text, machine::CallSite at = machine::CallSite::current()) {
    step(
        [text] {
            machine::print_text(text);
            machine::end_line();
        },
        at);
}

} // namespace affinity
