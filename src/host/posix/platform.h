#pragma once
// The seam filled by a POSIX terminal: termios, our own non-blocking
// descriptor for output, poll and a wake pipe.

#include "host/platform.h"
#include "host/posix/tty.h"

namespace host::posix {

class PosixPlatform final : public host::Platform {
  public:
    // The terminal on `input_fd` and `output_fd`; nothing is opened yet.
    PosixPlatform(int input_fd, int output_fd);
    // Our own descriptor for writing to the terminal; false when there is none.
    bool open_output();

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
    int input_fd_;
    int terminal_fd_;
    int output_fd_ = -1;        // set before any thread starts; read by the crash handler
    bool one_terminal_ = false; // input and output are the same terminal
    tty::WakePipe wake_pipe_;
};

} // namespace host::posix
