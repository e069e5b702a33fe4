#include "render/key_decoder.h"

#include "machine/cp437.h"
#include "render/control_sequence.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace render {

namespace {

constexpr std::uint8_t EscapeByte = 0x1B;
constexpr std::uint8_t DeleteByte = 0x7F;
constexpr std::uint8_t BackspaceByte = 0x08;
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t CsiIntroducer = '[';
constexpr std::uint8_t Ss3Introducer = 'O';
constexpr std::uint8_t CommandIntroducer = ']'; // OSC
constexpr std::uint8_t BellByte = 0x07;         // ends an OSC, as does ST
constexpr std::uint8_t StringTerminatorFinal = '\\';
constexpr std::uint8_t EightBitStringTerminator = 0x9C;
// The answer to "OSC 12 ; ?" starts so; the colour follows.
constexpr std::string_view CursorColourReport = "12;";
constexpr std::uint8_t LinuxFunctionPrefix = '[';
constexpr std::uint8_t NumberedFinal = '~';
constexpr std::uint8_t RxvtShiftFinal = '$';
constexpr std::uint8_t RxvtCtrlFinal = '^';
constexpr std::uint8_t RxvtCtrlShiftFinal = '@';
constexpr std::uint8_t XtermFunctionMarker = '>';
constexpr std::uint16_t InsertModeParameter = 4; // st's Insert key: "CSI 4h"
constexpr std::uint8_t DecPrivateMarker = '?';
constexpr std::uint8_t ModeReportIntermediate = '$';
constexpr std::uint8_t ModeReportFinal = 'y';
constexpr std::uint16_t LastModeState = 4;
// Bracketed paste: "CSI 200 ~" before a pasted text, "CSI 201 ~" after it.
constexpr std::uint16_t PasteStartParameter = 200;
constexpr std::uint16_t PasteEndParameter = 201;
// Inside a paste only these exact bytes end it.
constexpr std::string_view PasteEndMark = "\x1b[201~";
constexpr std::string_view PasteStartMark = "\x1b[200~";
constexpr std::uint16_t ParameterLimit = 9999;

constexpr std::uint8_t UnknownCode = '?';

// The byte a terminal sends for one of the sequences' characters.
constexpr std::uint8_t byte_of(char c) {
    return static_cast<std::uint8_t>(c);
}

using machine::modifier::Alt;
using machine::modifier::Ctrl;
using machine::modifier::Shift;

constexpr bool is_parameter_byte(std::uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
constexpr bool is_intermediate_byte(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool is_digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}
// Any other byte cuts a sequence short and is read again on its own.
constexpr bool belongs_in_sequence(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// The parameter m = 1 + bits; Meta (8) has no counterpart on a PC keyboard.
constexpr std::uint8_t modifiers_from(std::uint16_t m) {
    return m <= 1 ? 0
                  : static_cast<std::uint8_t>((m - 1) &
                                              (machine::modifier::Shift | machine::modifier::Alt |
                                               machine::modifier::Ctrl));
}

struct FinalKey {
    std::uint8_t final_byte;
    machine::Keystroke key;
};

struct NumberedKey {
    std::uint16_t number;
    machine::Keystroke key;
};

// "CSI n ~" (VT220 and descendants).
constexpr NumberedKey NumberedKeys[] = {
    {1, machine::key(machine::KeyId::Home)},
    {2, machine::key(machine::KeyId::Insert)},
    {3, machine::key(machine::KeyId::Delete)},
    {4, machine::key(machine::KeyId::End)},
    {5, machine::key(machine::KeyId::PageUp)},
    {6, machine::key(machine::KeyId::PageDown)},
    {7, machine::key(machine::KeyId::Home)},
    {8, machine::key(machine::KeyId::End)},
    {11, machine::key(machine::KeyId::F1)},
    {12, machine::key(machine::KeyId::F2)},
    {13, machine::key(machine::KeyId::F3)},
    {14, machine::key(machine::KeyId::F4)},
    {15, machine::key(machine::KeyId::F5)},
    {17, machine::key(machine::KeyId::F6)},
    {18, machine::key(machine::KeyId::F7)},
    {19, machine::key(machine::KeyId::F8)},
    {20, machine::key(machine::KeyId::F9)},
    {21, machine::key(machine::KeyId::F10)},
    // Also Shift+F1/F2 on rxvt, Linux and PuTTY; the unshifted key wins.
    {23, machine::key(machine::KeyId::F11)},
    {24, machine::key(machine::KeyId::F12)},
    // Those terminals send Shift+F3..F10 as F13..F20.
    {25, machine::key(machine::KeyId::F3, machine::modifier::Shift)},
    {26, machine::key(machine::KeyId::F4, machine::modifier::Shift)},
    {28, machine::key(machine::KeyId::F5, machine::modifier::Shift)},
    {29, machine::key(machine::KeyId::F6, machine::modifier::Shift)},
    {31, machine::key(machine::KeyId::F7, machine::modifier::Shift)},
    {32, machine::key(machine::KeyId::F8, machine::modifier::Shift)},
    {33, machine::key(machine::KeyId::F9, machine::modifier::Shift)},
    {34, machine::key(machine::KeyId::F10, machine::modifier::Shift)},
};

// "CSI x" and "CSI 1;m x" / "CSI m x" / "CSI >1;m x" (xterm family).
constexpr FinalKey ModifiableCsiKeys[] = {
    {'A', machine::key(machine::KeyId::Up)},    {'B', machine::key(machine::KeyId::Down)},
    {'C', machine::key(machine::KeyId::Right)}, {'D', machine::key(machine::KeyId::Left)},
    {'H', machine::key(machine::KeyId::Home)},  {'F', machine::key(machine::KeyId::End)},
    {'P', machine::key(machine::KeyId::F1)},    {'Q', machine::key(machine::KeyId::F2)},
    {'R', machine::key(machine::KeyId::F3)},    {'S', machine::key(machine::KeyId::F4)},
};

// "CSI x" without parameters. Listed before the modifiable keys, so that
// PuTTY's SCO F4..F7 take "CSI P".."CSI S".
constexpr FinalKey BareCsiKeys[] = {
    {'A', machine::key(machine::KeyId::Up)},
    {'B', machine::key(machine::KeyId::Down)},
    {'C', machine::key(machine::KeyId::Right)},
    {'D', machine::key(machine::KeyId::Left)},
    {'H', machine::key(machine::KeyId::Home)},
    {'F', machine::key(machine::KeyId::End)},
    {'Z', machine::key(machine::KeyId::Other, machine::modifier::Shift)}, // Shift+Tab
    // rxvt Shift+arrows.
    {'a', machine::key(machine::KeyId::Up, machine::modifier::Shift)},
    {'b', machine::key(machine::KeyId::Down, machine::modifier::Shift)},
    {'c', machine::key(machine::KeyId::Right, machine::modifier::Shift)},
    {'d', machine::key(machine::KeyId::Left, machine::modifier::Shift)},
    // PuTTY SCO mode: F1..F12.
    {'M', machine::key(machine::KeyId::F1)},
    {'N', machine::key(machine::KeyId::F2)},
    {'O', machine::key(machine::KeyId::F3)},
    {'P', machine::key(machine::KeyId::F4)},
    {'Q', machine::key(machine::KeyId::F5)},
    {'R', machine::key(machine::KeyId::F6)},
    {'S', machine::key(machine::KeyId::F7)},
    {'T', machine::key(machine::KeyId::F8)},
    {'U', machine::key(machine::KeyId::F9)},
    {'V', machine::key(machine::KeyId::F10)},
    {'W', machine::key(machine::KeyId::F11)},
    {'X', machine::key(machine::KeyId::F12)},
    // SCO Shift+F1..F12 are "CSI Y".."CSI d"; those that clash with Shift+Tab,
    // the Linux F-key prefix or rxvt's Shift+arrows are left to them.
    {'Y', machine::key(machine::KeyId::F1, machine::modifier::Shift)},
    {'\\', machine::key(machine::KeyId::F4, machine::modifier::Shift)},
    {']', machine::key(machine::KeyId::F5, machine::modifier::Shift)},
    {'^', machine::key(machine::KeyId::F6, machine::modifier::Shift)},
    {'_', machine::key(machine::KeyId::F7, machine::modifier::Shift)},
    {'`', machine::key(machine::KeyId::F8, machine::modifier::Shift)},
    // SCO Ctrl+F1..F12.
    {'k', machine::key(machine::KeyId::F1, machine::modifier::Ctrl)},
    {'l', machine::key(machine::KeyId::F2, machine::modifier::Ctrl)},
    {'m', machine::key(machine::KeyId::F3, machine::modifier::Ctrl)},
    {'n', machine::key(machine::KeyId::F4, machine::modifier::Ctrl)},
    {'o', machine::key(machine::KeyId::F5, machine::modifier::Ctrl)},
    {'p', machine::key(machine::KeyId::F6, machine::modifier::Ctrl)},
    {'q', machine::key(machine::KeyId::F7, machine::modifier::Ctrl)},
    {'r', machine::key(machine::KeyId::F8, machine::modifier::Ctrl)},
    {'s', machine::key(machine::KeyId::F9, machine::modifier::Ctrl)},
    {'t', machine::key(machine::KeyId::F10, machine::modifier::Ctrl)},
    {'u', machine::key(machine::KeyId::F11, machine::modifier::Ctrl)},
    {'v', machine::key(machine::KeyId::F12, machine::modifier::Ctrl)},
};

// "SS3 x", "SS3 m x", "SS3 1;m x".
constexpr FinalKey Ss3Keys[] = {
    {'A', machine::key(machine::KeyId::Up)},
    {'B', machine::key(machine::KeyId::Down)},
    {'C', machine::key(machine::KeyId::Right)},
    {'D', machine::key(machine::KeyId::Left)},
    {'H', machine::key(machine::KeyId::Home)},
    {'F', machine::key(machine::KeyId::End)},
    {'M', machine::character_key(machine::EnterCode)}, // keypad Enter
    // PuTTY VT100+ runs on past F4: P..Z then [ for F1..F12.
    {'P', machine::key(machine::KeyId::F1)},
    {'Q', machine::key(machine::KeyId::F2)},
    {'R', machine::key(machine::KeyId::F3)},
    {'S', machine::key(machine::KeyId::F4)},
    {'T', machine::key(machine::KeyId::F5)},
    {'U', machine::key(machine::KeyId::F6)},
    {'V', machine::key(machine::KeyId::F7)},
    {'W', machine::key(machine::KeyId::F8)},
    {'X', machine::key(machine::KeyId::F9)},
    {'Y', machine::key(machine::KeyId::F10)},
    {'Z', machine::key(machine::KeyId::F11)},
    {'[', machine::key(machine::KeyId::F12)},
    // rxvt Ctrl+arrows.
    {'a', machine::key(machine::KeyId::Up, machine::modifier::Ctrl)},
    {'b', machine::key(machine::KeyId::Down, machine::modifier::Ctrl)},
    {'c', machine::key(machine::KeyId::Right, machine::modifier::Ctrl)},
    {'d', machine::key(machine::KeyId::Left, machine::modifier::Ctrl)},
};

template <std::size_t N>
std::optional<machine::Keystroke> find_final(const FinalKey (&table)[N], std::uint8_t final_byte) {
    const auto* entry = std::find_if(std::begin(table), std::end(table),
                                     [&](const FinalKey& e) { return e.final_byte == final_byte; });
    if (entry == std::end(table)) return std::nullopt;
    return entry->key;
}

machine::Keystroke with_modifiers(machine::Keystroke key, std::uint8_t modifiers) {
    key.modifiers |= modifiers;
    // As on a PC keyboard, Alt takes away a key's character code.
    if ((key.modifiers & machine::modifier::Alt) != 0 && key.id == machine::KeyId::Character)
        key = {machine::KeyId::Other, 0, key.modifiers};
    return key;
}

machine::Keystroke plain_key(std::uint8_t byte) {
    switch (byte) {
    case 0x00: return machine::key(machine::KeyId::Other, machine::modifier::Ctrl); // Ctrl+Space
    case DeleteByte:
    case BackspaceByte: return machine::character_key(machine::BackspaceCode);
    case CarriageReturn: return machine::character_key(machine::EnterCode);
    // Ctrl+J. tmux sends it for the keypad's Enter too, which cannot be
    // told apart; the main Enter sends CR on every terminal.
    case LineFeed:
    default: return machine::character_key(byte);
    }
}

machine::Keystroke typed_code(int code) {
    return machine::character_key(code < 0 ? UnknownCode : static_cast<std::uint8_t>(code));
}

machine::Keystroke typed_character(char32_t character) {
    return typed_code(machine::typed_character_to_cp437(character));
}

bool starts_with(std::span<const std::uint8_t> text, std::span<const std::uint8_t> start) {
    return text.size() >= start.size() && std::equal(start.begin(), start.end(), text.begin());
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// How the built-in tables alone read a string.
struct BuiltInReading {
    std::optional<machine::Keystroke> key; // one key, read from the whole string and at its end
    bool unfinished = false;               // still inside a sequence after it
    bool pastes = false;                   // a paste mark in it
};

BuiltInReading read_built_in(std::string_view bytes) {
    KeyDecoder decoder;
    std::vector<machine::Keystroke> keys;
    const KeyDecoder::TimePoint at{};
    decoder.feed(bytes_of(bytes.substr(0, bytes.size() - 1)), at, keys);
    const bool none_before_end = keys.empty() && decoder.deadline().has_value();
    decoder.feed(bytes_of(bytes.substr(bytes.size() - 1)), at, keys);
    BuiltInReading reading;
    reading.unfinished = decoder.deadline().has_value();
    reading.pastes = decoder.in_paste() || bytes.find(PasteStartMark) != std::string_view::npos ||
                     bytes.find(PasteEndMark) != std::string_view::npos;
    if (none_before_end && keys.size() == 1 && !reading.unfinished) reading.key = keys.front();
    return reading;
}

} // namespace

bool TerminalKeys::add(std::string_view bytes, machine::Keystroke key, Clash clash) {
    if (count_ == Capacity || bytes.size() < 2 || bytes.size() > MaxLength ||
        static_cast<std::uint8_t>(bytes.front()) != EscapeByte)
        return false;
    const BuiltInReading reading = read_built_in(bytes);
    if (reading.unfinished || reading.pastes) return false;
    if (reading.key && (*reading.key == key || clash == Clash::TablesWin)) return false;
    Entry& entry = entries_[count_++];
    std::copy(bytes.begin(), bytes.end(), entry.bytes.begin());
    entry.length = static_cast<std::uint8_t>(bytes.size());
    entry.key = key;
    return true;
}

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, TimePoint now,
                      std::vector<machine::Keystroke>& keys) {
    if (bytes.empty()) return;
    // A wait that ran out before these bytes came settles first, even if
    // the caller was late to call expire().
    expire(now, keys);
    for (const std::uint8_t byte : bytes)
        step(byte, keys);
    last_byte_at_ = now;
}

void KeyDecoder::skip_pasted(std::span<const std::uint8_t> bytes, TimePoint now,
                             std::vector<machine::Keystroke>& keys) {
    if (bytes.empty()) return;
    expire(now, keys);
    auto at = bytes.begin();
    while (at != bytes.end()) {
        // Only an ESC can begin the mark that ends a paste.
        if (in_paste_ && stage_ == Stage::Ground) {
            at = std::find(at, bytes.end(), EscapeByte);
            if (at == bytes.end()) break;
        }
        step(*at++, keys);
    }
    last_byte_at_ = now;
}

void KeyDecoder::expire(TimePoint now, std::vector<machine::Keystroke>& keys) {
    for (;;) {
        const auto due = deadline();
        if (!due || now < *due) return;
        if (holding()) {
            // Handed to the tables, which may then be due at the same time.
            release_held(keys);
            continue;
        }
        if (stage_ == Stage::Ground) {
            in_paste_ = false; // its end mark never came
            return;
        }
        if (stage_ == Stage::Escape) keys.push_back(machine::character_key(machine::EscCode));
        if (stage_ == Stage::EscapeEscape)
            keys.push_back({machine::KeyId::Character, machine::EscCode, machine::modifier::Alt});
        if (stage_ == Stage::PasteMark) type_begun_paste_mark(keys);
        // A stalled sequence or character is dropped whole; in a paste, the
        // pause that ends it may have run out too.
        reset();
    }
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::deadline() const {
    if (holding()) {
        // As long as the tables would wait for the same bytes.
        const bool only_escapes = std::all_of(held_.begin(), held_.begin() + held_length_,
                                              [](std::uint8_t byte) { return byte == EscapeByte; });
        return last_byte_at_ + (only_escapes ? EscapeWait : SequenceWait);
    }
    switch (stage_) {
    case Stage::Ground:
        if (in_paste_) return last_byte_at_ + PasteQuiet;
        return std::nullopt;
    case Stage::Escape:
    case Stage::EscapeEscape: return last_byte_at_ + EscapeWait;
    default: return last_byte_at_ + SequenceWait;
    }
}

void KeyDecoder::reset() {
    stage_ = Stage::Ground;
    alt_ = false;
}

void KeyDecoder::step(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (holding()) {
        hold(byte, keys);
    } else if (byte == EscapeByte && stage_ == Stage::Ground && !in_paste_ &&
               terminal_keys_ != nullptr && !terminal_keys_->empty()) {
        held_[0] = byte;
        held_length_ = 1;
    } else {
        built_in_step(byte, keys);
    }
}

void KeyDecoder::hold(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    held_[held_length_++] = byte;
    const auto spelt = [&] {
        return std::span<const std::uint8_t>(held_.data() + (held_alt_ ? 1 : 0),
                                             held_length_ - (held_alt_ ? 1 : 0));
    };
    bool longer = false;
    const TerminalKeys::Entry* whole = nullptr;
    const auto look_up = [&] {
        for (std::size_t i = 0; i < terminal_keys_->count_; ++i) {
            const auto& entry = terminal_keys_->entries_[i];
            if (!starts_with(entry.view(), spelt())) continue;
            if (entry.length == spelt().size())
                whole = &entry;
            else
                longer = true;
        }
    };
    look_up();
    // ESC ESC: Alt before what follows, if no string begins so itself.
    if (!longer && !whole && held_length_ == 2 && byte == EscapeByte && !held_alt_) {
        held_alt_ = true;
        look_up();
    }
    if (whole && !longer) {
        alt_ = held_alt_;
        held_length_ = 0;
        held_alt_ = false;
        held_match_ = nullptr;
        emit(whole->key, keys);
        return;
    }
    if (whole) {
        held_match_ = whole;
        held_match_length_ = held_length_;
    }
    if (!longer || held_length_ == held_.size()) release_held(keys);
}

// No longer string can follow: the longest one spelt, if any, then the rest
// of the bytes as the tables read them.
void KeyDecoder::release_held(std::vector<machine::Keystroke>& keys) {
    const auto bytes = held_;
    const std::size_t length = held_length_;
    const auto* match = held_match_;
    std::size_t from = 0;
    if (match != nullptr) {
        alt_ = held_alt_;
        from = held_match_length_;
    }
    held_length_ = 0;
    held_alt_ = false;
    held_match_ = nullptr;
    if (match != nullptr) {
        emit(match->key, keys);
    } else {
        // The first ESC again, straight to the tables, which take it from here.
        built_in_step(bytes[from++], keys);
    }
    for (std::size_t i = from; i < length; ++i)
        step(bytes[i], keys);
}

void KeyDecoder::built_in_step(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    switch (stage_) {
    case Stage::Ground: ground(byte, keys); break;
    case Stage::Escape: after_escape(byte, keys); break;
    case Stage::EscapeEscape: after_double_escape(byte, keys); break;
    case Stage::Csi:
    case Stage::Ss3: sequence_byte(byte, keys); break;
    case Stage::LinuxFunction: linux_function(byte, keys); break;
    case Stage::Utf8: utf8_byte(byte, keys); break;
    case Stage::PasteMark: paste_mark_byte(byte, keys); break;
    case Stage::Osc: command_byte(byte, keys); break;
    case Stage::OscEscape: command_escape(byte, keys); break;
    }
}

void KeyDecoder::paste_mark_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (byte == static_cast<std::uint8_t>(PasteEndMark[paste_mark_matched_])) {
        if (++paste_mark_matched_ == PasteEndMark.size()) {
            in_paste_ = false;
            reset();
        }
        return;
    }
    type_begun_paste_mark(keys);
    step(byte, keys);
}

// Pasted text that began like the end mark and is not: the ESC is dropped,
// the bytes after it are text.
void KeyDecoder::type_begun_paste_mark(std::vector<machine::Keystroke>& keys) {
    const std::size_t matched = paste_mark_matched_;
    reset();
    for (std::size_t i = 1; i < matched; ++i)
        emit(machine::character_key(static_cast<std::uint8_t>(PasteEndMark[i])), keys);
}

void KeyDecoder::emit(machine::Keystroke key, std::vector<machine::Keystroke>& keys) {
    if (alt_) key = with_modifiers(key, machine::modifier::Alt);
    reset();
    keys.push_back(key);
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (byte == EscapeByte && in_paste_) {
        stage_ = Stage::PasteMark;
        paste_mark_matched_ = 1;
    } else if (byte == EscapeByte) {
        stage_ = Stage::Escape;
    } else if (byte >= 0x80 && encoding_->is_utf8()) {
        begin_utf8(byte, keys);
    } else if (byte >= 0x80) {
        emit(render::typed_code(encoding_->typed_code(byte)), keys);
    } else {
        emit(plain_key(byte), keys);
    }
}

void KeyDecoder::after_escape(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    switch (byte) {
    case CsiIntroducer: begin_sequence(Stage::Csi); break;
    case Ss3Introducer: begin_sequence(Stage::Ss3); break;
    case CommandIntroducer:
        stage_ = Stage::Osc;
        command_ = ColourReport{};
        command_too_long_ = false;
        break;
    case EscapeByte: stage_ = Stage::EscapeEscape; break;
    default:
        alt_ = true;
        stage_ = Stage::Ground;
        ground(byte, keys);
    }
}

void KeyDecoder::after_double_escape(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (byte == CsiIntroducer || byte == Ss3Introducer) {
        alt_ = true;
        begin_sequence(byte == CsiIntroducer ? Stage::Csi : Stage::Ss3);
        return;
    }
    keys.push_back({machine::KeyId::Character, machine::EscCode, machine::modifier::Alt});
    reset();
    step(byte, keys);
}

void KeyDecoder::begin_sequence(Stage stage) {
    stage_ = stage;
    sequence_ = Sequence{};
}

void KeyDecoder::sequence_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (!belongs_in_sequence(byte)) {
        reset();
        step(byte, keys);
        return;
    }
    Sequence& s = sequence_;
    if (++s.length > SequenceCap) s.malformed = true;
    if (stage_ == Stage::Csi && s.length == 1 && byte == LinuxFunctionPrefix) {
        stage_ = Stage::LinuxFunction;
    } else if (byte == RxvtShiftFinal && is_digit(s.previous) && s.marker == 0) {
        // rxvt ends Shift+key with '$', which the grammar would take as an
        // intermediate and so swallow the next key. A mode report's '$'
        // follows a private marker.
        finish_sequence(byte, keys);
    } else if (is_parameter_byte(byte)) {
        if (s.intermediate != 0) s.malformed = true;
        parameter_byte(byte);
    } else if (is_intermediate_byte(byte)) {
        if (s.intermediate != 0) s.malformed = true;
        s.intermediate = byte;
    } else {
        finish_sequence(byte, keys);
    }
    s.previous = byte;
}

void KeyDecoder::parameter_byte(std::uint8_t byte) {
    Sequence& s = sequence_;
    if (is_digit(byte)) {
        if (s.count == 0) s.count = 1;
        if (s.count <= MaxParameters) {
            auto& value = s.parameters[s.count - 1];
            value = static_cast<std::uint16_t>(
                std::min<int>(value * 10 + (byte - '0'), ParameterLimit));
        }
    } else if (byte == byte_of(sequence::ParameterSeparator)) {
        if (s.count == 0) s.count = 1;
        if (s.count <= MaxParameters) ++s.count;
        if (s.count > MaxParameters) s.malformed = true;
    } else if (s.length == 1 && byte >= '<') {
        s.marker = byte;
    } else {
        s.malformed = true; // sub-parameters (':') or a misplaced marker
    }
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte, std::vector<machine::Keystroke>& keys) {
    if (const auto report = mode_report(final_byte)) {
        mode_report_ = report;
        reset();
        return;
    }
    if (const auto marker = paste_marker(final_byte)) {
        in_paste_ = *marker == PasteStartParameter;
        reset();
        return;
    }
    const auto found = sequence_.malformed    ? std::nullopt
                       : stage_ == Stage::Csi ? csi_key(final_byte)
                                              : ss3_key(final_byte);
    if (found) {
        emit(*found, keys);
    } else {
        reset(); // unknown: consumed whole
    }
}

// Printable bytes up to BEL or ST; any other control byte ends the
// command unfinished and is decoded as itself.
void KeyDecoder::command_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (byte == BellByte || byte == EightBitStringTerminator) return finish_command();
    if (byte == EscapeByte) {
        stage_ = Stage::OscEscape;
        return;
    }
    if (!belongs_in_sequence(byte)) {
        reset();
        step(byte, keys);
        return;
    }
    if (command_.length < command_.text.size())
        command_.text[command_.length++] = static_cast<char>(byte);
    else
        command_too_long_ = true;
}

