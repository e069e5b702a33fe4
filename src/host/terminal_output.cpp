// Frames as a terminal's bytes: only the hosts of a terminal link this, so a
// platform that draws cells carries no renderer of bytes.
#include "host/frame_output.h"
#include "host/frame_pacing.h"
#include "host/host.h"
#include "host/terminal_session.h"
#include "machine/text_grid.h"
#include "render/control_sequence.h"
#include "render/frame.h"
#include "render/frame_writer.h"
#include "render/terminal_handover.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

namespace host {
namespace {

// Asked once, at the first take-over, for the frames to be drawn whole
// where the terminal knows how. The answer (DECRPM) comes with the keys:
// only a mode that is set or reset can be switched; one permanently set or
// reset (3, 4), or not recognised (0), is never asked for.
constexpr std::uint8_t ModeSet = 1;
constexpr std::uint8_t ModeReset = 2;

class TerminalOutput final : public FrameOutput {
  public:
    // What the terminal can do and its character set, for the program's whole life.
    void set_terminal(const render::TerminalCapabilities& capabilities,
                      const render::GlyphEncoding& encoding);

    void taken(Platform& platform) override;
    bool caught_up(Platform& platform) override;
    bool present(Platform& platform, bool repaint) override;
    std::uint64_t shown_revision() const override { return shown_screen_; }
    bool behind(Platform& platform) const override;
    std::int64_t line_free_ns() const override { return line_free_ns_; }
    std::string_view unsent() const override;
    std::string_view hand_back_bytes() const override;
    void handed_back(bool locked) override;
    // An answer that synchronized update is set or reset, so can be
    // switched, lets the frames use it from the next one on.
    void note_mode_report(std::uint16_t mode, std::uint8_t state) override;
    // From the next frame on the cursor takes the typed text's colour, and
    // the hand-back gives this one back.
    void note_cursor_colour(std::string_view colour) override;

  private:
    std::string_view unsent_bytes() const;
    void forget_unsent();
    void note_carried(Platform& platform, long bytes);
    bool line_busy(Platform& platform) const;
    void send_unsent(Platform& platform);
    void start_repaint(Platform& platform);
    void adopt_synchronized_update();
    void adopt_cursor_colour();

