// Abuse through a real pseudo-terminal: random bytes, a flood, a window that
// keeps changing size, a terminal that goes away, and a program left idle.

#include "common/slow_build.h"
#include "support/pty_session.h"
#include "support/sanitized.h"
#include "support/whole_test.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr std::string_view TitleScreenLine = "versione 1.8 - Quirbaldo777";
constexpr std::string_view NumberPrompt = "lettere del SUO";
constexpr std::string_view MonthPrompt = "mese di nascita";
constexpr std::string_view HerNamePrompt = "nome di LEI";
constexpr std::string_view ClosingLine = "Premi F1 per uscire";
constexpr int BarColour = 5; // magenta

// A score of 60: the longest bar.
const WholeTest Score60{{"Romeo", "35", "12"}, {"Giulietta", "40", "12"}};

std::string cells(const VirtualTerminal& screen, int row, int column, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += utf8(screen.cell(row, column + i).glyph);
    return text;
}

bool prompt_is(const VirtualTerminal& screen, std::string_view prompt) {
    return screen.row_text(7).find(prompt) != std::string::npos;
}

bool result_complete(const VirtualTerminal& screen) {
    return screen.rows() >= 25 && screen.columns() >= 80 &&
           screen.row_text(23).find(ClosingLine) != std::string::npos;
}

// The bar of 60 in full and the score after it.
bool full_bar_of_60(const VirtualTerminal& screen) {
    for (int column = 12; column <= 59; ++column)
        if (!shows_full_block(screen.cell(13, column), BarColour)) return false;
    return cells(screen, 13, 60, 4) == " 60 ";
}

