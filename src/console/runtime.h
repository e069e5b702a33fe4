#pragma once
// The program's life as a process: start, orderly end, run-time errors,
// arithmetic faults, and the waits that hand the screen to the terminal.

#include <cstdint>
#include <string>

namespace console {

// Where the program called a step that can fail. Every console operation that
// can raise a run-time error takes one, defaulted to its caller's position.
// Built on the compiler's call-site builtins, which GCC and clang both have
// (std::source_location is missing from some clang and library pairings).
class CallSite {
  public:
    static constexpr CallSite current(const char* file = __builtin_FILE(),
                                      std::uint32_t line = __builtin_LINE()) {
        return CallSite(file, line);
    }
    constexpr const char* file_name() const { return file_; }
    constexpr std::uint32_t line() const { return line_; }

  private:
    constexpr CallSite(const char* file, std::uint32_t line) : file_(file), line_(line) {}
    const char* file_;
    std::uint32_t line_;
};

// One fixed positive number per call site, the same on every run.
std::uint32_t place_of(CallSite site);

namespace error_code {
inline constexpr std::uint16_t IllegalArgument = 5;
inline constexpr std::uint16_t Overflow = 6;
inline constexpr std::uint16_t DivisionByZero = 11;
inline constexpr std::uint16_t HandlerReserveExhausted = 201;
} // namespace error_code

// The routine a program hands to start_program, and the form of a key handler.
using Routine = void (*)();

// Takes over the terminal, runs program_main and never returns.
[[noreturn]] void start_program(Routine program_main);
void init_program();
[[noreturn]] void end_program();
[[noreturn]] void raise_runtime_error(std::uint16_t code, CallSite at);
[[noreturn]] void raise_runtime_error(std::uint16_t code, std::uint32_t place);

// "Error 6 at pgm-ctr: 310": the report line, without a line break.
std::string runtime_error_report(std::uint16_t code, std::uint32_t place);

// Leaves the running handler (and everything it interrupted) for good and
// runs `routine` in its place on a fresh stack, with no activation left open.
[[noreturn]] void transfer_control(Routine routine);

// Arithmetic faults.
enum class ArithFault { InvalidOperation, DivisionByZero, Overflow };
enum class ArithOperation { Division, IntegerConversion, Other };
void note_arith_fault(ArithFault fault, ArithOperation operation);
void check_arith_fault(CallSite at = CallSite::current());
std::uint16_t pending_arith_fault();
void clear_arith_fault();

// Program arithmetic: each step is evaluated in the 80-bit format and its
// fault flags are read right after it, so a fault is noted against the step
// that caused it. arith_store rounds to single precision (overflow: code 6).
long double arith_add(long double a, long double b);
long double arith_sub(long double a, long double b);
long double arith_mul(long double a, long double b);
long double arith_div(long double a, long double b);
float arith_store(long double value);
bool arith_equal(long double a, long double b);
bool arith_less(long double a, long double b);
bool arith_greater(long double a, long double b);

// A store or a comparison of the program followed at once by its fault check,
// raised at the caller's place.
float checked_store(long double value, CallSite at = CallSite::current());
bool checked_equal(long double a, long double b, CallSite at = CallSite::current());
bool checked_less(long double a, long double b, CallSite at = CallSite::current());
bool checked_greater(long double a, long double b, CallSite at = CallSite::current());

// Yes/no settings from the environment: T or Y yes, F or N no (either case).
enum class Setting { Unset, Yes, No };
Setting read_setting(const char* name);

// --- The screen's way to the terminal -------------------------------------

// The grid changed: a frame goes out when one is due (about 60 a second).
void note_screen_change();
// Sends whatever the terminal does not show yet.
void present_screen();

// Blocking waits. Take the count, test the condition, then wait on the count:
//   for (;;) { auto seen = event_count(); if (ready()) break; wait_for_event(seen); }
// wait_for_event shows the screen first and repaints when the window asks.
std::uint32_t event_count();
void wait_for_event(std::uint32_t seen);
// The steady clock in nanoseconds since its epoch, the time sleep_until_ns takes.
std::int64_t steady_clock_ns();
// Sleeps until the moment given (steady_clock_ns), showing frames as they fall due.
void sleep_until_ns(std::int64_t steady_ns);
// The keyboard layer (and signals) say that something arrived.
void signal_event();
// The keyboard layer found the terminal gone (end of input, hang-up): the
// terminal is handed back and the process ends.
[[noreturn]] void terminal_lost();

} // namespace console
