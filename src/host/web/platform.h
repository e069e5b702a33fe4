#pragma once
// The seam filled by a browser page: one thread, no signals, no modes. The
// page draws the cells itself, on a canvas, and takes each frame at once;
// a wait yields to the page's event loop until a callback wakes it.

#include "host/platform.h"

namespace host::web {

class PagePlatform final : public host::Platform {
  public:
    bool takes_cells() const override { return true; }
    void draw_cells(std::span<const host::CellChange> changed, const host::Cursor& cursor) override;
    long write(std::string_view bytes) override;
    bool write_before(std::string_view bytes, std::int64_t deadline_ns) override;
    host::WindowSize window_size() override;
    std::int64_t line_bytes_per_second() override;
    std::int64_t now_ns() override;
    void wait(std::int64_t deadline_ns, bool for_room) override;
    void wake() override;
    bool enter_program_modes() override;
    bool restore_modes(bool drop_output) override;
    void stop_input() override;
    [[noreturn]] void exit(int status) override;

  private:
    // One thread: set by a wake, from the program or a page callback, and
    // taken by the wait that it ends (or the next one).
    bool woken_ = false;
};

} // namespace host::web