long status_kilobytes(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

void expect_handed_back(const PtySession& session) {
    EXPECT_FALSE(session.terminal().alternate_screen()) << session.screen_text();
    EXPECT_TRUE(session.terminal().cursor_visible()) << session.screen_text();
    EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
}

// Typed noise that never holds F1, F2 or Enter in any form the decoder knows,
// so the program's state after it is known: it can only edit the field.
class Noise {
  public:
    explicit Noise(unsigned seed) : random_(seed) {}

    std::string make(std::size_t size) {
        std::string out;
        while (out.size() < size) {
            switch (pick(8)) {
            case 0: // a run of printable text
                for (int i = pick(8) + 1; i > 0; --i)
                    filtered(out, static_cast<char>(0x20 + pick(0x5F)));
                break;
            case 1: { // control bytes: Ctrl+C, Ctrl+Z, Ctrl+\, XOFF and the rest
                const int byte = pick(33);
                filtered(out, static_cast<char>(byte == 32 ? 0x7F : byte));
                break;
            }
            case 2: out += Complete[pick(std::size(Complete))]; break;
            case 3: { // a sequence cut short (never a paste: terminals end one)
                const std::string_view whole = Complete[pick(std::size(Complete))];
                if (whole.starts_with(PasteStart)) break;
                for (char c : whole.substr(0, pick(static_cast<int>(whole.size()))))
                    filtered(out, c);
                break;
            }
            case 4: out += Utf8[pick(std::size(Utf8))]; break;
            case 5:
                for (char c : std::string_view(BadUtf8[pick(std::size(BadUtf8))]))
                    filtered(out, c);
                break;
            case 6: filtered(out, static_cast<char>(pick(256))); break;
            case 7: { // past the sequence length cap
                out += "\x1b[";
                for (int i = pick(150) + 50; i > 0; --i)
                    filtered(out, "0123456789;:<=>?"[pick(16)]);
                filtered(out, static_cast<char>(0x40 + pick(0x3F)));
                break;
            }
            }
        }
        return out;
    }

  private:
    static constexpr std::string_view PasteStart = "\x1b[200~";
    // Whole sequences, each safe wherever it lands: it starts with ESC, which
    // cuts short anything begun before it. A paste comes whole, as terminals
    // send one (with F1's bytes in it, which are text there).
    static constexpr std::string_view Complete[] = {"\x1b[A",
                                                    "\x1b[B",
                                                    "\x1b[C",
                                                    "\x1b[D",
                                                    "\x1bOA",
                                                    "\x1b[1;5D",
                                                    "\x1b[1;2C",
                                                    "\x1bO5A",
                                                    "\x1b[H",
                                                    "\x1b[F",
                                                    "\x1b[1~",
                                                    "\x1b[4~",
                                                    "\x1b[2~",
                                                    "\x1b[3~",
                                                    "\x1b[5~",
                                                    "\x1b[6~",
                                                    "\x1b[3;5~",
                                                    "\x1bOR",
                                                    "\x1bOS",
                                                    "\x1b[1;5R",
                                                    "\x1b[13;2~",
                                                    "\x1b[15~",
                                                    "\x1b[17~",
                                                    "\x1b[24~",
                                                    "\x1b[23~",
                                                    "\x1b[21;8~",
                                                    "\x1b[[C",
                                                    "\x1b[[E",
                                                    "\x1b[Z",
                                                    "\x1b[a",
                                                    "\x1bOd",
                                                    "\x1b[23$",
                                                    "\x1b[24^",
                                                    "\x1b[25@",
                                                    "\x1b\x1b",
                                                    "\x1b\x1b[A",
                                                    "\x1bx",
                                                    "\x1b"
                                                    "7",
                                                    "\x1b[4h",
                                                    "\x1b[200~x\x1bOP\x1b[201~",
                                                    "\x1b[201~",
                                                    "\x1b[I",
                                                    "\x1b[O",
                                                    "\x1b[?1;2c",
                                                    "\x1b]0;x\x07",
                                                    "\x1b[>1;5S",
                                                    "\x1b[99999~",
                                                    "\x1b[0;0;0;0;0;0A",
                                                    "\x1b[1;2;3H"};
    static constexpr const char* Utf8[] = {"\xc3\xa0",
                                           "\xc3\xa8",
                                           "\xc3\x9f",
                                           "\xe2\x82\xac",
                                           "\xe6\x97\xa5",
                                           "\xf0\x9f\x98\x80",
                                           "\xc2\xa0",
                                           "\xe2\x99\xaa" /* the glyph of byte 13 */,
                                           "\xe2\x86\x90" /* of 27 */,
                                           "\xe2\x96\x88",
                                           "\xe2\x95\x91"};
    static constexpr const char* BadUtf8[] = {
        "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xf5", "\xfe", "\xff",     "\xe2\x82", "\xf0\x9f\x98", "\x9b",         "\x8f"};

    int pick(std::size_t count) {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, count - 1)(random_));
    }

    // Drops what could end a field or make a trapped key out of what came before.
    static void filtered(std::string& out, char byte) {
        const char last = out.empty() ? '\0' : out.back();
        switch (byte) {
        case '\r':
        case '\n':
        case 'M': // SS3 M is keypad Enter; CSI M, N, Y, k and l are F1 and F2 with or
        case 'N': // without Shift or Ctrl on PuTTY's SCO keyboard
        case 'Y':
        case 'k':
        case 'l':
        case 'P':
        case 'Q': return;
        case '1':
        case '2':
            if (last == '1') return; // CSI 11 and 12 are F1 and F2 in any form
            break;
        case '[':
            if (last == '[') return; // the Linux console's function keys
            break;
        }
        out += byte;
    }

    std::mt19937 random_;
};

// Writes in small uneven pieces, reading output in between, as a fast typist
// or a paste would arrive.
void type_in_pieces(PtySession& session, std::string_view bytes, unsigned seed) {
    std::mt19937 random(seed);
    while (!bytes.empty()) {
        const auto size = std::min<std::size_t>(bytes.size(), 1 + random() % 256);
        session.send(bytes.substr(0, size));
        bytes.remove_prefix(size);
        session.wait_until([](const VirtualTerminal&) { return true; }, 0ms);
    }
}

// Whatever the noise left in a field, empties it and ends in a known state
// of the key decoder: a sequence cut short is ended, a paste it opened is
// closed (as a terminal always closes one), and what it typed is erased.
std::string erase_field() {
    return "\x01\x1b[201~\x01" + std::string(300, '\x7f');
}

