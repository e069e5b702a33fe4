// The title screen drawn by a careful curses program: the figure to beat for
// the bytes cupidometron writes. Same glyphs, colours and (hidden) cursor; any key
// blanks the screen and ends, as F2 does there.
//
//   curses_peer          the title, then any key ends
//   curses_peer --bar    the title; a key animates a bar of 48 steps over
//                        2.5 s on row 13 from column 12 and shows the closing
//                        line on row 23; another key ends: the yardstick for
//                        the paced bar's CPU and context switches
//   curses_peer --keep   the title, then any key ends without blanking it
//                        first: the bytes of endwin alone, the hand-back
//
// Only the measurements run it; nothing else in the project uses curses.
#include "affinity/texts.h"

#include <clocale>
#include <cstring>
#include <curses.h>
#include <string_view>

namespace {

using affinity::DescriptionLines;
using affinity::QuitLine;
using affinity::StartLine;
using affinity::VersionLine;
using affinity::WelcomeLine;

// The title's texts are plain ASCII: the same bytes in every character set.
void put_line(int row, std::string_view line) {
    mvaddnstr(row, 0, line.data(), static_cast<int>(line.size()));
}

// The PC's light yellow is the terminal's bright yellow.
constexpr short BrightYellow = COLOR_YELLOW + 8;

constexpr const char* ClosingLine = "Premi F1 per uscire da questo schifo";
constexpr int BarSteps = 48;
constexpr int BarMs = 2500;
constexpr const char* BarEnd = "\u2551"; // the end mark, as the program draws it

enum Pair : short { TextPair = 1, BannerPair = 2, BarPair = 3, BarEndPair = 4 };

void draw_title() {
    // The whole screen is black: erased cells take the background pair.
    bkgd(COLOR_PAIR(TextPair));
    erase();
    attrset(COLOR_PAIR(BannerPair));
    put_line(3, WelcomeLine);
    attrset(COLOR_PAIR(TextPair));
    int row = 6;
    for (const auto line : DescriptionLines)
        put_line(row++, line);
    put_line(12, StartLine);
    put_line(13, QuitLine);
    put_line(22, VersionLine);
    refresh();
}

// The bar grows by a column per step, its end mark beside it, at even steps.
void animate_bar() {
    bkgd(COLOR_PAIR(TextPair));
    erase();
    for (int step = 0; step < BarSteps; ++step) {
        attrset(COLOR_PAIR(BarPair));
        mvaddch(12, 11 + step, ' ');
        attrset(COLOR_PAIR(BarEndPair));
        mvaddstr(12, 12 + step, BarEnd);
        refresh();
        napms(BarMs / BarSteps);
    }
    attrset(COLOR_PAIR(TextPair));
    mvaddstr(22, 7, ClosingLine);
    refresh();
}

} // namespace

int main(int argc, char** argv) {
    const bool bar = argc > 1 && std::strcmp(argv[1], "--bar") == 0;
    const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
    std::setlocale(LC_ALL, ""); // UTF-8 output where the locale says so
    initscr();
    cbreak();              // keys one at a time
    noecho();              // a key press is not drawn
    keypad(stdscr, TRUE);  // function keys come as one code
    curs_set(0);           // the title screen shows no cursor
    leaveok(stdscr, TRUE); // so where it stands does not matter
    start_color();
    init_pair(TextPair, BrightYellow, COLOR_BLACK);
    init_pair(BannerPair, BrightYellow, COLOR_BLUE);
    init_pair(BarPair, COLOR_MAGENTA, COLOR_MAGENTA);
    init_pair(BarEndPair, COLOR_MAGENTA, COLOR_WHITE + 8);
    draw_title();
    getch();
    if (bar) {
        animate_bar();
        getch();
    }
    if (!keep) {
        erase();
        refresh();
    }
    endwin();
}