void KeyDecoder::command_escape(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (byte == StringTerminatorFinal) return finish_command();
    // A new escape cuts the command short.
    stage_ = Stage::Escape;
    step(byte, keys);
}

namespace {
// A colour as X11 writes one: "rgb:ffff/5555/0000", "#00aa00", a name.
bool is_colour_specification(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == ':' || c == '/' || c == '#';
    });
}
} // namespace

void KeyDecoder::finish_command() {
    const std::string_view text = command_.colour();
    if (!command_too_long_ && text.starts_with(CursorColourReport) &&
        is_colour_specification(text.substr(CursorColourReport.size()))) {
        ColourReport report;
        const std::string_view colour = text.substr(CursorColourReport.size());
        std::copy(colour.begin(), colour.end(), report.text.begin());
        report.length = static_cast<std::uint8_t>(colour.size());
        cursor_colour_report_ = report;
    }
    reset();
}

std::optional<KeyDecoder::ColourReport> KeyDecoder::take_cursor_colour_report() {
    return std::exchange(cursor_colour_report_, std::nullopt);
}

void KeyDecoder::linux_function(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (!belongs_in_sequence(byte)) {
        reset();
        step(byte, keys);
    } else if (byte >= 'A' && byte <= 'E') {
        emit(machine::key(machine::function_key(1 + byte - 'A')), keys);
    } else {
        reset();
    }
}