class Soak : public ::testing::Test {
  protected:
    std::unique_ptr<PtySession> session;

    void start(bool paced = false) {
        Launch launch{.program = CUPIDOMETRON_BINARY};
        if (paced)
            launch.unset_environment = {"CUPIDOMETRON_FAST"};
        else
            launch.environment = {"CUPIDOMETRON_FAST=Y"};
        session = std::make_unique<PtySession>(launch);
        ASSERT_TRUE(session->wait_for_text(23, TitleScreenLine)) << session->screen_text();
    }

    bool wait_for_prompt(std::string_view prompt) {
        return session->wait_until([&](const VirtualTerminal& s) {
            return prompt_is(s, prompt) && s.cursor_row() == 9 && s.cursor_column() == 3;
        });
    }

    // The test from `first_field` on: each of his fields once its prompt
    // shows, hers typed ahead.
    void type_test(const WholeTest& test, int first_field = 0) {
        const auto prompt_shows = [this](int field) {
            switch (field) {
            case 1: return wait_for_prompt(NumberPrompt);
            case 2: return wait_for_prompt(MonthPrompt);
            case 3: return wait_for_prompt(HerNamePrompt);
            default: return true;
            }
        };
        ASSERT_TRUE(type_whole_test(*session, test, {.before_field = prompt_shows}, first_field))
            << session->screen_text();
    }

    // A paced test up to the bar of 60 drawn as far as `column`.
    void start_paced_bar_of_60(int column) {
        ASSERT_NO_FATAL_FAILURE(start(/*paced=*/true));
        session->send(keys::F1);
        ASSERT_NO_FATAL_FAILURE(type_test(Score60));
        ASSERT_TRUE(session->wait_until([column](const VirtualTerminal& s) {
            return shows_full_block(s.cell(13, column), BarColour);
        })) << session->screen_text();
    }

    // A flood can fill the keyboard queue, which then drops what follows, so
    // the field is emptied and marked until the mark alone shows: the program
    // shows it only once it has read all that came before. Backspaces rather
    // than Esc: a lone Esc waits for a quiet moment that the typing after it
    // would not leave.
    bool empty_field_after_flood() {
        constexpr std::string_view Mark = "zq";
        const std::string marked =
            "? " + std::string(Mark) + std::string(80 - 2 - Mark.size(), ' ');
        const auto give_up = std::chrono::steady_clock::now() + 4 * DefaultTimeout;
        while (std::chrono::steady_clock::now() < give_up) {
            session->send(erase_field() + std::string(Mark));
            if (session->wait_until(
                    [&](const VirtualTerminal& s) {
                        return s.row_text(9) == marked && s.cursor_row() == 9 &&
                               s.cursor_column() == 3 + static_cast<int>(Mark.size());
                    },
                    2s)) {
                session->send(std::string(Mark.size(), '\x7f'));
                return true;
            }
        }
        return false;
    }

    void expect_result(const WholeTest& test) {
        ASSERT_TRUE(session->wait_until(result_complete)) << session->screen_text();
        const VirtualTerminal& screen = session->terminal();
        EXPECT_NE(screen.row_text(10).find("tra " + test.him.name + " e " + test.her.name + " "),
                  std::string::npos)
            << session->screen_text();
    }

    void quit_with_f1() {
        session->send(keys::F1);
        const ProcessEnd end = session->wait_for_exit();
        EXPECT_TRUE(end.exited && end.status == 0) << end;
        expect_handed_back(*session);
    }
};

TEST_F(Soak, NoiseOnTheTitleScreenWaitsForTheNameFieldAndBreaksNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Below the keyboard queue's 4096 keys, so all of it reaches the field.
    Noise noise(1);
    type_in_pieces(*session, noise.make(3000) + erase_field() + Score60.him.name + "\r", 11);
    session->wait_until([](const VirtualTerminal&) { return true; }, 0ms);
    ASSERT_TRUE(session->terminal().row_text(23).starts_with(TitleScreenLine))
        << session->screen_text();
    session->send(keys::F1);
    ASSERT_NO_FATAL_FAILURE(type_test(Score60, 1));
    expect_result(Score60);
    EXPECT_TRUE(full_bar_of_60(session->terminal())) << session->screen_text();
    quit_with_f1();
}

