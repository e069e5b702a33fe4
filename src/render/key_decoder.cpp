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
// Parameters stop growing here: 9999 * 10 + 9 still fits an int, and the clamped result fits 16
// bits, so a long run of digits cannot wrap round to a valid key number.
constexpr std::uint16_t ParameterLimit = 9999;

// Shown for a typed character without a code page 437 code and for broken UTF-8.
constexpr std::uint8_t UnknownCode = '?';

// The byte a terminal sends for one of the sequences' characters.
constexpr std::uint8_t byte_of(char c) {
    return static_cast<std::uint8_t>(c);
}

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
constexpr bool is_control(std::uint8_t byte) {
    return byte < 0x20 || byte == DeleteByte;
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

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the decoder, having read the whole string, still waits for more of
// it (a begun sequence, or the start of longer ones), and whether a paste
// mark is in it.
struct Reading {
    bool unfinished = false;
    bool pastes = false;
};

Reading read_alone(std::string_view bytes) {
    KeyDecoder decoder;
    std::vector<machine::Keystroke> keys;
    decoder.feed(bytes_of(bytes), KeyDecoder::TimePoint{}, keys);
    return {decoder.deadline().has_value(),
            decoder.in_paste() || bytes.find(PasteStartMark) != std::string_view::npos ||
                bytes.find(PasteEndMark) != std::string_view::npos};
}

} // namespace

bool TerminalKeys::add(std::string_view bytes, machine::Keystroke key, Clash clash) {
    if (count_ == Capacity || bytes.size() < 2 || bytes.size() > KeyString::MaxLength ||
        static_cast<std::uint8_t>(bytes.front()) != EscapeByte)
        return false;
    const Reading reading = read_alone(bytes);
    if (reading.unfinished || reading.pastes) return false;
    KeyString string;
    std::copy(bytes.begin(), bytes.end(), string.bytes.begin());
    string.length = static_cast<std::uint8_t>(bytes.size());
    string.key = key;
    string.clash = clash;
    if (!KeyTable::common().changed_by(string)) return false;
    strings_[count_++] = string;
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
            // Handed to the grammar, which may then be due at the same time.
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
        // As long as the grammar would wait for the same bytes.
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
    case Stage::PasteMark: return last_byte_at_ + PasteQuiet;
    default: return last_byte_at_ + SequenceWait;
    }
}

// Leaves the sequence and UTF-8 fields as they are, since begin_sequence and begin_utf8 set them
// afresh. The paste flag and a stored mode report outlive it on purpose: they belong to the
// stream, not to one key.
void KeyDecoder::reset() {
    stage_ = Stage::Ground;
    alt_ = false;
}

void KeyDecoder::step(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    if (holding()) {
        hold(byte, keys);
    } else if (byte == EscapeByte && stage_ == Stage::Ground && !in_paste_) {
        held_[0] = byte;
        held_length_ = 1;
        walk_ = table_->next(table_->begin(), byte);
    } else {
        grammar_step(byte, keys);
    }
}

void KeyDecoder::hold(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    held_[held_length_++] = byte;
    walk_ = table_->next(walk_, byte);
    // ESC ESC: Alt before what follows, if no sequence begins so itself.
    if (walk_.empty() && held_length_ == 2 && byte == EscapeByte && !held_alt_) {
        held_alt_ = true;
        walk_ = table_->next(table_->begin(), byte);
    }
    const KeyString* whole = table_->whole(walk_);
    const bool longer = table_->longer(walk_);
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

// No longer sequence can follow: the longest one spelt, if any, then the rest
// of the bytes as the grammar reads them.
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
        // The first ESC again, straight to the grammar, which takes it from here.
        grammar_step(bytes[from++], keys);
    }
    for (std::size_t i = from; i < length; ++i)
        step(bytes[i], keys);
}

void KeyDecoder::grammar_step(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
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
    } else if (in_paste_ && is_control(byte)) {
        // A pasted line end, tab, BS or DEL is dropped, not typed: a field
        // would act on CR, BS and DEL whatever their source (see the header).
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
    // Clears what the previous sequence left behind; the pending Alt is kept for the key at the
    // end.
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
        finish_sequence(byte);
    } else if (is_parameter_byte(byte)) {
        if (s.intermediate != 0) s.malformed = true;
        parameter_byte(byte);
    } else if (is_intermediate_byte(byte)) {
        if (s.intermediate != 0) s.malformed = true;
        s.intermediate = byte;
    } else {
        finish_sequence(byte);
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

// A key's sequence is spelt whole from the table before the grammar sees
// it: what ends here is a terminal's report, a paste mark or nothing known,
// taken out whole all the same.
void KeyDecoder::finish_sequence(std::uint8_t final_byte) {
    if (const auto report = mode_report(final_byte))
        mode_report_ = report;
    else if (const auto marker = paste_marker(final_byte))
        in_paste_ = *marker == PasteStartParameter;
    reset();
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
    // A new escape cuts the command short: it begins whatever follows.
    reset();
    step(EscapeByte, keys);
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

// "ESC [ [" and one more byte: the Linux console's F1..F5 are spelt whole
// before this; any other is taken out with it.
void KeyDecoder::linux_function(std::uint8_t byte, std::vector<machine::Keystroke>& keys) {
    reset();
    if (!belongs_in_sequence(byte)) step(byte, keys);
}

std::optional<KeyDecoder::ModeReport> KeyDecoder::mode_report(std::uint8_t final_byte) const {
    const Sequence& s = sequence_;
    // The whole form must match, such as "CSI ? 25 ; 1 $ y" for mode 25 in state 1. The bound on
    // the state also keeps the conversion to 8 bits below from losing anything.
    if (stage_ != Stage::Csi || s.malformed || s.marker != DecPrivateMarker ||
        s.intermediate != ModeReportIntermediate || final_byte != ModeReportFinal || s.count != 2 ||
        s.parameters[1] > LastModeState)
        return std::nullopt;
    return ModeReport{s.parameters[0], static_cast<std::uint8_t>(s.parameters[1])};
}

std::optional<std::uint16_t> KeyDecoder::paste_marker(std::uint8_t final_byte) const {
    const Sequence& s = sequence_;
    // Exactly one parameter, with no marker or intermediate, so "CSI 200;1 ~" does not begin a
    // paste.
    if (stage_ != Stage::Csi || s.malformed || s.marker != 0 || s.intermediate != 0 ||
        final_byte != NumberedFinal || s.count != 1)
        return std::nullopt;
    const std::uint16_t parameter = s.parameters[0];
    if (parameter != PasteStartParameter && parameter != PasteEndParameter) return std::nullopt;
    return parameter;
}

std::optional<KeyDecoder::ModeReport> KeyDecoder::take_mode_report() {
    // Empties the store as it reads it, so each report is handed out once.
    return std::exchange(mode_report_, std::nullopt);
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