std::optional<std::uint8_t> KeyDecoder::letter_modifiers() const {
    const Sequence& s = sequence_;
    switch (s.count) {
    case 0: return 0;
    case 1: return modifiers_from(s.parameters[0]);
    case 2:
        if (s.parameters[0] > 1) return std::nullopt;
        return modifiers_from(s.parameters[1]);
    default: return std::nullopt;
    }
}

std::optional<machine::Keystroke> KeyDecoder::numbered_key(std::uint8_t extra_modifiers) const {
    const Sequence& s = sequence_;
    if (s.count < 1 || s.count > 2) return std::nullopt;
    const auto* entry =
        std::find_if(std::begin(NumberedKeys), std::end(NumberedKeys),
                     [&](const NumberedKey& e) { return e.number == s.parameters[0]; });
    if (entry == std::end(NumberedKeys)) return std::nullopt;
    const std::uint16_t m = s.count == 2 ? s.parameters[1] : 1;
    return with_modifiers(entry->key, extra_modifiers | modifiers_from(m));
}

std::optional<machine::Keystroke> KeyDecoder::csi_key(std::uint8_t final_byte) const {
    const Sequence& s = sequence_;
    if (s.intermediate != 0) return std::nullopt;
    if (s.marker == 0) {
        if (s.count == 0) return find_final(BareCsiKeys, final_byte);
        switch (final_byte) {
        case NumberedFinal: return numbered_key(0);
        case RxvtShiftFinal:
        case RxvtCtrlFinal:
        case RxvtCtrlShiftFinal: {
            if (s.count != 1) return std::nullopt;
            const std::uint8_t modifiers = final_byte == RxvtShiftFinal ? machine::modifier::Shift
                                           : final_byte == RxvtCtrlFinal
                                               ? machine::modifier::Ctrl
                                               : machine::modifier::Ctrl | machine::modifier::Shift;
            return numbered_key(modifiers);
        }
        case byte_of(sequence::SetModeFinal):
            if (s.count == 1 && s.parameters[0] == InsertModeParameter)
                return machine::key(machine::KeyId::Insert);
            return std::nullopt;
        default: break;
        }
    } else if (s.marker != XtermFunctionMarker) {
        return std::nullopt; // terminal reports, mouse events
    }
    const auto found = find_final(ModifiableCsiKeys, final_byte);
    const auto modifiers = letter_modifiers();
    if (!found || !modifiers) return std::nullopt;
    return with_modifiers(*found, *modifiers);
}