TEST_F(Soak, NoiseInANumberFieldOnlyEditsTheField) {
    ASSERT_NO_FATAL_FAILURE(start());
    session->send(std::string(keys::F1) + Score60.him.name + "\r");
    ASSERT_TRUE(wait_for_prompt(NumberPrompt)) << session->screen_text();
    Noise noise(2);
    type_in_pieces(*session, noise.make(64 * 1024), 22);
    ASSERT_TRUE(empty_field_after_flood()) << session->screen_text();
    ASSERT_NO_FATAL_FAILURE(type_test(Score60, 1));
    expect_result(Score60);
    EXPECT_TRUE(full_bar_of_60(session->terminal())) << session->screen_text();
    quit_with_f1();
}

TEST_F(Soak, NoiseOnTheResultScreenWaitsForTheNextTest) {
    ASSERT_NO_FATAL_FAILURE(start());
    const WholeTest test{{"Otello", "20", "3"}, {"Desdemona", "18", "7"}};
    session->send(keys::F1);
    ASSERT_NO_FATAL_FAILURE(type_test(test));
    expect_result(test);
    const std::string before = session->screen_text();

    Noise noise(3);
    type_in_pieces(*session, noise.make(3000) + erase_field() + Score60.him.name + "\r", 33);
    session->wait_until([](const VirtualTerminal&) { return true; }, 0ms);
    EXPECT_EQ(session->screen_text(), before);
    session->send(keys::F2);
    ASSERT_NO_FATAL_FAILURE(type_test(Score60, 1));
    expect_result(Score60);
    EXPECT_TRUE(full_bar_of_60(session->terminal())) << session->screen_text();
    quit_with_f1();
}

TEST_F(Soak, FloodIntoANameFieldKeepsMemoryBoundedAndF2StillEnds) {
    ASSERT_NO_FATAL_FAILURE(start());
    session->send(keys::F1);
    ASSERT_TRUE(wait_for_prompt("nome di LUI")) << session->screen_text();
    // Memory is read in /proc; without it the flood is still typed and ended.
    const bool measured = process_table_readable();
    const long rss_before = measured ? status_kilobytes(session->pid(), "VmRSS") : 0;
    if (measured) {
        ASSERT_GT(rss_before, 0);
    }

    std::string chunk;
    for (int i = 0; i < 64 * 1024; ++i)
        chunk += i % 97 == 0 ? "\xc3\xa8" : std::string(1, static_cast<char>('a' + i % 26));
    const std::size_t total = 4 * 1024 * 1024;
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) {
        session->send(chunk);
        session->wait_until([](const VirtualTerminal&) { return true; }, 0ms);
    }
    // The line holds 255 characters: from row 9, column 3 to row 12, column 17.
    ASSERT_TRUE(session->wait_for_cursor(12, 18)) << session->screen_text();
    if (measured) {
        const long rss_after = status_kilobytes(session->pid(), "VmRSS");
        const long peak = status_kilobytes(session->pid(), "VmHWM");
        const long allowed = Sanitized ? 64 * 1024 : 4 * 1024;
        EXPECT_LT(rss_after - rss_before, allowed) << rss_before << " kB -> " << rss_after << " kB";
        EXPECT_LT(peak - rss_before, allowed) << rss_before << " kB, peak " << peak << " kB";
    }

    // F2 is served at the first poll after the field: end it, again if the
    // Enter came while the queue was still full.
    session->send(keys::F2);
    ProcessEnd end;
    const auto give_up = std::chrono::steady_clock::now() + DefaultTimeout;
    while (!end.ended && std::chrono::steady_clock::now() < give_up) {
        session->send(keys::Enter);
        end = session->wait_for_exit(250ms);
    }
    EXPECT_TRUE(end.exited && end.status == 0) << end << session->screen_text();
    expect_handed_back(*session);
}

