/*
 * Program output goes in through feed(), which keeps the raw bytes in received_ and passes them to
 * libvterm to interpret. Cells and the cursor position are then read from libvterm on demand,
 * while cursor visibility, alternate screen, mouse state and cursor colour arrive through
 * callbacks during parsing and are stored in the terminal object. Private modes are worked out
 * from the raw bytes instead. Rows and columns are 1-based for callers and 0-based in libvterm, so
 * the accessors convert between them.
 */
#include "virtual_terminal.h"

#include <algorithm>
#include <array>
#include <vterm.h>

namespace e2e {

namespace {

// libvterm numbers colours in the terminal's order; the tests speak the PC's.
constexpr std::array<int, 8> PcColourOfTerminalIndex = {0, 4, 2, 6, 1, 5, 3, 7};

// Gives -1 for the default colour and -2 for a colour with no PC number. Terminal index 12 becomes
// PcColourOfTerminalIndex[4] + 8 = 9. The default is tested first because it may be held as RGB
// and would otherwise come out as -2.
int pc_colour(const VTermColor& colour, bool is_foreground) {
    if (is_foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2; // a 24-bit colour: see rgb()
    const int index = colour.indexed.idx;
    // The position in PcColourIn256 is itself the PC number: entry 19 stands at position 1 and
    // gives 1, while 20 is not in the table and gives -2.
    if (index >= 16) {
        // A PC colour drawn with its entry of the fixed palette reads as that colour.
        const auto* found = std::find(PcColourIn256.begin(), PcColourIn256.end(), index);
        return found == PcColourIn256.end() ? -2 : static_cast<int>(found - PcColourIn256.begin());
    }
    return PcColourOfTerminalIndex[index % 8] + (index >= 8 ? 8 : 0);
}

// Keeps libvterm's own numbering, so index 12 stays 12 here where pc_colour() gives 9.
int palette_index(const VTermColor& colour, bool is_foreground) {
    if (is_foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
}

int rgb(const VTermColor& colour) {
    // The default colours are held as RGB too.
    if (!VTERM_COLOR_IS_RGB(&colour) || VTERM_COLOR_IS_DEFAULT_FG(&colour) ||
        VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    // Red 0xAA, green 0x55 and blue 0 give 0xAA5500. Black gives 0, which stays distinct from the
    // -1 for no 24-bit colour.
    return colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue;
}

// The program must get no answers from the terminal here.
void discard_output(const char*, size_t, void*) {}

} // namespace

// VirtualTerminal names this struct a friend, so the static functions libvterm calls can write its
// private fields. `user` is the `this` pointer registered in the constructor.
struct VirtualTerminalCallbacks {
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* terminal = static_cast<VirtualTerminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            terminal->cursor_visible_ = value->boolean != 0;
        else if (prop == VTERM_PROP_ALTSCREEN)
            terminal->alternate_screen_ = value->boolean != 0;
        else if (prop == VTERM_PROP_MOUSE)
            terminal->mouse_reporting_ = value->number;
        return 1;
    }
    // Operating system commands libvterm leaves to its user, whole.
    static int osc(const char* command, size_t length, void* user) {
        auto* terminal = static_cast<VirtualTerminal*>(user);
        const std::string_view text(command, length);
        // "12;#aa5500" stores "#aa5500". The assignment copies the text, so nothing kept points
        // into the buffer of the call.
        if (text.starts_with("12;"))
            terminal->cursor_colour_ = text.substr(3);
        else if (text == "112")
            terminal->cursor_colour_.clear();
        return 1;
    }
};

namespace {
const VTermScreenCallbacks ScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &VirtualTerminalCallbacks::settermprop,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};
const VTermParserCallbacks Fallbacks = {
    .text = nullptr,
    .control = nullptr,
    .escape = nullptr,
    .csi = nullptr,
    .osc = &VirtualTerminalCallbacks::osc,
    .dcs = nullptr,
    .resize = nullptr,
};
} // namespace

// The callbacks are registered before the reset, so properties that the reset reports reach the
// fields. libvterm keeps `this`, so the object must stay at one address. Without
// vterm_screen_enable_altscreen() a program's switch to the alternate screen would not take
// effect.
VirtualTerminal::VirtualTerminal(int rows, int columns, Charset charset)
    : rows_(rows), columns_(columns), charset_(charset) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &discard_output, nullptr);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &ScreenCallbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen_, &Fallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

// This frees screen_ as well, since the screen belongs to the VTerm.
VirtualTerminal::~VirtualTerminal() {
    vterm_free(vterm_);
}

// Rescans all of received_ on each call, so a sequence split between two feeds is still found.
// ESC[?1049;25h gives two changes, 1049 and 25, both set and with the same offset. An omitted
// parameter counts as 0.
std::vector<PrivateModeChange> VirtualTerminal::private_mode_changes() const {
    std::vector<PrivateModeChange> changes;
    constexpr std::string_view Introducer = "\x1b[?";
    for (std::size_t at = received_.find(Introducer); at != std::string::npos;
         at = received_.find(Introducer, at + 1)) {
        std::vector<int> modes{0};
        std::size_t i = at + Introducer.size();
        for (; i < received_.size(); ++i) {
            const char c = received_[i];
            if (c >= '0' && c <= '9')
                modes.back() = modes.back() * 10 + (c - '0');
            else if (c == ';')
                modes.push_back(0);
            else
                break;
        }
        // The size test comes first, as received_ may end in the middle of a sequence; that one is
        // skipped now and counted by a later call once its end has been fed. Sequences ending in
        // anything but h or l change no mode here.
        if (i == received_.size() || (received_[i] != 'h' && received_[i] != 'l')) continue;
        for (const int mode : modes)
            changes.push_back({mode, received_[i] == 'h', at});
    }
    return changes;
}

// Runs through the whole list without stopping early, because the last change is the one that
// counts.
std::optional<bool> VirtualTerminal::private_mode(int mode) const {
    std::optional<bool> state;
    for (const PrivateModeChange& change : private_mode_changes())
        if (change.mode == mode) state = change.set;
    return state;
}

// received_ takes the bytes before any conversion, so the offsets in private_mode_changes() count
// what the program wrote, even in Latin-1.
void VirtualTerminal::feed(std::string_view bytes) {
    received_.append(bytes);
    if (charset_ == Charset::Latin1) {
        // libvterm reads only UTF-8 (or ASCII): each Latin-1 byte is the
        // character of the same number. Sequences are ASCII and pass as they are.
        std::string text;
        // Byte 0xE9 goes in as C3 A9. The cast to unsigned char matters where char is signed: a
        // negative value would widen to a huge character number.
        for (const char byte : bytes)
            text += utf8(static_cast<unsigned char>(byte));
        vterm_input_write(vterm_, text.data(), text.size());
    } else {
        vterm_input_write(vterm_, bytes.data(), bytes.size());
    }
    vterm_screen_flush_damage(screen_);
}

// columns_ has to follow libvterm's width, since row_text() reads that many cells.
void VirtualTerminal::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
    vterm_screen_flush_damage(screen_);
}

