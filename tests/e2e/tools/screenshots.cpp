// Runs the program in a pseudo-terminal and draws its screens as SVG pictures,
// cell by cell as the terminal emulator holds them, for the README.
//   screenshots <program> <output directory>

#include "support/pty_session.h"
#include "support/whole_test.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// In SVG units: 80 columns by 25 rows make a picture 720 wide and 450 high.
constexpr int CellWidth = 9;
constexpr int CellHeight = 18;

// The PC's 16-colour text palette.
constexpr std::array<const char*, 16> Palette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// Any colour outside 0 to 15 takes the fallback index instead, which must itself lie in the
// palette.
const char* colour(int pc_colour, int fallback) {
    return Palette[static_cast<std::size_t>(pc_colour >= 0 && pc_colour < 16 ? pc_colour
                                                                             : fallback)];
}

// The glyph becomes text between tags, where a bare & or < would break the XML.
void append_escaped(char32_t glyph, std::string& out) {
    switch (glyph) {
    case U'&': out += "&amp;"; break;
    case U'<': out += "&lt;"; break;
    case U'>': out += "&gt;"; break;
    default: out += e2e::utf8(glyph);
    }
}

std::string svg_of(const e2e::VirtualTerminal& screen) {
    std::ostringstream svg;
    const int width = 80 * CellWidth;
    const int height = 25 * CellHeight;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n"
        << "<g font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"15\">\n";
    for (int row = 1; row <= 25; ++row) {
        // Cells count from 1 and SVG units from 0: row 9, column 3 has its corner at x 18, y 144.
        const int y = (row - 1) * CellHeight;
        for (int column = 1; column <= 80; ++column) {
            const e2e::ScreenCell cell = screen.cell(row, column);
            const int x = (column - 1) * CellWidth;
            const char* background = colour(cell.background, 0);
            // Black cells are left to the backdrop drawn first. The string_view compares
            // characters, not pointers, so this spelling must match the palette's.
            if (std::string_view(background) != "#000000")
                svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << CellWidth
                    << "\" height=\"" << CellHeight << "\" fill=\"" << background << "\"/>\n";
            // Skipped only after the background is drawn, so coloured blanks still show.
            if (cell.glyph == U' ' || cell.glyph == U'\u00A0') continue;
            std::string text;
            append_escaped(cell.glyph, text);
            // SVG places text by its baseline, here 4 units above the cell's bottom to leave room
            // for descenders.
            svg << "<text x=\"" << x << "\" y=\"" << y + CellHeight - 4 << "\" fill=\""
                << colour(cell.foreground, 7) << "\">" << text << "</text>\n";
        }
    }
    svg << "</g>\n</svg>\n";
    return svg.str();
}

// Draws whatever the terminal holds at the call, so the caller must first wait for the screen it
// wants.
bool save(const e2e::PtySession& session, const std::string& path) {
    std::ofstream(path) << svg_of(session.terminal());
    std::cout << "wrote " << path << '\n';
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: screenshots <program> <output directory>\n";
        return 2;
    }
    const std::string directory = argv[2];
    e2e::PtySession session({.program = argv[1], .environment = {"CUPIDOMETRON_FAST=Y"}});
    const auto fail = [&](const char* what) {
        std::cerr << "screenshots: " << what << " did not appear\n" << session.screen_text();
        return 1;
    };

    if (!session.wait_for_text(23, "versione 1.8")) return fail("the title screen");
    save(session, directory + "/title.svg");

    session.send(e2e::keys::F1);
    const e2e::WholeTest test{{"Mario Rossi", "20", "3"}, {"Anna Bianchi", "18", "7"}};
    // Set by whichever pause gives up. A pause returns false only when this is set, so fail()
    // below is never handed a null.
    const char* missing = nullptr;
    const e2e::Pauses pauses{
        .before_field =
            [&](int) {
                // An empty field has its cursor at column 3, whichever field it is.
                if (!session.wait_for_cursor(9, 3)) missing = "an entry field";
                return missing == nullptr;
            },
        // The entry screen as it shows her birth month typed.
        .before_enter =
            [&](int field) {
                if (field != e2e::FieldCount - 1) return true;
                // The month "7" is one character and moves the cursor from column 3 to 4; a
                // two-digit month would need column 5.
                if (!session.wait_for_cursor(9, 4)) missing = "the typed month";
                // Saved before the Enter that ends the last field and leads on to the result.
                if (missing == nullptr) save(session, directory + "/entry.svg");
                return missing == nullptr;
            },
    };
    if (!e2e::type_whole_test(session, test, pauses)) return fail(missing);
    if (!session.wait_for_text(23, "Premi F1")) return fail("the result screen");
    save(session, directory + "/result.svg");

    // F1 on the result screen ends the program, whose own status then decides this tool's.
    session.send(e2e::keys::F1);
    return session.wait_for_exit().status == 0 ? 0 : 1;
}
