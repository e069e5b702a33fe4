// The trace: records into a bounded buffer, which a thread of its own writes
// to the file.
#include "host/posix/trace.h"

#include "host/posix/tty.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace host::posix::trace {
namespace {

// Room for a few seconds of a huge window's frames; beyond it records drop.
constexpr std::size_t BufferBytes = 1 << 20;
// The most the writer takes out of the buffer at once.
constexpr std::size_t WriteChunk = 64 * 1024;
// At the end the trace waits this long at most for the file to take it all.
constexpr std::int64_t FinishWaitNs = 100'000'000;
constexpr std::int64_t FinishCheckNs = 1'000'000;
// A record waits this many turns at most for the writer to let go of the
// buffer (it holds it for one copy), so that even a signal handler that
// came in on a thread holding it goes on.
constexpr int LockTurns = 1 << 20;

const char* const KeyNames[] = {
    "Character", "F1",   "F2",  "F3",     "F4",     "F5",     "F6",       "F7",
    "F8",        "F9",   "F10", "F11",    "F12",    "Up",     "Down",     "Left",
    "Right",     "Home", "End", "Insert", "Delete", "PageUp", "PageDown", "Other",
};

const char* const ColourModeNames[] = {"Ansi16", "TrueColour", "Palette256", "None", "Monochrome"};
const char* const AlternateScreenModes[] = {"1049", "47", "1047"};

struct Trace {
    int fd = -1;
    std::unique_ptr<char[]> buffer;
    // Counted from the start, never wrapped: used bytes are head - tail.
    std::size_t head = 0;
    std::size_t tail = 0;
    std::atomic_flag locked = ATOMIC_FLAG_INIT;
    std::atomic<bool> active{false};
    std::atomic<bool> writing{false};
    std::atomic<std::uint64_t> dropped{0};
    std::int64_t start_ns = 0;
    tty::WakePipe wake;
};

Trace the_trace;

bool lock() {
    for (int turn = 0; turn < LockTurns; ++turn)
        if (!the_trace.locked.test_and_set(std::memory_order_acquire)) return true;
    return false;
}

// The writer's own thread waits as long as it takes: records hold the buffer
// only for a copy, and a writer that gave up would sleep on what they left.
void lock_for_writer() {
    while (the_trace.locked.test_and_set(std::memory_order_acquire)) {}
}

void unlock() {
    the_trace.locked.clear(std::memory_order_release);
}

// Bytes as they are where they print, everything else as \xNN: a record
// stays one line, and nothing in it acts on the terminal it is read on.
bool printable(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7f && byte != '\\';
}

std::size_t escaped_size(std::string_view bytes) {
    std::size_t size = 0;
    for (const char c : bytes)
        size += printable(static_cast<std::uint8_t>(c)) ? 1 : 4;
    return size;
}

// Caller holds the lock and has made room.
void put(char c) {
    the_trace.buffer[the_trace.head++ % BufferBytes] = c;
}

void put(std::string_view text) {
    for (const char c : text)
        put(c);
}

void put_escaped(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (printable(byte)) {
            put(c);
            continue;
        }
        put("\\x");
        put(Hex[byte >> 4]);
        put(Hex[byte & 15]);
    }
}

// Decimal digits of `value`, into `out` (room for 20); returns their count.
std::size_t format_decimal(std::uint64_t value, char* out) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

// The record's time: seconds since the start, to the microsecond.
std::string_view format_time(char (&out)[32]) {
    const std::int64_t elapsed = tty::now_ns() - the_trace.start_ns;
    const auto micros = static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed / 1000);
    std::size_t length = format_decimal(micros / 1'000'000, out);
    out[length++] = '.';
    char fraction[20];
    const std::size_t digits = format_decimal(micros % 1'000'000, fraction);
    for (std::size_t pad = digits; pad < 6; ++pad)
        out[length++] = '0';
    for (std::size_t i = 0; i < digits; ++i)
        out[length++] = fraction[i];
    return {out, length};
}

// One record: its time, its kind, `plain` as it is and `bytes` escaped.
void record(std::string_view kind, std::string_view plain, std::string_view bytes = {}) {
    if (!the_trace.active.load(std::memory_order_acquire)) return;
    char time[32];
    const std::string_view at = format_time(time);
    const std::size_t size =
        at.size() + 1 + kind.size() + 1 + plain.size() + escaped_size(bytes) + 1;
    if (!lock()) {
        ++the_trace.dropped;
        return;
    }
    const bool was_empty = the_trace.head == the_trace.tail;
    if (the_trace.head - the_trace.tail + size > BufferBytes) {
        unlock();
        ++the_trace.dropped;
        return;
    }
    put(at);
    put(' ');
    put(kind);
    put(' ');
    put(plain);
    put_escaped(bytes);
    put('\n');
    unlock();
    if (was_empty) tty::wake(the_trace.wake);
}

// Out of the buffer into `chunk`: the count of bytes taken.
std::size_t take(char* chunk) {
    lock_for_writer();
    std::size_t count = 0;
    while (the_trace.tail != the_trace.head && count < WriteChunk)
        chunk[count++] = the_trace.buffer[the_trace.tail++ % BufferBytes];
    // Marked while still under the lock: the end sees taken bytes as not yet written.
    if (count > 0) the_trace.writing = true;
    unlock();
    return count;
}

