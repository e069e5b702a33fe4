// Terminal bytes in arbitrary pieces and at arbitrary times through the key
// decoder.
//
// Input: byte 0 gives the length of a plan, the next bytes are the plan (one
// byte per piece: its length and the pause before it), the rest is the stream.
// Each stream is decoded with the common sequences alone, beside a fixed set of
// terminal key strings, and beside strings cut from the stream itself.
#include "fuzz_check.h"
#include "machine/cp437.h"
#include "render/key_decoder.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

using machine::KeyId;
using machine::Keystroke;
using render::KeyDecoder;
using render::KeyTable;
using render::TerminalKeys;
using namespace std::chrono_literals;
using Time = KeyDecoder::TimePoint;
using Bytes = std::span<const std::uint8_t>;
using Keys = std::vector<Keystroke>;

constexpr std::uint8_t AllModifiers =
    machine::modifier::Shift | machine::modifier::Alt | machine::modifier::Ctrl;
constexpr Time Start = Time{} + 1000h;
// Every wait of the decoder is over by then.
constexpr auto Settled =
    KeyDecoder::SequenceWait + KeyDecoder::EscapeWait + KeyDecoder::PasteQuiet + 1s;

struct Piece {
    std::size_t length;
    std::chrono::nanoseconds pause; // before the piece arrives
};

// Pauses around both waits, so that each wait is met just before, at and just
// after its end.
constexpr std::chrono::nanoseconds Pauses[8] = {
    0ns,
    1ns,
    KeyDecoder::EscapeWait - 1ns,
    KeyDecoder::EscapeWait,
    KeyDecoder::EscapeWait + 1ns,
    KeyDecoder::SequenceWait - 1ns,
    KeyDecoder::SequenceWait,
    10s,
};

std::vector<Piece> pieces_of(Bytes plan, std::size_t stream_length) {
    std::vector<Piece> pieces;
    std::size_t covered = 0;
    for (std::size_t i = 0; covered < stream_length; ++i) {
        const std::uint8_t step = i < plan.size() ? plan[i] : 0xFF;
        const std::size_t length =
            std::min<std::size_t>(1 + (step & 0x1F), stream_length - covered);
        pieces.push_back({length, Pauses[step >> 5]});
        covered += length;
    }
    return pieces;
}

void check_key(const Keystroke& key) {
    FUZZ_CHECK(key.id <= KeyId::Other, "key identity out of range");
    FUZZ_CHECK((key.modifiers & ~AllModifiers) == 0, "unknown modifier bits");
    if (key.id != KeyId::Character)
        FUZZ_CHECK(key.code == 0, "a key without a character code carries a code");
    else if (key.modifiers & machine::modifier::Alt)
        FUZZ_CHECK(key.code == 27, "Alt with a key other than Esc kept its character code");
}

void check_keys(const Keys& keys, std::size_t from = 0) {
    for (std::size_t i = from; i < keys.size(); ++i)
        check_key(keys[i]);
}

// Settles what is still pending and checks that nothing is left.
void settle(KeyDecoder& decoder, Time last_feed, Keys& keys) {
    decoder.expire(last_feed + Settled, keys);
    FUZZ_CHECK(!decoder.deadline(), "something still pending after every wait ran out");
}

using render::GlyphEncoding;

const KeyTable& NoTerminalKeys = KeyTable::common();

Keys decode_in_one_piece(Bytes stream, const GlyphEncoding& encoding = GlyphEncoding::utf8(),
                         const KeyTable& terminal_keys = NoTerminalKeys) {
    KeyDecoder decoder;
    decoder.set_encoding(encoding);
    decoder.set_key_table(terminal_keys);
    Keys keys;
    decoder.feed(stream, Start, keys);
    settle(decoder, Start, keys);
    return keys;
}

// Pauses shorter than the shortest wait: nothing may run out in between, so
// the pieces must decode exactly as the whole does.
Keys decode_in_quick_pieces(Bytes stream, const std::vector<Piece>& pieces,
                            const GlyphEncoding& encoding = GlyphEncoding::utf8(),
                            const KeyTable& terminal_keys = NoTerminalKeys) {
    KeyDecoder decoder;
    decoder.set_encoding(encoding);
    decoder.set_key_table(terminal_keys);
    Keys keys;
    Time now = Start;
    std::size_t offset = 0;
    for (const Piece& piece : pieces) {
        now += std::min<std::chrono::nanoseconds>(piece.pause, KeyDecoder::EscapeWait - 1ns);
        const std::size_t before = keys.size();
        decoder.expire(now, keys);
        FUZZ_CHECK(keys.size() == before, "expire() settled a key before its deadline");
        decoder.feed(stream.subspan(offset, piece.length), now, keys);
        offset += piece.length;
    }
    settle(decoder, now, keys);
    return keys;
}