ScreenCell VirtualTerminal::cell(int row, int column) const {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    ScreenCell result;
    // An empty cell has 0 as its first character. Combining marks, which libvterm holds in the
    // later entries of chars, are left out.
    result.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    result.foreground = pc_colour(raw.fg, true);
    result.background = pc_colour(raw.bg, false);
    result.foreground_index = palette_index(raw.fg, true);
    result.background_index = palette_index(raw.bg, false);
    result.foreground_rgb = rgb(raw.fg);
    result.background_rgb = rgb(raw.bg);
    result.blink = raw.attrs.blink != 0;
    result.bold = raw.attrs.bold != 0;
    // Reverse is only recorded; the foreground and background are not swapped here to match it.
    result.reverse = raw.attrs.reverse != 0;
    return result;
}

std::string VirtualTerminal::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column)
        text += utf8(cell(row, column).glyph);
    return text;
}

// Asks libvterm's state layer at each call, so no movecursor callback or stored position is
// needed.
int VirtualTerminal::cursor_row() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

int VirtualTerminal::cursor_column() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

// The block glyph covers the cell with its foreground, while a blank shows only its background, so
// each case compares a different colour.
bool shows_full_block(const ScreenCell& cell, int colour) {
    if (cell.glyph == U'\u2588') return cell.foreground == colour;
    return cell.glyph == U' ' && cell.background == colour;
}

// The ranges give one to four bytes, with six bits in each byte after the first. U+2588 takes the
// three-byte branch and becomes E2 96 88.
std::string utf8(char32_t character) {
    std::string out;
    const auto c = static_cast<std::uint32_t>(character);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace e2e