    render::FrameWriter writer_;
    // Bytes the terminal has not taken yet, from `unsent_from_` on. The
    // writer counts them as shown: they always go out, ahead of anything newer.
    std::string unsent_;
    std::size_t unsent_from_ = 0;
    // The take-over waits for the first frame, so that both go out as one.
    std::string take_over_;
    // On a line of known speed, when it will have carried all we wrote: a
    // new frame waits for that, so that the frames in between are never made
    // and what arrives is the latest screen, not a queue of old ones.
    std::int64_t line_bytes_per_second_ = 0;
    std::atomic<std::int64_t> line_free_ns_{0};
    std::uint64_t shown_screen_ = ~0ULL; // program thread only
    // Until the terminal has taken a byte of ours there is nothing to hand back.
    std::atomic<bool> sent_any_{false};
    std::atomic<bool> synchronized_update_known_{false};
    render::TerminalCapabilities capabilities_;
    bool queried_ = false;
    // A frame gave the cursor a colour, which the hand-back gives back.
    std::atomic<bool> cursor_colour_set_{false};
    // The hand-back by what the frames changed, [synchronized update
    // known][cursor colour set]: made before any thread starts, read by the
    // crash handler.
    std::array<std::array<std::string, 2>, 2> hand_backs_;
    // Where the entry has no way back to the terminal's own cursor colour:
    // the hand-back that sets the colour it reported again, [synchronized
    // update known], made once the answer came and read only after.
    std::atomic<bool> cursor_colour_reported_{false};
    std::array<std::string, 2> reported_colour_hand_backs_;
};

void TerminalOutput::set_terminal(const render::TerminalCapabilities& capabilities,
                                  const render::GlyphEncoding& encoding) {
    capabilities_ = capabilities;
    // Before the crash handler is set: nothing reads these bytes yet.
    for (const bool synchronized_update : {false, true})
        for (const bool cursor_colour : {false, true})
            hand_backs_[synchronized_update][cursor_colour] =
                render::hand_back_sequence(capabilities, {synchronized_update, cursor_colour});
    writer_.set_capabilities(capabilities);
    writer_.set_glyph_encoding(encoding);
}

void TerminalOutput::note_mode_report(std::uint16_t mode, std::uint8_t state) {
    if (mode == render::sequence::SynchronizedUpdateMode &&
        (state == ModeSet || state == ModeReset))
        synchronized_update_known_ = true;
}

void TerminalOutput::note_cursor_colour(std::string_view colour) {
    // The first answer only: the crash handler may be reading the hand-back.
    if (cursor_colour_reported_ || !render::asks_cursor_colour(capabilities_)) return;
    for (const bool synchronized_update : {false, true})
        reported_colour_hand_backs_[synchronized_update] =
            render::hand_back_sequence(capabilities_, {synchronized_update, true, colour});
    cursor_colour_reported_ = true;
}

void TerminalOutput::taken(Platform& platform) {
    // Read at every take-over: the line may have changed while stopped.
    line_bytes_per_second_ = platform.line_bytes_per_second();
    // Queued, never written here: the signal thread must not wait for the
    // terminal. Whatever was left unsent before a stop is moot now.
    forget_unsent();
    take_over_ = render::take_over_sequence(capabilities_);
    // After the take-over, so that what a terminal that does not know the
    // query shows of it lands on the alternate screen, or, without one,
    // before the first frame's clear. Raw mode is already on: the answer is
    // never echoed.
    if (!queried_ && capabilities_.reads_answers)
        take_over_ += render::sequence::SynchronizedUpdateQuery;
    if (!queried_ && render::asks_cursor_colour(capabilities_))
        take_over_ += render::sequence::CursorColourQuery;
    queried_ = true;
}

// Async-signal-safe: it only reads.
std::string_view TerminalOutput::hand_back_bytes() const {
    if (!sent_any_) return {};
    const bool synchronized_update = synchronized_update_known_;
    if (cursor_colour_set_ && cursor_colour_reported_)
        return reported_colour_hand_backs_[synchronized_update];
    return hand_backs_[synchronized_update][cursor_colour_set_];
}

std::string_view TerminalOutput::unsent() const {
    return sent_any_ ? unsent_bytes() : std::string_view{};
}

void TerminalOutput::handed_back(bool locked) {
    if (locked) forget_unsent();
    // The terminal's own colour is back; a resumed frame sets it again.
    cursor_colour_set_ = false;
}

void TerminalOutput::adopt_synchronized_update() {
    if (!synchronized_update_known_ || capabilities_.has_synchronized_update) return;
    capabilities_.has_synchronized_update = true;
    writer_.set_capabilities(capabilities_);
}

void TerminalOutput::adopt_cursor_colour() {
    if (!cursor_colour_reported_ || capabilities_.cursor_colour_reported) return;
    capabilities_.cursor_colour_reported = true;
    writer_.set_capabilities(capabilities_);
}

std::string_view TerminalOutput::unsent_bytes() const {
    return std::string_view(unsent_).substr(unsent_from_);
}

void TerminalOutput::forget_unsent() {
    unsent_.clear();
    unsent_from_ = 0;
}

void TerminalOutput::note_carried(Platform& platform, long bytes) {
    const std::int64_t rate = line_bytes_per_second_;
    if (rate == 0) return;
    const std::int64_t from = std::max(line_free_ns_.load(), platform.now_ns());
    line_free_ns_ = from + bytes * 1'000'000'000 / rate;
}

bool TerminalOutput::line_busy(Platform& platform) const {
    return line_free_ns_ > platform.now_ns();
}

// Gives the terminal what it takes now, without waiting.
void TerminalOutput::send_unsent(Platform& platform) {
    if (unsent_bytes().empty()) return;
    const long taken = platform.write(unsent_bytes());
    // A terminal that is gone takes nothing more; the keyboard layer sees it end.
    if (taken < 0) return forget_unsent();
    if (taken > 0) {
        sent_any_ = true;
        note_carried(platform, taken);
    }
    unsent_from_ += static_cast<std::size_t>(taken);
    if (unsent_bytes().empty()) forget_unsent();
}

bool TerminalOutput::caught_up(Platform& platform) {
    send_unsent(platform);
    return unsent_bytes().empty() && !line_busy(platform);
}

// The next frame repaints the whole window.
void TerminalOutput::start_repaint(Platform& platform) {
    const auto size = platform.window_size();
    writer_.set_terminal_size(size.rows, size.columns);
    writer_.invalidate();
    shown_screen_ = ~0ULL;
}

bool TerminalOutput::present(Platform& platform, bool repaint) {
    adopt_synchronized_update();
    adopt_cursor_colour();
    if (repaint) start_repaint(platform);
    const auto& screen = machine::screen();
    if (screen.revision() == shown_screen_ && take_over_.empty()) return false;
    if (!take_over_.empty()) {
        unsent_ += take_over_;
        take_over_.clear();
        writer_.assume_cursor_hidden();
    }
    writer_.write_frame(render::frame_of(screen), unsent_);
    // Before the bytes go out, so that a crash hand-back after them undoes it.
    if (writer_.take_cursor_colour_sent()) cursor_colour_set_ = true;
    // While a huge window's border is being painted the screen counts as not
    // shown yet, so that frames go on until the border is whole.
    shown_screen_ = writer_.border_pending() ? ~0ULL : screen.revision();
    const bool made = !unsent_bytes().empty();
    send_unsent(platform);
    return made;
}

// The rest of a huge window's border waits for room just as unsent bytes
// do; on a slow line it waits for the line instead, like any frame.
bool TerminalOutput::behind(Platform& platform) const {
    return !unsent_bytes().empty() || (writer_.border_pending() && !line_busy(platform));
}

} // namespace

// Here, not with the rest of host.h: only a terminal's host links the bytes.
void attach(Platform& platform, const render::TerminalCapabilities& capabilities,
            const render::GlyphEncoding& encoding) {
    if (platform.takes_cells()) return attach_cells(platform);
    static TerminalOutput output;
    output.set_terminal(capabilities, encoding);
    session::set_output(platform, output);
    install_frame_pacing(platform);
}

} // namespace host