TEST_F(Soak, ResizingDuringTheBarLeavesTheResultIntact) {
    ASSERT_NO_FATAL_FAILURE(start_paced_bar_of_60(12));
    ASSERT_FALSE(result_complete(session->terminal())) << "the bar should take a while";

    // The grid stands centred in a larger window.
    const auto grid_shown = [](const VirtualTerminal& s) {
        const int top = std::max(0, (s.rows() - 25) / 2);
        const int left = std::max(0, (s.columns() - 80) / 2);
        return s.row_text(top + 1)
                   .substr(static_cast<std::size_t>(left))
                   .starts_with("CUPIDOMETRON") &&
               shows_full_block(s.cell(top + 13, left + 12), BarColour);
    };
    const auto notice_shown = [](const VirtualTerminal& s) {
        return s.row_text(1).starts_with("Finestra");
    };
    struct Size {
        int rows;
        int columns;
    };
    const Size sizes[] = {{20, 60}, {25, 80}, {40, 120}, {25, 80}, {24, 80},
                          {25, 80}, {25, 79}, {30, 100}, {25, 80}};
    int resizes_during_bar = 0;
    for (int round = 0; round < 20 && !result_complete(session->terminal()); ++round) {
        for (const Size& size : sizes) {
            session->resize(size.rows, size.columns);
            const bool fits = size.rows >= 23 && size.columns >= 80;
            ASSERT_TRUE(session->wait_until(fits ? grid_shown : notice_shown))
                << size.rows << " x " << size.columns << "\n"
                << session->screen_text();
            if (!result_complete(session->terminal())) ++resizes_during_bar;
        }
        // A burst the program may see only the end of.
        session->resize(20, 60);
        session->resize(40, 120);
        session->resize(10, 30);
        session->resize(25, 80);
        ASSERT_TRUE(session->wait_until(grid_shown)) << session->screen_text();
    }
    EXPECT_GT(resizes_during_bar, 4);
    ASSERT_TRUE(session->wait_until([](const VirtualTerminal& s) {
        return result_complete(s) && full_bar_of_60(s);
    })) << session->screen_text();
    const VirtualTerminal& screen = session->terminal();
    EXPECT_NE(screen.row_text(10).find("tra Romeo e Giulietta"), std::string::npos);
    EXPECT_TRUE(screen.row_text(14).starts_with(std::string(11, ' ') + "0^^^^^^^^^1o"));
    EXPECT_NE(screen.row_text(18).find("VAIVAIVAIVAI!!!"), std::string::npos)
        << session->screen_text();
    // The flow goes on as before: F2 starts a new test.
    session->send(keys::F2);
    ASSERT_TRUE(wait_for_prompt("nome di LUI")) << session->screen_text();
    session->send(keys::F1); // a test from the result screen ends on F1, once the field is done
    session->send("x\r");
    const ProcessEnd end = session->wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
    expect_handed_back(*session);
}

// Ends in time and does not spin on the dead terminal.
void expect_prompt_end_after_hang_up(PtySession& session) {
    const bool measured = process_table_readable();
    const auto cpu_before = measured ? session.cpu_time() : 0ns;
    session.hang_up();
    const ProcessEnd end = session.wait_for_exit(EndLimit);
    ASSERT_TRUE(end.ended) << end;
    if (measured) {
        EXPECT_LT(session.cpu_time() - cpu_before, 300ms);
    }
}

TEST_F(Soak, HangUpDuringTheBarEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start_paced_bar_of_60(14));
    ASSERT_FALSE(result_complete(session->terminal()));
    expect_prompt_end_after_hang_up(*session);
}

TEST_F(Soak, HangUpDuringAFieldReadEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start());
    session->send(keys::F1);
    ASSERT_TRUE(wait_for_prompt("nome di LUI")) << session->screen_text();
    session->send("Rom");
    ASSERT_TRUE(session->wait_for_cursor(9, 6)) << session->screen_text();
    expect_prompt_end_after_hang_up(*session);
}