std::optional<KeyDecoder::ModeReport> KeyDecoder::mode_report(std::uint8_t final_byte) const {
    const Sequence& s = sequence_;
    if (stage_ != Stage::Csi || s.malformed || s.marker != DecPrivateMarker ||
        s.intermediate != ModeReportIntermediate || final_byte != ModeReportFinal || s.count != 2 ||
        s.parameters[1] > LastModeState)
        return std::nullopt;
    return ModeReport{s.parameters[0], static_cast<std::uint8_t>(s.parameters[1])};
}

std::optional<std::uint16_t> KeyDecoder::paste_marker(std::uint8_t final_byte) const {
    const Sequence& s = sequence_;
    if (stage_ != Stage::Csi || s.malformed || s.marker != 0 || s.intermediate != 0 ||
        final_byte != NumberedFinal || s.count != 1)
        return std::nullopt;
    const std::uint16_t parameter = s.parameters[0];
    if (parameter != PasteStartParameter && parameter != PasteEndParameter) return std::nullopt;
    return parameter;
}

std::optional<KeyDecoder::ModeReport> KeyDecoder::take_mode_report() {
    return std::exchange(mode_report_, std::nullopt);
}

std::optional<machine::Keystroke> KeyDecoder::ss3_key(std::uint8_t final_byte) const {
    const Sequence& s = sequence_;
    if (s.intermediate != 0 || s.marker != 0) return std::nullopt;
    const auto found = find_final(Ss3Keys, final_byte);
    const auto modifiers = letter_modifiers();
    if (!found || !modifiers) return std::nullopt;
    return with_modifiers(*found, *modifiers);
}

void KeyDecoder::begin_utf8(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_remaining_ = 1;
        utf8_value_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_remaining_ = 2;
        utf8_value_ = byte & 0x0F;
        if (byte == 0xE0) utf8_low_ = 0xA0;  // overlong
        if (byte == 0xED) utf8_high_ = 0x9F; // surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_remaining_ = 3;
        utf8_value_ = byte & 0x07;
        if (byte == 0xF0) utf8_low_ = 0x90;  // overlong
        if (byte == 0xF4) utf8_high_ = 0x8F; // beyond U+10FFFF
    } else {
        // A stray continuation byte, an overlong lead (C0, C1) or one beyond U+10FFFF.
        emit(machine::character_key(UnknownCode), keys);
        return;
    }
    stage_ = Stage::Utf8;
}

void KeyDecoder::utf8_byte(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (byte < utf8_low_ || byte > utf8_high_) {
        // The character broke off: one "?" for it, then the byte on its own.
        emit(machine::character_key(UnknownCode), keys);
        step(byte, keys);
        return;
    }
    utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (--utf8_remaining_ == 0) emit(typed_character(utf8_value_), keys);
}

} // namespace render
