#pragma once
// Terminal bytes to keys: no I/O, fed bytes and the time they arrived.

#include "machine/keys.h"
#include "render/glyph_encoding.h"
#include "render/key_table.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace render {

// Key strings from the terminal's own description, to lay over the common
// sequences (KeyTable). Filled once before decoding starts.
class TerminalKeys {
  public:
    static constexpr std::size_t Capacity = 160;
    using Clash = KeyString::Clash;

    // False when the string is passed over: it does not begin with ESC, is
    // too long, is only the start of longer sequences (ESC [ would cut every
    // one of them short), holds a paste mark, or changes nothing that the
    // common sequences read.
    bool add(std::string_view bytes, machine::Keystroke key, Clash clash = Clash::EntryWins);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::span<const KeyString> strings() const { return {strings_.data(), count_}; }

  private:
    std::array<KeyString, Capacity> strings_{};
    std::size_t count_ = 0;
};

// Decoding choices worth knowing on the other side:
// - Esc is code 27; ESC ESC (Alt+Esc) is code 27 with Alt, so it still acts as Esc.
// - Alt with any other key loses its character code: KeyId::Other, code 0, Alt.
// - Ctrl+Space (byte 0) is KeyId::Other with Ctrl; Shift+Tab is KeyId::Other with Shift.
// - Invalid UTF-8 gives one "?" (code 63) per bad sequence, as does a
//   character that code page 437 lacks.
// - In a one-byte character set every byte from 0x80 is one character.
// - A terminal's answer to a mode query is taken out, never a key; so is any
//   operating system command (ESC ] ... BEL or ST), such as its report of
//   the cursor's colour. Alt+] begins one, and what follows it up to BEL,
//   ST, a control byte or a pause is taken out with it.
// - The marks around a bracketed paste are taken out too. Between them every
//   byte is text for the field it lands in: an ESC there begins no key and
//   the bytes after it are typed as they are, so a function key's bytes in
//   pasted text start or end nothing. Control bytes (line ends, tabs, BS,
//   DEL, ESC itself) are dropped: a field tells Enter, Backspace and Esc by
//   their codes alone, so those could not be shown as glyphs without acting,
//   and one rule for all of them keeps a pasted line's end from depending on
//   whether the terminal sends CR or LF. Only the end mark ends the paste (or
//   a pause, see PasteQuiet), and its bytes may be as far apart as that.
// - Line feed is Ctrl+J, a character like the other Ctrl letters; Enter is CR.
// - Keys are the sequences of a KeyTable: the longest one that the bytes
//   spell is taken the moment no longer one can follow. Other sequences are
//   read by the grammar of control sequences, which takes them out whole.
class KeyDecoder {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // A lone ESC waits this long for a following byte before it is the Esc key.
    static constexpr std::chrono::milliseconds EscapeWait{40};
    // A begun escape sequence waits this long before it is given up.
    static constexpr std::chrono::milliseconds SequenceWait{400};
    // A terminal sends a paste without a pause: one whose end mark has not
    // come after this long without a byte is over, so that a lost or stray
    // start mark cannot keep the keys from being keys. A begun end mark waits
    // as long for its rest: a slow link may split it anywhere.
    static constexpr std::chrono::milliseconds PasteQuiet{1000};
    // A control sequence longer than this is given up (and still consumed whole).
    static constexpr std::size_t SequenceCap = 64;

    // A terminal's report of a DEC private mode (DECRPM, "CSI ? mode ; state $ y").
    struct ModeReport {
        std::uint16_t mode = 0;
        // 0 not recognised, 1 set, 2 reset, 3 always set, 4 always reset.
        std::uint8_t state = 0;
        friend bool operator==(const ModeReport&, const ModeReport&) = default;
    };

    // Typed characters in this set (UTF-8 unless told); it must outlive the decoder.
    void set_encoding(const GlyphEncoding& encoding) { encoding_ = &encoding; }
    // The sequences read as keys (the common ones unless told); the table
    // must outlive the decoder.
    void set_key_table(const KeyTable& table) { table_ = &table; }

    // Decodes bytes that arrived at `now`, appending finished keys to `keys`.
    void feed(std::span<const std::uint8_t> bytes, TimePoint now,
              std::vector<machine::Keystroke>& keys);
    // The same for bytes that nobody will read: inside a paste, the text
    // between sequences is passed over unread, so that a long paste is
    // dropped quickly; its end mark and what follows are decoded as usual.
    void skip_pasted(std::span<const std::uint8_t> bytes, TimePoint now,
                     std::vector<machine::Keystroke>& keys);
    // Settles whatever has waited past its deadline by `now`.
    void expire(TimePoint now, std::vector<machine::Keystroke>& keys);
    // When expire() must next be called if no byte arrives, or nothing.
    std::optional<TimePoint> deadline() const;
    // The last mode report decoded since the previous call, if any.
    std::optional<ModeReport> take_mode_report();

