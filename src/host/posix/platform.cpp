#include "host/posix/platform.h"

#include "host/posix/keyboard_thread.h"
#include "host/posix/trace.h"

#include <unistd.h>

// The process ends with _exit, past the leak check a sanitizer would make
// at exit: it is made here, so that a leak fails the run that has it.
#if defined(__SANITIZE_ADDRESS__)
#define CHECK_LEAKS_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define CHECK_LEAKS_AT_EXIT 1
#endif
#endif
#ifdef CHECK_LEAKS_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

namespace host::posix {

PosixPlatform::PosixPlatform(int input_fd, int output_fd)
    : input_fd_(input_fd), terminal_fd_(output_fd), wake_pipe_(tty::open_wake_pipe()) {}

bool PosixPlatform::open_output() {
    output_fd_ = tty::open_output(terminal_fd_);
    one_terminal_ = output_fd_ >= 0 && tty::same_terminal(input_fd_, output_fd_);
    return output_fd_ >= 0;
}

long PosixPlatform::write(std::string_view bytes) {
    const long taken = tty::write_some(output_fd_, bytes);
    if (taken > 0) trace::output(bytes.substr(0, static_cast<std::size_t>(taken)));
    return taken;
}

// Written, and then carried: the hand-back arrives whole before the
// process ends, unless the terminal stopped taking it.
bool PosixPlatform::write_before(std::string_view bytes, std::int64_t deadline_ns) {
    trace::output(bytes);
    return tty::write_by(output_fd_, bytes, deadline_ns) && tty::drain_by(output_fd_, deadline_ns);
}

host::WindowSize PosixPlatform::window_size() {
    const tty::WindowSize size = tty::window_size(output_fd_);
    return {size.rows, size.columns};
}

std::int64_t PosixPlatform::line_bytes_per_second() {
    return tty::line_bytes_per_second(output_fd_);
}

std::int64_t PosixPlatform::now_ns() {
    return tty::now_ns();
}

void PosixPlatform::wait(std::int64_t deadline_ns, bool for_room) {
    if (tty::wait_for_wake_or_room(wake_pipe_, for_room ? output_fd_ : -1, deadline_ns))
        tty::drain_wakes(wake_pipe_);
}

void PosixPlatform::wake() {
    tty::wake(wake_pipe_);
}

bool PosixPlatform::enter_program_modes() {
    return tty::enter_raw_mode(input_fd_);
}

bool PosixPlatform::restore_modes(bool drop_output) {
    tty::restore_modes(input_fd_);
    // One call for both where both are the one terminal, as they almost always are.
    if (drop_output && one_terminal_) return tty::discard_queued(input_fd_, tty::Queued::Both);
    tty::discard_queued(input_fd_, tty::Queued::Input);
    if (!drop_output) return false;
    return output_fd_ >= 0 && tty::discard_queued(output_fd_, tty::Queued::Output);
}

void PosixPlatform::stop_input() {
    end_keyboard_layer();
}

void PosixPlatform::exit(int status) {
    trace::finish("exit status ", status);
#ifdef CHECK_LEAKS_AT_EXIT
    __lsan_do_leak_check();
#endif
    _exit(status);
}

} // namespace host::posix
