// Runs the native program through a script of key presses and writes every
// screen the script names, cell by cell (glyph, foreground and background
// as RGB), with the steps that lead there, as JSON:
//   web_screens <program> <output.json>
// The browser edition's tests replay the same steps with real key presses
// and expect exactly these cells: the native program is the reference.

#include "support/pty_session.h"
#include "support/whole_test.h"
#include "support/worked_examples.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::PtySession;
using e2e::VirtualTerminal;

// The PC's 16-colour text palette, as the page's terminal shows it.
constexpr std::array<const char*, 16> Palette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};
constexpr int DefaultForeground = 7;
constexpr int DefaultBackground = 0;

// Keys by the names the browser gives them, as the page's terminal sends
// them (keypad Enter as Enter: the program never asks for the keypad's
// application mode).
const std::map<std::string, std::string_view>& key_bytes() {
    static const std::map<std::string, std::string_view> keys = {
        {"F1", e2e::keys::F1},          {"F2", e2e::keys::F2},
        {"Enter", e2e::keys::Enter},    {"NumpadEnter", e2e::keys::Enter},
        {"Escape", e2e::keys::Escape},  {"Backspace", e2e::keys::Backspace},
        {"ArrowLeft", e2e::keys::Left},
    };
    return keys;
}

std::string rgb(int pc_colour, int rgb_value, int fallback) {
    if (rgb_value >= 0) {
        char text[16];
        std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb_value & 0xFFFFFF));
        return text;
    }
    return Palette[static_cast<std::size_t>(pc_colour >= 0 && pc_colour < 16 ? pc_colour
                                                                             : fallback)];
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Rows of glyphs, and rows of colours, each cell as the user sees it.
std::string screen_json(const VirtualTerminal& screen) {
    std::string glyphs;
    std::string foregrounds;
    std::string backgrounds;
    for (int row = 1; row <= screen.rows(); ++row) {
        const char* separator = row > 1 ? ",\n    " : "\n    ";
        std::string text;
        std::string fg;
        std::string bg;
        for (int column = 1; column <= screen.columns(); ++column) {
            const e2e::ScreenCell cell = screen.cell(row, column);
            text += e2e::utf8(cell.glyph);
            if (column > 1) {
                fg += ',';
                bg += ',';
            }
            fg += json_string(rgb(cell.foreground, cell.foreground_rgb, DefaultForeground));
            bg += json_string(rgb(cell.background, cell.background_rgb, DefaultBackground));
        }
        glyphs += separator + json_string(text);
        foregrounds += separator + ("[" + fg + "]");
        backgrounds += separator + ("[" + bg + "]");
    }
    return "{\"glyphs\": [" + glyphs + "],\n   \"foreground\": [" + foregrounds +
           "],\n   \"background\": [" + backgrounds + "]}";
}

class Script {
  public:
    explicit Script(PtySession& session) : session_(session) {}

    void type(const std::string& text) {
        session_.send(text);
        record("type", text);
    }
    void press(const std::string& key) {
        session_.send(key_bytes().at(key));
        record("press", key);
    }
    // The screen once `ready` holds: a state no earlier screen could match.
    bool screen(const std::string& name, const e2e::ScreenCondition& ready) {
        if (!session_.wait_until(ready)) {
            std::cerr << "web_screens: the screen \"" << name << "\" did not appear\n"
                      << session_.screen_text();
            return false;
        }
        steps_.push_back("{\"screen\": " + json_string(name) +
                         ", \"cells\": " + screen_json(session_.terminal()) + "}");
        return true;
    }
    void end(int status) { steps_.push_back("{\"end\": " + std::to_string(status) + "}"); }

    std::string json() const {
        std::string out = "{\"steps\": [\n";
        for (std::size_t i = 0; i < steps_.size(); ++i)
            out += (i > 0 ? ",\n" : "") + steps_[i];
        return out + "\n]}\n";
    }

  private:
    void record(const char* kind, const std::string& value) {
        steps_.push_back("{\"" + std::string(kind) + "\": " + json_string(value) + "}");
    }

    PtySession& session_;
    std::vector<std::string> steps_;
};

std::string cells(const VirtualTerminal& screen, int row, int column, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += e2e::utf8(screen.cell(row, column + i).glyph);
    return text;
}

constexpr int PromptRow = 7;
constexpr int FieldRow = 9;
constexpr int FieldStart = 3;
constexpr int VerdictRow = 18;
constexpr int ClosingRow = 23;

int glyph_count(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `text` (UTF-8) from (row, column) on, and the cursor in the field at
// `cursor_column` unless that is 0.
e2e::ScreenCondition text_at(int row, int column, const std::string& text, int cursor_column) {
    const int count = glyph_count(text);
    return [=](const VirtualTerminal& s) {
        return cells(s, row, column, count) == text &&
               (cursor_column == 0 ||
                (s.cursor_row() == FieldRow && s.cursor_column() == cursor_column));
    };
}

bool run(Script& script) {
    if (!script.screen("title", text_at(ClosingRow, 1, "versione 1.8 - Quirbaldo777", 0)))
        return false;
    script.press("F1");
    if (!script.screen("his name", text_at(PromptRow, 1, ">>>> Inserisci per favore il nome di LUI",
                                           FieldStart)))
        return false;
    // The editing keys: one erased by Backspace, one by Left, then all by Esc.
    script.type("ROMEOX");
    script.press("Backspace");
    script.press("ArrowLeft");
    if (!script.screen("edited", text_at(FieldRow, 1, "? ROME ", FieldStart + 4))) return false;
    script.press("Escape");
    if (!script.screen("erased", text_at(FieldRow, 1, "?       ", FieldStart))) return false;
    script.type("àèéìòù");
    script.press("Enter");
    if (!script.screen("his number", text_at(PromptRow, 1, ">>>> Inserisci il nu", FieldStart)))
        return false;
    // Out of range: read again in place.
    script.type("200");
    script.press("Enter");
    if (!script.screen("refused", text_at(FieldRow, 1, "? 200", FieldStart))) return false;
    script.type("35");
    script.press("NumpadEnter");
    for (const std::string entry : {"12", "GIULIETTA", "40", "12"}) {
        script.type(entry);
        script.press("Enter");
    }
    if (!script.screen("first result",
                       text_at(VerdictRow, 13, "Giudizio dell'Elaboratore: VAIVAI", 0)))
        return false;
    for (const auto& example : e2e::worked_examples()) {
        script.press("F2");
        for (const auto& entry : e2e::entries_of(example.entries)) {
            script.type(entry);
            script.press("Enter");
        }
        const std::string verdict = "Giudizio dell'Elaboratore: " + example.verdict_tail;
        if (!script.screen("result" + example.score, text_at(VerdictRow, 13, verdict, 0)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: web_screens <program> <output.json>\n";
        return 2;
    }
    // The bar at once: only its last screen is compared.
    PtySession session({.program = argv[1], .environment = {"CUPIDOMETRON_FAST=Y"}});
    Script script(session);
    if (!run(script)) return 1;
    script.press("F1");
    const e2e::ProcessEnd end = session.wait_for_exit();
    if (!end.exited) return 1;
    script.end(end.status);
    std::ofstream(argv[2]) << script.json();
    std::cout << "wrote " << argv[2] << '\n';
    return 0;
}