    // A terminal's answer to "OSC 12 ; ?": the cursor's colour as it wrote
    // it ("rgb:0000/0000/0000"), which OSC 12 takes back as it is.
    struct ColourReport {
        static constexpr std::size_t Capacity = 48;
        std::array<char, Capacity> text{};
        std::uint8_t length = 0;
        std::string_view colour() const { return {text.data(), length}; }
        friend bool operator==(const ColourReport&, const ColourReport&) = default;
    };
    // The last cursor colour report decoded since the previous call, if any.
    std::optional<ColourReport> take_cursor_colour_report();
    // Between the marks that begin and end a bracketed paste.
    bool in_paste() const { return in_paste_; }

  private:
    enum class Stage : std::uint8_t {
        Ground,
        Escape,        // ESC seen
        EscapeEscape,  // ESC ESC seen: Alt+Esc, or Alt before a sequence
        Csi,           // ESC [ ...
        Ss3,           // ESC O ...
        LinuxFunction, // ESC [ [ : one more byte ends it
        Utf8,          // inside a multi-byte character
        PasteMark,     // in a paste, ESC seen: the end mark, or text
        Osc,           // ESC ] ...: an operating system command, up to BEL or ST
        OscEscape,     // ESC inside one: ST if a backslash follows
    };
    static constexpr int MaxParameters = 4;

    void step(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void grammar_step(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    bool holding() const { return held_length_ > 0; }
    void hold(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void release_held(std::vector<machine::Keystroke>& keys);
    void paste_mark_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void type_begun_paste_mark(std::vector<machine::Keystroke>& keys);
    void ground(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void after_escape(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void after_double_escape(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void begin_sequence(Stage stage);
    void sequence_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void linux_function(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void begin_utf8(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void utf8_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void finish_sequence(std::uint8_t final_byte);
    void command_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void command_escape(std::uint8_t byte, std::vector<machine::Keystroke>& keys);
    void finish_command();
    void emit(machine::Keystroke key, std::vector<machine::Keystroke>& keys);

    // A control sequence, parsed as it arrives rather than stored.
    struct Sequence {
        std::uint8_t marker = 0;       // private marker such as '>' or '?', or 0
        std::uint8_t intermediate = 0; // the intermediate byte, or 0
        std::uint8_t previous = 0;     // the byte before the current one
        bool malformed = false;        // known to match no key
        std::size_t length = 0;        // bytes after the introducer
        int count = 0;                 // parameters begun (an empty one counts)
        std::uint16_t parameters[MaxParameters]{};
    };

    void parameter_byte(std::uint8_t byte);
    std::optional<ModeReport> mode_report(std::uint8_t final_byte) const;
    std::optional<std::uint16_t> paste_marker(std::uint8_t final_byte) const;
    void reset();

    // Kept small and fixed: the decoder never allocates while it decodes.
    const GlyphEncoding* encoding_ = &GlyphEncoding::utf8();
    const KeyTable* table_ = &KeyTable::common();
    // Bytes that so far spell the start of a key's sequence, held back from
    // the grammar; one more for an ESC before them (Alt).
    std::array<std::uint8_t, KeyString::MaxLength + 1> held_{};
    std::uint8_t held_length_ = 0;
    bool held_alt_ = false;
    KeyTable::Walk walk_{};
    // A sequence spelt whole while a longer one may still follow.
    const KeyString* held_match_ = nullptr;
    std::uint8_t held_match_length_ = 0;
    std::uint8_t paste_mark_matched_ = 0; // bytes of the end mark seen
    std::optional<ModeReport> mode_report_;
    std::optional<ColourReport> cursor_colour_report_;
    // The command being read, as far as a colour report can reach.
    ColourReport command_{};
    bool command_too_long_ = false;
    bool in_paste_ = false;
    Stage stage_ = Stage::Ground;
    bool alt_ = false; // an ESC came before the key being decoded
    TimePoint last_byte_at_{};
    Sequence sequence_{};
    // UTF-8 character being assembled.
    char32_t utf8_value_ = 0;
    int utf8_remaining_ = 0;
    std::uint8_t utf8_low_ = 0x80; // allowed range of the next continuation byte
    std::uint8_t utf8_high_ = 0xBF;
};

} // namespace render