// Real pauses. `punctual` calls expire() at every deadline as the keyboard
// layer does; otherwise the next feed() must settle what ran out by itself.
Keys decode_with_pauses(Bytes stream, const std::vector<Piece>& pieces, bool punctual,
                        const KeyTable& terminal_keys = NoTerminalKeys) {
    KeyDecoder decoder;
    decoder.set_key_table(terminal_keys);
    Keys keys;
    Time now = Start;
    std::size_t offset = 0;
    for (const Piece& piece : pieces) {
        const Time arrival = now + piece.pause;
        if (punctual) {
            while (const auto due = decoder.deadline()) {
                if (*due > arrival) break;
                const std::size_t before = keys.size();
                const auto unchanged = decoder.deadline();
                decoder.expire(*due - 1ns, keys);
                FUZZ_CHECK(keys.size() == before && decoder.deadline() == unchanged,
                           "expire() acted before the deadline");
                decoder.expire(*due, keys);
                const auto next = decoder.deadline();
                FUZZ_CHECK(!next || *next > *due, "expire(deadline()) left the same deadline");
            }
        }
        now = arrival;
        const std::size_t before = keys.size();
        decoder.feed(stream.subspan(offset, piece.length), now, keys);
        offset += piece.length;
        check_keys(keys, before);
        if (const auto due = decoder.deadline())
            FUZZ_CHECK(*due > now, "a deadline already past when the bytes arrived");
        const auto unchanged = decoder.deadline();
        decoder.feed({}, now + 1h, keys);
        FUZZ_CHECK(decoder.deadline() == unchanged, "an empty feed changed the state");
    }
    settle(decoder, now, keys);
    check_keys(keys);
    return keys;
}

// A control sequence that follows the grammar (parameters, intermediates, one
// final byte) between two letters: it yields at most one key, and never a
// typed character from its middle or a swallowed letter after it.
void check_well_formed_sequence(Bytes stream) {
    if (stream.size() < 4) return;
    const bool ss3 = stream[0] & 0x80;
    const std::size_t parameter_count = stream[0] % 72; // past the length cap too
    const std::size_t intermediate_count = stream[1] % 3;
    const std::uint8_t final_byte = static_cast<std::uint8_t>(0x40 + stream[2] % 0x3F);
    const auto draw = [&](std::size_t i) { return stream[3 + i % (stream.size() - 3)]; };

    std::vector<std::uint8_t> bytes = {'x', 0x1B, static_cast<std::uint8_t>(ss3 ? 'O' : '[')};
    for (std::size_t i = 0; i < parameter_count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(0x30 + draw(i) % 0x10));
    for (std::size_t i = 0; i < intermediate_count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(0x20 + draw(parameter_count + i) % 0x10));
    bytes.push_back(final_byte);
    bytes.push_back('y');

    // Two forms real terminals send against the grammar, decoded on purpose:
    // the Linux console's "ESC [ [ x" and rxvt's '$' final after a number.
    if (!ss3 && parameter_count + intermediate_count == 0 && final_byte == '[') return;
    if (intermediate_count > 0 && parameter_count > 0) {
        const std::uint8_t last_parameter = bytes[2 + parameter_count];
        const std::uint8_t first_intermediate = bytes[3 + parameter_count];
        if (first_intermediate == '$' && last_parameter >= '0' && last_parameter <= '9') return;
    }

    const Keys keys = decode_in_one_piece(bytes);
    FUZZ_CHECK(keys.size() == 2 || keys.size() == 3, "a control sequence gave more than one key");
    FUZZ_CHECK(keys.front() == machine::character_key('x'), "the letter before was lost");
    FUZZ_CHECK(keys.back() == machine::character_key('y'), "the letter after was swallowed");
    if (keys.size() == 3) {
        const Keystroke& key = keys[1];
        const bool keypad_enter = ss3 && final_byte == 'M' && key.code == 13;
        FUZZ_CHECK(key.id != KeyId::Character || keypad_enter,
                   "a control sequence typed a character");
    }
}

// Strings the common sequences do not read, one they read as another key,
// and pairs where one string begins another.
TerminalKeys fixed_terminal_keys() {
    using machine::character_key;
    TerminalKeys keys;
    keys.add("\x1b[[Z", {KeyId::F1, 0, 0});
    keys.add("\x1b[[Z~", {KeyId::F2, 0, 0});
    keys.add("\x1b[224z", {KeyId::F2, 0, 0});
    keys.add("\x1bOl", character_key(machine::BackspaceCode));
    keys.add("\x1b[M", character_key(machine::EnterCode));
    keys.add("\x1b"
             "Ek",
             {KeyId::Left, 0, 0});
    keys.add("\x1b"
             "Ek1",
             {KeyId::Left, 0, machine::modifier::Shift});
    return keys;
}