TEST_F(Soak, OrderlyEndOnAStalledTerminalStillEnds) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_GT(session->fill_output(), 0u);
    session->send(keys::F2);
    EXPECT_TRUE(session->ends_within(EndLimit)) << "a stalled terminal kept the program alive";
    EXPECT_EQ(mode_differences(session->initial_modes(), session->slave_modes()), "");
    const ProcessEnd end = session->wait_for_exit();
    EXPECT_TRUE(end.exited && end.status == 0) << end;
}

TEST_F(Soak, HangUpSignalDuringTheBarOnAStalledTerminalEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start_paced_bar_of_60(12));
    // The bar goes on drawing into a terminal that nobody reads.
    ASSERT_GT(session->fill_output(), 0u);
    session->send_signal(SIGHUP);
    EXPECT_TRUE(session->ends_within(EndLimit)) << "a stalled terminal kept the program alive";
    EXPECT_EQ(mode_differences(session->initial_modes(), session->slave_modes()), "");
    const ProcessEnd end = session->wait_for_exit();
    EXPECT_TRUE(end.ended && !end.exited && end.signal == SIGHUP) << end;
}

// On a line whose speed the terminal reports, the program never sends
// faster than the line carries, beyond one frame: what does not fit waits
// and goes out as the latest screen. At 1,200 baud (120 bytes a second) the
// paced result screen's frames would be twice that.
TEST(SlowLine, NoFasterThanTheLineCarriesBeyondOneFrame) {
    constexpr double LineBytesPerSecond = 120;
    constexpr double LargestFrame = 500; // the result screen's texts, on xterm-256color
    PtySession session({.program = CUPIDOMETRON_BINARY,
                        .unset_environment = {"CUPIDOMETRON_FAST"},
                        .output_speed = B1200});
    ASSERT_TRUE(session.wait_for_text(23, TitleScreenLine)) << session.screen_text();
    session.send(keys::F1);
    std::chrono::steady_clock::time_point start{};
    std::size_t bytes_before = 0;
    // Her name once the line has carried his screens; her month, from which
    // the bytes are counted, once it has carried hers.
    const auto line_caught_up = [&](int field) {
        if (field == 3) return session.wait_for_text(7, HerNamePrompt, DefaultTimeout);
        if (field != 5) return true;
        if (!session.wait_for_text(7, MonthPrompt, DefaultTimeout)) return false;
        session.pump_for(1500ms); // the entry screens' own bytes leave the line
        start = std::chrono::steady_clock::now();
        bytes_before = session.terminal().received().size();
        return true;
    };
    ASSERT_TRUE(type_whole_test(session, Score60, {.before_field = line_caught_up}))
        << session.screen_text();
    double most_ahead = 0;
    ASSERT_TRUE(session.wait_until(
        [&](const VirtualTerminal& s) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            const double sent = static_cast<double>(s.received().size() - bytes_before);
            most_ahead = std::max(most_ahead, sent - LineBytesPerSecond * elapsed.count());
            return result_complete(s);
        },
        DefaultTimeout))
        << session.screen_text();
    EXPECT_LE(most_ahead, LargestFrame);
}

// The end on a line of 300 baud, 30 bytes a second: the title's first frame
// alone takes it 20 s. What is still queued of it is dropped, so the shell's
// prompt comes right after the hand-back's own bytes.
TEST(SlowLine, TheShellComesBackAtOnceAfterAQuit) {
    constexpr double LineBytesPerSecond = 30;
    PtySession session(
        {.program = SLOW_LINK_BINARY,
         .arguments = {"300", "/bin/sh", "-c", "\"$0\"; printf 'PROMPT>'", CUPIDOMETRON_BINARY}});
    // The take-over's first bytes: the title waits for its keys.
    ASSERT_TRUE(session.wait_until([](const VirtualTerminal& s) { return s.alternate_screen(); }))
        << session.screen_text();
    const std::size_t bytes_before = session.terminal().received().size();
    const auto pressed = std::chrono::steady_clock::now();
    session.send(keys::F2);
    ASSERT_TRUE(session.wait_for_text("PROMPT>")) << session.screen_text();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - pressed;
    const auto carried = static_cast<double>(session.terminal().received().size() - bytes_before);
    // The hand-back and the prompt, nothing more of the title.
    EXPECT_LT(carried, 100) << session.terminal().received().substr(bytes_before);
    EXPECT_LT(elapsed.count(), SlowBuildWaits * 1.0 + carried / LineBytesPerSecond)
        << carried << " bytes";
    EXPECT_FALSE(session.terminal().alternate_screen());
    EXPECT_TRUE(session.wait_for_exit().exited);
}