// A file that fails (a full disk) loses what it could not take; the
// program goes on.
void write_out(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(the_trace.fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void run_writer() {
    auto chunk = std::make_unique<char[]>(WriteChunk);
    for (;;) {
        tty::drain_wakes(the_trace.wake);
        const std::size_t count = take(chunk.get());
        if (count == 0) {
            tty::wait_for_wake_or_room(the_trace.wake, -1, -1);
            continue;
        }
        write_out(chunk.get(), count);
        the_trace.writing = false;
    }
}

bool buffer_written() {
    if (!lock()) return false;
    const bool empty = the_trace.head == the_trace.tail;
    unlock();
    return empty && !the_trace.writing;
}

std::string_view flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

bool create(const char* path) {
    the_trace.fd = ::open(path,
                          O_WRONLY | O_CREAT // a new file...
                              | O_EXCL       // ...never one that is there, nor a link
                              | O_NOFOLLOW   // a link is refused even where O_EXCL is not kept
                              | O_NOCTTY     // a device named by mistake does not become ours
                              | O_CLOEXEC,   // not handed on to anything we might run
                          0600);             // the user's alone: it holds all that was typed
    return the_trace.fd >= 0;
}

bool start(int fd) {
    if (fd >= 0) the_trace.fd = fd;
    if (the_trace.fd < 0 || the_trace.active) return false;
    the_trace.wake = tty::open_wake_pipe();
    if (the_trace.wake.read_end < 0) return false;
    the_trace.buffer = std::make_unique<char[]>(BufferBytes);
    the_trace.start_ns = tty::now_ns();
    try {
        std::thread(run_writer).detach();
    } catch (const std::system_error&) {
        return false;
    }
    the_trace.active.store(true, std::memory_order_release);
    return true;
}

bool active() {
    return the_trace.active.load(std::memory_order_acquire);
}

void input(std::span<const std::uint8_t> bytes) {
    record("in", {}, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void dropped_input(std::size_t count) {
    char digits[20];
    record("in-dropped", {digits, format_decimal(count, digits)});
}

void key(const machine::Keystroke& key) {
    if (!active()) return;
    const auto id = static_cast<std::size_t>(key.id);
    // "F2", "Character 65", "Left shift ctrl": the name, the code, the modifiers.
    char text[64];
    std::size_t length = 0;
    const auto append = [&](std::string_view part) {
        for (const char c : part)
            if (length < sizeof text) text[length++] = c;
    };
    append(id < std::size(KeyNames) ? KeyNames[id] : "Unknown");
    if (key.id == machine::KeyId::Character) {
        char digits[20];
        append(" ");
        append({digits, format_decimal(key.code, digits)});
    }
    if (key.modifiers & machine::modifier::Shift) append(" shift");
    if (key.modifiers & machine::modifier::Alt) append(" alt");
    if (key.modifiers & machine::modifier::Ctrl) append(" ctrl");
    record("key", {text, length});
}

void output(std::string_view bytes) {
    record("out", {}, bytes);
}

void capabilities(const render::TerminalCapabilities& c, const char* terminal) {
    if (!active()) return;
    const auto mode = static_cast<std::size_t>(c.colours);
    const std::string_view colours =
        mode < std::size(ColourModeNames) ? ColourModeNames[mode] : "?";
    // Allocates, which is well before any record needs it not to.
    std::string text;
    const auto field = [&](std::string_view name, std::string_view value) {
        text.append(name).append("=").append(value).append(" ");
    };
    field("cursor", flag(c.can_position_cursor));
    field("alternate_screen", flag(c.has_alternate_screen));
    field("alternate_screen_may_be_off", flag(c.may_ignore_alternate_screen));
    field("alternate_screen_mode",
          AlternateScreenModes[static_cast<std::size_t>(c.alternate_screen)]);
    field("mouse", flag(c.reports_mouse));
    field("column_address", flag(c.has_column_address));
    field("bce", flag(c.erase_uses_background));
    field("ech", flag(c.has_erase_characters));
    field("rep", flag(c.has_repeat));
    field("bright_backgrounds", flag(c.has_bright_backgrounds));
    field("bold", flag(c.has_bold));
    field("blink", flag(c.has_blink));
    field("reverse", flag(c.has_reverse));
    field("ends_bold_alone", flag(c.ends_bold_alone));
    field("ends_blink_alone", flag(c.ends_blink_alone));
    field("ends_reverse_alone", flag(c.ends_reverse_alone));
    field("cursor_colour", flag(c.has_cursor_colour));
    field("colours", colours);
    text += "TERM=";
    record("capabilities", text, terminal == nullptr ? "(unset)" : terminal);
}

void finish(std::string_view reason, int number) {
    if (!active()) return;
    char digits[20];
    const std::string_view value =
        number >= 0
            ? std::string_view(digits, format_decimal(static_cast<std::uint64_t>(number), digits))
            : std::string_view();
    record("end", reason, value);
    char dropped[20];
    record("dropped-records", {dropped, format_decimal(the_trace.dropped, dropped)});
    const std::int64_t give_up = tty::now_ns() + FinishWaitNs;
    while (!buffer_written() && tty::now_ns() < give_up) {
        const timespec pause{0, FinishCheckNs};
        nanosleep(&pause, nullptr);
    }
}

std::uint64_t dropped_records() {
    return the_trace.dropped;
}

} // namespace host::posix::trace
