#pragma once
// The seam filled by the Windows console: console modes instead of termios,
// key records read on a thread of the platform's own, waits on an event.

#include "host/platform.h"
#include "host/windows/cell_console.h"
#include "host/windows/console.h"

#include <windows.h>

namespace host::windows {

class ConsolePlatform final : public host::Platform {
  public:
    // `cells` draws the screen where the console takes no sequences; it must
    // outlive the platform, and is nullptr where sequences are drawn.
    ConsolePlatform(ConsoleHandles handles, const SavedConsole& saved, CellConsole* cells);

    long write(std::string_view bytes) override;
    bool write_before(std::string_view bytes, std::int64_t deadline_ns) override;
    bool takes_cells() const override;
    void draw_cells(std::span<const host::CellChange> changed, const host::Cursor& cursor) override;
    host::WindowSize window_size() override;
    std::int64_t line_bytes_per_second() override;
    std::int64_t now_ns() override;
    void wait(std::int64_t deadline_ns, bool for_room) override;
    void wake() override;
    bool enter_program_modes() override;
    bool restore_modes(bool drop_output) override;
    void stop_input() override;
    [[noreturn]] void exit(int status) override;

    const ConsoleHandles& handles() const { return handles_; }
    // Everything enter_program_modes changed given back: for the ends that
    // do not pass through exit (a crash).
    void restore_console();

  private:
    bool write_all(HANDLE output, std::string_view bytes);

    ConsoleHandles handles_;
    SavedConsole saved_;
    CellConsole* cells_;
    HANDLE wake_event_;
    LARGE_INTEGER ticks_per_second_{};
};

} // namespace host::windows
