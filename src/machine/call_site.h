#pragma once
// Where the program called a step that can fail, and the fixed number that
// names that place in a run-time error report.

#include <cstdint>

namespace machine {

// Every console operation that can raise a run-time error takes one,
// defaulted to its caller's position. Built on the compiler's call-site
// builtins, which GCC and clang both have (std::source_location is missing
// from some clang and library pairings).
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

// A unit of the program: the file that defines one at namespace scope gives
// its places the number `number` (1 to 8), whatever the file is called.
//   const machine::ProgramUnit unit{3};
// Places in any other file count as unit 9.
class ProgramUnit {
  public:
    explicit ProgramUnit(std::uint32_t number, const char* file = __builtin_FILE());
};

// One fixed positive number per call site, the same on every run: the
// unit's number times 10000, plus the line.
std::uint32_t place_of(CallSite site);

} // namespace machine