// Strings cut from the start of the stream, each after an ESC, so that the
// stream spells them, their beginnings and their clashes with the common sequences.
TerminalKeys terminal_keys_from(Bytes stream) {
    TerminalKeys keys;
    std::size_t at = 0;
    for (int i = 0; i < 4 && at < stream.size(); ++i) {
        const std::size_t length = std::min<std::size_t>(1 + stream[at] % 7, stream.size() - at);
        std::string bytes = "\x1b";
        bytes.append(reinterpret_cast<const char*>(stream.data() + at), length);
        keys.add(bytes, machine::key(machine::function_key(1 + i)));
        at += length;
    }
    return keys;
}

void check_with_terminal_keys(Bytes stream, const std::vector<Piece>& pieces,
                              const KeyTable& terminal_keys) {
    const Keys whole = decode_in_one_piece(stream, GlyphEncoding::utf8(), terminal_keys);
    check_keys(whole);
    FUZZ_CHECK(decode_in_quick_pieces(stream, pieces, GlyphEncoding::utf8(), terminal_keys) ==
                   whole,
               "with terminal keys, pieces without a pause decoded differently from the whole");
    FUZZ_CHECK(decode_with_pauses(stream, pieces, true, terminal_keys) ==
                   decode_with_pauses(stream, pieces, false, terminal_keys),
               "with terminal keys, a late expire() decoded differently from a punctual one");
    // Key strings begin with ESC: without one they change nothing.
    if (std::find(stream.begin(), stream.end(), 0x1B) == stream.end())
        FUZZ_CHECK(whole == decode_in_one_piece(stream), "terminal keys changed text without ESC");
}

// Inside a paste everything is a character and none is a control code (no
// Enter, Backspace or Esc); the end mark ends it.
void check_pasted(Bytes stream, const KeyTable& terminal_keys) {
    std::string text = "\x1b[200~";
    for (const std::uint8_t byte : stream)
        text.push_back(static_cast<char>(byte == '~' ? 'x' : byte)); // no end mark inside
    text.append("\x1b[201~y");
    KeyDecoder decoder;
    decoder.set_key_table(terminal_keys);
    Keys keys;
    decoder.feed(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), Start,
                 keys);
    FUZZ_CHECK(!decoder.in_paste(), "the end mark did not end the paste");
    FUZZ_CHECK(!keys.empty() && keys.back() == machine::character_key('y'),
               "the key after the paste was lost");
    keys.pop_back();
    for (const Keystroke& key : keys) {
        FUZZ_CHECK(key.id == KeyId::Character && key.modifiers == 0, "a paste gave a key");
        FUZZ_CHECK(key.code >= 0x20, "a paste gave a control code");
    }
}

// ISO-8859-1, where each byte is the character of the same number: the
// table the POSIX host's converter gives for it.
GlyphEncoding latin1_encoding() {
    GlyphEncoding::OneByteSet set;
    for (int glyph = 0; glyph < 256; ++glyph) {
        const char32_t c = machine::cp437_to_unicode(static_cast<std::uint8_t>(glyph));
        set.byte_of_glyph[static_cast<std::size_t>(glyph)] =
            c < 0x100 ? static_cast<std::int16_t>(c) : GlyphEncoding::NoByte;
    }
    for (std::size_t high = 0; high < set.character_of_high_byte.size(); ++high)
        set.character_of_high_byte[high] = static_cast<char32_t>(0x80 + high);
    return GlyphEncoding::one_byte_set(set);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Bytes input(data, size);
    const std::size_t plan_length = std::min<std::size_t>(input[0], size - 1);
    const Bytes plan = input.subspan(1, plan_length);
    const Bytes stream = input.subspan(1 + plan_length);
    const auto pieces = pieces_of(plan, stream.size());

    const Keys whole = decode_in_one_piece(stream);
    check_keys(whole);
    FUZZ_CHECK(decode_in_quick_pieces(stream, pieces) == whole,
               "pieces without a pause decoded differently from the whole");
    FUZZ_CHECK(decode_with_pauses(stream, pieces, true) ==
                   decode_with_pauses(stream, pieces, false),
               "a late expire() decoded differently from a punctual one");
    check_well_formed_sequence(stream);

    static const KeyTable fixed(fixed_terminal_keys().strings());
    check_with_terminal_keys(stream, pieces, fixed);
    check_with_terminal_keys(stream, pieces, KeyTable(terminal_keys_from(stream).strings()));
    check_pasted(stream, NoTerminalKeys);
    check_pasted(stream, fixed);

    // In a one-byte character set every byte stands alone: the same rules hold.
    static const GlyphEncoding latin1 = latin1_encoding();
    const Keys one_byte_whole = decode_in_one_piece(stream, latin1);
    check_keys(one_byte_whole);
    FUZZ_CHECK(decode_in_quick_pieces(stream, pieces, latin1) == one_byte_whole,
               "pieces in a one-byte set decoded differently from the whole");
    return 0;
}