// A repaint that falls due while nobody reads (a resize, a resume) waits
// for room on the terminal: it costs about what the bar's passes cost on a
// stalled terminal with nothing due (5 % of a core more at most; where the
// passes themselves are slow, as under a sanitizer or an emulator, less than
// halfway to a whole core), far from the whole core a wait that spins takes.
TEST_F(Soak, RepaintDueOnAStalledTerminalDuringTheBarCostsNothing) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to read the program's CPU time";
    struct Cause {
        std::string_view name;
        void (*take)(PtySession&);
    };
    const Cause causes[] = {
        {"nothing due", [](PtySession&) {}},
        {"resize", [](PtySession& s) { s.resize(30, 100); }},
        {"resume", [](PtySession& s) { s.send_signal(SIGCONT); }},
    };
    constexpr auto Watched = 1000ms;
    std::chrono::nanoseconds passes_alone{};
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        ASSERT_NO_FATAL_FAILURE(start_paced_bar_of_60(12));
        ASSERT_GT(session->fill_output(), 0u);
        cause.take(*session);
        const auto cpu_before = session->cpu_time();
        ASSERT_FALSE(session->ends_within(Watched));
        const auto used = session->cpu_time() - cpu_before;
        if (&cause == &causes[0]) {
            passes_alone = used;
        } else {
            // Where the passes are slow, halfway to the whole core a spin takes.
            const auto allowed = passes_alone < Watched / 10
                                     ? passes_alone + Watched / 20
                                     : passes_alone + (Watched - passes_alone) / 2;
            EXPECT_LT(used, allowed);
        }
        session->send_signal(SIGTERM);
        EXPECT_TRUE(session->ends_within(EndLimit));
    }
}

// F1 sent the moment the closing line shows must find the key armed: the
// line is the program's invitation to press it.
TEST(SoakClosingLine, F1AtOnceAfterTheClosingLineAlwaysQuits) {
    constexpr int Runs = test_support::runs_of(100, 5);
    for (int run = 0; run < Runs; ++run) {
        PtySession session(
            {.program = CUPIDOMETRON_BINARY, .environment = {"CUPIDOMETRON_FAST=Y"}});
        ASSERT_TRUE(session.wait_for_text(23, TitleScreenLine)) << session.screen_text();
        // Typed ahead: everything after F1 waits in the keyboard queue for the fields.
        session.send(std::string(keys::F1) + keys_of(Score60));
        ASSERT_TRUE(session.wait_until(result_complete)) << session.screen_text();
        session.send(keys::F1);
        const ProcessEnd end = session.wait_for_exit();
        ASSERT_TRUE(end.exited && end.status == 0) << "run " << run << ": " << end;
    }
}

// Well under 1% of a core: 30 ms in 3 s (the kernel counts in 10 ms ticks).
void expect_idle(PtySession& session) {
    const auto before = session.cpu_time();
    session.pump_for(3s);
    EXPECT_LT(session.cpu_time() - before, 30ms);
}

TEST_F(Soak, IdleOnTheTitleAndResultScreens) {
    if (!process_table_readable()) GTEST_SKIP() << "no /proc to read the program's CPU time";
    ASSERT_NO_FATAL_FAILURE(start());
    {
        SCOPED_TRACE("title screen");
        expect_idle(*session);
    }
    session->send(keys::F1);
    ASSERT_NO_FATAL_FAILURE(type_test(Score60));
    expect_result(Score60);
    {
        SCOPED_TRACE("result screen");
        expect_idle(*session);
    }
    quit_with_f1();
}

} // namespace
} // namespace e2e
