#include "host/posix/character_set.h"
#include "render/key_decoder.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string_view>
#include <vector>

namespace render {

void PrintTo(const machine::Keystroke& key, std::ostream* out) {
    *out << "{id " << static_cast<int>(key.id) << ", code " << static_cast<int>(key.code)
         << ", mods " << static_cast<int>(key.modifiers) << "}";
}

namespace {

using namespace std::chrono_literals;
using Keys = std::vector<machine::Keystroke>;
using TimePoint = KeyDecoder::TimePoint;

constexpr TimePoint T0{std::chrono::seconds{1000}};
constexpr std::uint8_t Shift = machine::modifier::Shift;
constexpr std::uint8_t Alt = machine::modifier::Alt;
constexpr std::uint8_t Ctrl = machine::modifier::Ctrl;

constexpr machine::Keystroke k(machine::KeyId id, std::uint8_t modifiers = 0) {
    return {id, 0, modifiers};
}
constexpr machine::Keystroke ch(char c) {
    return machine::character_key(static_cast<std::uint8_t>(c));
}
constexpr machine::Keystroke EscKey = machine::character_key(27);
constexpr machine::Keystroke AltLetter = k(machine::KeyId::Other, Alt);
constexpr machine::Keystroke Unknown = machine::character_key('?');

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds the parts at the given times, then lets every wait run out.
Keys decode_parts(std::initializer_list<std::pair<std::string_view, TimePoint>> parts,
                  const GlyphEncoding& encoding = GlyphEncoding::utf8(),
                  const TerminalKeys& terminal_keys = {}) {
    const KeyTable table(terminal_keys.strings());
    KeyDecoder decoder;
    decoder.set_encoding(encoding);
    decoder.set_key_table(table);
    Keys keys;
    TimePoint last = T0;
    for (const auto& [text, at] : parts) {
        decoder.feed(bytes_of(text), at, keys);
        last = at;
    }
    decoder.expire(last + 1h, keys);
    return keys;
}

Keys decode(std::string_view text, const GlyphEncoding& encoding = GlyphEncoding::utf8()) {
    return decode_parts({{text, T0}}, encoding);
}

struct Case {
    std::string_view bytes;
    Keys expected;
};

// Every split point, with the second part a little later (well inside EscapeWait),
// must decode as the whole does; so must one byte at a time.
void expect_decodes_whole_and_split(const Case& c,
                                    const GlyphEncoding& encoding = GlyphEncoding::utf8(),
                                    const TerminalKeys& terminal_keys = {}) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(decode_parts({{c.bytes, T0}}, encoding, terminal_keys), c.expected);
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        EXPECT_EQ(decode_parts({{c.bytes.substr(0, split), T0},
                                {c.bytes.substr(split), T0 + KeyDecoder::EscapeWait / 2}},
                               encoding, terminal_keys),
                  c.expected);
    }
    const KeyTable table(terminal_keys.strings());
    KeyDecoder decoder;
    decoder.set_encoding(encoding);
    decoder.set_key_table(table);
    Keys keys;
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        decoder.feed(bytes_of(c.bytes.substr(i, 1)), T0 + i * 1ms, keys);
    decoder.expire(T0 + 1h, keys);
    EXPECT_EQ(keys, c.expected) << "one byte at a time";
}

TEST(KeyDecoderSequences, EveryTerminalFamilyDecodesWholeOrSplit) {
    const Case cases[] = {
        // xterm, VTE, konsole, kitty, alacritty, st, Windows Terminal, tmux.
        {"\033OP", {k(machine::KeyId::F1)}},
        {"\033OQ", {k(machine::KeyId::F2)}},
        {"\033OR", {k(machine::KeyId::F3)}},
        {"\033OS", {k(machine::KeyId::F4)}},
        {"\033[15~", {k(machine::KeyId::F5)}},
        {"\033[17~", {k(machine::KeyId::F6)}},
        {"\033[18~", {k(machine::KeyId::F7)}},
        {"\033[19~", {k(machine::KeyId::F8)}},
        {"\033[20~", {k(machine::KeyId::F9)}},
        {"\033[21~", {k(machine::KeyId::F10)}},
        {"\033[23~", {k(machine::KeyId::F11)}},
        {"\033[24~", {k(machine::KeyId::F12)}},
        {"\033[1;2P", {k(machine::KeyId::F1, Shift)}},
        {"\033[1;5Q", {k(machine::KeyId::F2, Ctrl)}},
        {"\033[1;3R", {k(machine::KeyId::F3, Alt)}},
        {"\033[1;8S", {k(machine::KeyId::F4, Shift | Alt | Ctrl)}},
        {"\033[13;2~", {k(machine::KeyId::F3, Shift)}}, // kitty
        {"\033[15;2~", {k(machine::KeyId::F5, Shift)}},
        {"\033[24;5~", {k(machine::KeyId::F12, Ctrl)}},
        {"\033[A", {k(machine::KeyId::Up)}},
        {"\033[B", {k(machine::KeyId::Down)}},
        {"\033[C", {k(machine::KeyId::Right)}},
        {"\033[D", {k(machine::KeyId::Left)}},
        {"\033OA", {k(machine::KeyId::Up)}},
        {"\033OD", {k(machine::KeyId::Left)}},
        {"\033[1;5A", {k(machine::KeyId::Up, Ctrl)}},
        {"\033[1;2D", {k(machine::KeyId::Left, Shift)}},
        {"\033[1;3C", {k(machine::KeyId::Right, Alt)}},
        {"\033[1;9B", {k(machine::KeyId::Down)}},         // Meta alone counts for nothing
        {"\033[1;10B", {k(machine::KeyId::Down, Shift)}}, // Meta+Shift
        {"\033[H", {k(machine::KeyId::Home)}},
        {"\033[F", {k(machine::KeyId::End)}},
        {"\033OH", {k(machine::KeyId::Home)}},
        {"\033OF", {k(machine::KeyId::End)}},
        {"\033[1;5H", {k(machine::KeyId::Home, Ctrl)}},
        {"\033[2~", {k(machine::KeyId::Insert)}},
        {"\033[3~", {k(machine::KeyId::Delete)}},
        {"\033[5~", {k(machine::KeyId::PageUp)}},
        {"\033[6~", {k(machine::KeyId::PageDown)}},
        {"\033[3;5~", {k(machine::KeyId::Delete, Ctrl)}},
        {"\033[Z", {k(machine::KeyId::Other, Shift)}},
        {"\033OM", {machine::character_key(13)}},
        {"\033O3M",
         {k(machine::KeyId::Other, Alt)}}, // Alt takes the code away, as with ESC ESC O M
        // konsole, older xterm and VTE, xterm's other modifyFunctionKeys settings.
        {"\033O2P", {k(machine::KeyId::F1, Shift)}},
        {"\033O5A", {k(machine::KeyId::Up, Ctrl)}},
        {"\033O1;5P", {k(machine::KeyId::F1, Ctrl)}},
        {"\033[2P", {k(machine::KeyId::F1, Shift)}},
        {"\033[>1;5P", {k(machine::KeyId::F1, Ctrl)}},
        {"\033[5A", {k(machine::KeyId::Up, Ctrl)}},
        // Linux console.
        {"\033[[A", {k(machine::KeyId::F1)}},
        {"\033[[B", {k(machine::KeyId::F2)}},
        {"\033[[E", {k(machine::KeyId::F5)}},
        {"\033[1~", {k(machine::KeyId::Home)}},
        {"\033[4~", {k(machine::KeyId::End)}},
        {"\033[25~", {k(machine::KeyId::F3, Shift)}},
        {"\033[34~", {k(machine::KeyId::F10, Shift)}},
        // rxvt / urxvt.
        {"\033[11~", {k(machine::KeyId::F1)}},
        {"\033[14~", {k(machine::KeyId::F4)}},
        {"\033[7~", {k(machine::KeyId::Home)}},
        {"\033[8~", {k(machine::KeyId::End)}},
        {"\033[23$", {k(machine::KeyId::F11, Shift)}},
        {"\033[24$", {k(machine::KeyId::F12, Shift)}},
        {"\033[2$", {k(machine::KeyId::Insert, Shift)}},
        {"\033[11^", {k(machine::KeyId::F1, Ctrl)}},
        {"\033[24^", {k(machine::KeyId::F12, Ctrl)}},
        {"\033[5^", {k(machine::KeyId::PageUp, Ctrl)}},
        {"\033[25^", {k(machine::KeyId::F3, Ctrl | Shift)}},
        {"\033[23@", {k(machine::KeyId::F11, Ctrl | Shift)}},
        {"\033[a", {k(machine::KeyId::Up, Shift)}},
        {"\033[d", {k(machine::KeyId::Left, Shift)}},
        {"\033Oa", {k(machine::KeyId::Up, Ctrl)}},
        {"\033Oc", {k(machine::KeyId::Right, Ctrl)}},
        {"\033\033[11~", {k(machine::KeyId::F1, Alt)}},
        {"\033\033[A", {k(machine::KeyId::Up, Alt)}},
        {"\033\033OP", {k(machine::KeyId::F1, Alt)}},
        {"\033\033[[A", {k(machine::KeyId::F1, Alt)}},
        // PuTTY VT100+.
        {"\033OT", {k(machine::KeyId::F5)}},
        {"\033OY", {k(machine::KeyId::F10)}},
        {"\033OZ", {k(machine::KeyId::F11)}},
        {"\033O[", {k(machine::KeyId::F12)}},
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c);
}

// Editing keys have no character: each is one key of its own with code 0,
// which a field takes as a code-0 cell, never a function key, Enter or text.
TEST(KeyDecoderSequences, EditingKeysOfEveryTerminalAreKeysWithoutACharacter) {
    using machine::KeyId;
    const Case cases[] = {
        // st, outside application keypad mode.
        {"\033[P", {k(KeyId::Delete)}},
        {"\033[M", {k(KeyId::Delete, Ctrl)}}, // Ctrl+KP_Delete too
        {"\033[2K", {k(KeyId::Delete, Shift)}},
        {"\033[4h", {k(KeyId::Insert)}},
        {"\033[L", {k(KeyId::Insert, Ctrl)}},
        {"\033[4l", {k(KeyId::Insert, Shift)}},
        {"\033[2J", {k(KeyId::Home, Shift)}},
        {"\033[J", {k(KeyId::End, Ctrl)}},
        {"\033[K", {k(KeyId::End, Shift)}},
        {"\033[5;5~", {k(KeyId::PageUp, Ctrl)}},
        // xterm, kitty (and st in application keypad mode).
        {"\033[3~", {k(KeyId::Delete)}},
        {"\033[3;5~", {k(KeyId::Delete, Ctrl)}},
        {"\033[3;2~", {k(KeyId::Delete, Shift)}},
        {"\033[3;3~", {k(KeyId::Delete, Alt)}},
        {"\033[2;5~", {k(KeyId::Insert, Ctrl)}},
        {"\033[2;2~", {k(KeyId::Insert, Shift)}},
        {"\033[1;2H", {k(KeyId::Home, Shift)}},
        {"\033[1;5F", {k(KeyId::End, Ctrl)}},
        // urxvt.
        {"\033[3$", {k(KeyId::Delete, Shift)}},
        {"\033[3^", {k(KeyId::Delete, Ctrl)}},
        {"\033[3@", {k(KeyId::Delete, Ctrl | Shift)}},
        {"\033[2^", {k(KeyId::Insert, Ctrl)}},
        {"\033[2$", {k(KeyId::Insert, Shift)}},
        {"\033[7$", {k(KeyId::Home, Shift)}},
        {"\033[8^", {k(KeyId::End, Ctrl)}},
        {"\033\033[3~", {k(KeyId::Delete, Alt)}}, // and PuTTY
        // The Linux console and PuTTY (the same bytes with Ctrl or Shift).
        {"\033[2~", {k(KeyId::Insert)}},
        {"\033[1~", {k(KeyId::Home)}},
        {"\033[4~", {k(KeyId::End)}},
        {"\033[6~", {k(KeyId::PageDown)}},
    };
    for (const Case& c : cases) {
        expect_decodes_whole_and_split(c);
        const machine::Keystroke key = c.expected.front();
        EXPECT_EQ(key.code, 0) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(machine::trap_number_of(key), 0) << testing::PrintToString(std::string(c.bytes));
    }
}

// PuTTY's SCO mode sends F1..F12 as "CSI M".."CSI X", with Shift and Ctrl
// further on: F keys only where the entry names them (TERM=scoansi).
TEST(KeyDecoderTerminalKeys, ScoFunctionKeysOnlyWhereTheEntryNamesThem) {
    using machine::KeyId;
    TerminalKeys sco;
    ASSERT_TRUE(sco.add("\033[M", k(KeyId::F1)));
    ASSERT_TRUE(sco.add("\033[P", k(KeyId::F4)));
    ASSERT_TRUE(sco.add("\033[X", k(KeyId::F12)));
    ASSERT_TRUE(sco.add("\033[Y", k(KeyId::F1, Shift), TerminalKeys::Clash::CommonWins));
    ASSERT_TRUE(sco.add("\033[k", k(KeyId::F1, Ctrl), TerminalKeys::Clash::CommonWins));
    // Where the common sequences read the bytes already, they keep them.
    ASSERT_FALSE(sco.add("\033[a", k(KeyId::F3, Shift), TerminalKeys::Clash::CommonWins));
    const Case cases[] = {
        {"\033[M", {k(KeyId::F1)}},
        {"\033[P", {k(KeyId::F4)}},
        {"\033[X", {k(KeyId::F12)}},
        {"\033[Y", {k(KeyId::F1, Shift)}},
        {"\033[k", {k(KeyId::F1, Ctrl)}},
        {"\033[a", {k(KeyId::Up, Shift)}},
        {"\033[2K", {k(KeyId::Delete, Shift)}},
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c, GlyphEncoding::utf8(), sco);
    // Without the entry those bytes are st's keys or nothing at all.
    const Case without[] = {
        {"a\033[Xb\033[Yc\033[kd", {ch('a'), ch('b'), ch('c'), ch('d')}},
        {"\033[M", {k(KeyId::Delete, Ctrl)}},
    };
    for (const Case& c : without)
        expect_decodes_whole_and_split(c);
}

TEST(KeyDecoderSequences, CompleteSequenceNeedsNoTimer) {
    KeyDecoder decoder;
    Keys keys;
    decoder.feed(bytes_of("\033[1;5A\033OP"), T0, keys);
    EXPECT_EQ(keys, (Keys{k(machine::KeyId::Up, Ctrl), k(machine::KeyId::F1)}));
    EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoderSequences, UnknownSequencesAreConsumedWhole) {
    const std::string_view unknown[] = {
        "\033[?1;2c",      // device attributes report
        "\033[200~",       // bracketed paste start
        "\033[201~",       // and end
        "\033[I",          // focus in
        "\033[<0;10;5M",   // SGR mouse press
        "\033[<0;10;5m",   // and release
        "\033[32;10;5M",   // urxvt mouse
        "\033[5;10R",      // cursor position report
        "\033[1:2A",       // sub-parameters
        "\033[1;2;3;4;5A", // too many parameters
        "\033[2 q",        // intermediate byte
        "\033[99~",        // unused number
        "\033O1;2;3P",     // SS3 with too many parameters
        "\033Ox",          // unknown SS3 final
        "\033[[Z",         // Linux prefix, unknown letter
        // Past the length cap: a valid Ctrl+Up otherwise.
        "\033[1;0000000000000000000000000000000000000000000000000000000000000000005A",
    };
    for (const std::string_view sequence : unknown) {
        std::string text = "a";
        text.append(sequence).append("b");
        expect_decodes_whole_and_split({text, {ch('a'), ch('b')}});
    }
}

TEST(KeyDecoderSequences, ControlByteCutsSequenceShortAndCountsItself) {
    const Case cases[] = {
        {"\033[12\177", {machine::character_key(8)}},
        {"\033[1;\033[A", {k(machine::KeyId::Up)}},
        {"\033O\r", {machine::character_key(13)}},
        {"\033[[\t", {machine::character_key(9)}},
        {"\033[1;5\303\240", {machine::character_key(133)}},
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c);
}

TEST(KeyDecoderSequences, TextAndSequencesKeepTheirOrder) {
    expect_decodes_whole_and_split(
        {"ab\033[Ac\033OPd\033[24;2~\303\240\r",
         {ch('a'), ch('b'), k(machine::KeyId::Up), ch('c'), k(machine::KeyId::F1), ch('d'),
          k(machine::KeyId::F12, Shift), machine::character_key(133), machine::character_key(13)}});
}

TEST(KeyDecoderPlainBytes, ControlAndPrintableBytes) {
    const Case cases[] = {
        {"a~ ", {ch('a'), ch('~'), ch(' ')}},
        {"\177", {machine::character_key(8)}}, // Backspace on most terminals
        {"\b", {machine::character_key(8)}},   // and on xterm's default
        {"\r", {machine::character_key(13)}},
        {"\n", {machine::character_key(10)}}, // Ctrl+J: a glyph, not Enter
        {"\t", {machine::character_key(9)}},
        {"\001\003\032",
         {machine::character_key(1), machine::character_key(3), machine::character_key(26)}},
        {"\034\037", {machine::character_key(28), machine::character_key(31)}},
        {std::string_view("\0", 1), {k(machine::KeyId::Other, Ctrl)}}, // Ctrl+Space
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c);
}

TEST(KeyDecoderEscape, LoneEscapeBecomesEscOnlyAtItsDeadline) {
    KeyDecoder decoder;
    Keys keys;
    decoder.feed(bytes_of("x\033"), T0, keys);
    EXPECT_EQ(keys, Keys{ch('x')});
    ASSERT_EQ(decoder.deadline(), T0 + KeyDecoder::EscapeWait);
    decoder.expire(T0 + KeyDecoder::EscapeWait - 1ms, keys);
    EXPECT_EQ(keys, Keys{ch('x')});
    decoder.expire(T0 + KeyDecoder::EscapeWait, keys);
    EXPECT_EQ(keys, (Keys{ch('x'), EscKey}));
    EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoderEscape, TimeBetweenBytesDecidesNotReadSize) {
    const auto late = T0 + KeyDecoder::EscapeWait;
    const auto soon = T0 + KeyDecoder::EscapeWait - 1ms;
    // A byte after the wait ran out follows a settled Esc, even if expire() was missed.
    EXPECT_EQ(decode_parts({{"\033", T0}, {"a", late}}), (Keys{EscKey, ch('a')}));
    EXPECT_EQ(decode_parts({{"\033", T0}, {"[A", late}}), (Keys{EscKey, ch('['), ch('A')}));
    EXPECT_EQ(decode_parts({{"\033", T0}, {"a", soon}}), Keys{AltLetter});
    EXPECT_EQ(decode_parts({{"\033", T0}, {"[A", soon}}), Keys{k(machine::KeyId::Up)});
    EXPECT_EQ(decode_parts({{"\033\033", T0}, {"[A", soon}}), Keys{k(machine::KeyId::Up, Alt)});
}

TEST(KeyDecoderEscape, AltPrefixes) {
    const Case cases[] = {
        {"\033a", {AltLetter}},
        {"\033Z", {AltLetter}},
        {"\0331x", {AltLetter, ch('x')}},
        {"\033\177", {AltLetter}},                            // Alt+Backspace
        {"\033\303\240", {AltLetter}},                        // Alt+à
        {"\033\033", {{machine::KeyId::Character, 27, Alt}}}, // Alt+Esc still acts as Esc
        {"\033\033x", {{machine::KeyId::Character, 27, Alt}, ch('x')}},
        {"\033\033\033", {{machine::KeyId::Character, 27, Alt}, EscKey}},
        {"\033x\033", {AltLetter, EscKey}},
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c);
}

TEST(KeyDecoderEscape, StalledSequenceIsDroppedWholeAfterSequenceWait) {
    KeyDecoder decoder;
    Keys keys;
    decoder.feed(bytes_of("\033[1;"), T0, keys);
    ASSERT_EQ(decoder.deadline(), T0 + KeyDecoder::SequenceWait);
    // Progress restarts the wait.
    decoder.feed(bytes_of("5"), T0 + 300ms, keys);
    ASSERT_EQ(decoder.deadline(), T0 + 300ms + KeyDecoder::SequenceWait);
    decoder.expire(T0 + 300ms + KeyDecoder::SequenceWait - 1ms, keys);
    EXPECT_TRUE(keys.empty());
    decoder.expire(T0 + 300ms + KeyDecoder::SequenceWait, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    // The late tail is ordinary text now; the dropped head left nothing.
    decoder.feed(bytes_of("A"), T0 + 2s, keys);
    EXPECT_EQ(keys, Keys{ch('A')});
}

TEST(KeyDecoderEscape, SequenceCompletedJustInTime) {
    EXPECT_EQ(decode_parts({{"\033[1;5", T0}, {"B", T0 + KeyDecoder::SequenceWait - 1ms}}),
              Keys{k(machine::KeyId::Down, Ctrl)});
    EXPECT_EQ(decode_parts({{"\033O", T0}, {"P", T0 + KeyDecoder::SequenceWait - 1ms}}),
              Keys{k(machine::KeyId::F1)});
}

TEST(KeyDecoderUtf8, CharactersBecomeCodePage437) {
    const Case cases[] = {
        {"\303\240", {machine::character_key(133)}},      // à
        {"\303\251", {machine::character_key(130)}},      // é
        {"\342\225\233", {machine::character_key(0xBE)}}, // box corner: 0x9B is a continuation here
        {"\342\226\221", {machine::character_key(0xB0)}}, // light shade
        {"\344\270\255", {Unknown}},                      // not in code page 437
        {"\360\237\230\200", {Unknown}},                  // nor is an emoji
        {"\302\233", {Unknown}},                          // an encoded C1 control is no glyph
        // Pasted picture glyphs of control positions must not act as Esc or Enter.
        {"\342\206\220", {Unknown}}, // the arrow shown for byte 27
        {"\342\231\252", {Unknown}}, // the note shown for byte 13
        {"\342\230\272", {Unknown}}, // the face shown for byte 1
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c);
}

TEST(KeyDecoderUtf8, InvalidFormsGiveOneQuestionMarkPerBadSequence) {
    const Case cases[] = {
        {"\200", {Unknown}},                                        // stray continuation
        {"\233", {Unknown}},                                        // not an 8-bit CSI
        {"\300\257", {Unknown, Unknown}},                           // overlong lead
        {"\340\200\257", {Unknown, Unknown, Unknown}},              // overlong three bytes
        {"\355\240\200", {Unknown, Unknown, Unknown}},              // surrogate
        {"\364\220\200\200", {Unknown, Unknown, Unknown, Unknown}}, // above U+10FFFF
        {"\370", {Unknown}},
        {"\303a", {Unknown, ch('a')}},                        // broken off by ASCII
        {"\342\202\033[A", {Unknown, k(machine::KeyId::Up)}}, // broken off by a sequence
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c);
}

TEST(KeyDecoderUtf8, StalledCharacterIsDroppedAtItsDeadline) {
    KeyDecoder decoder;
    Keys keys;
    decoder.feed(bytes_of("\342\202"), T0, keys);
    const auto due = decoder.deadline();
    ASSERT_TRUE(due.has_value());
    decoder.expire(*due, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    decoder.feed(bytes_of("\254x"), *due + 1ms, keys);
    EXPECT_EQ(keys, (Keys{Unknown, ch('x')}));
}

TEST(KeyDecoderOneByteSet, EachByteIsOneCharacterOfTheSet) {
    const GlyphEncoding latin1 = host::posix::glyph_encoding_for_codeset("ISO-8859-1");
    const Case latin1_cases[] = {
        {"\340", {machine::character_key(133)}},                                  // à
        {"\350\371", {machine::character_key(138), machine::character_key(151)}}, // è ù
        {"\240", {machine::character_key(255)}},                                  // no-break space
        {"\303\240", {Unknown, machine::character_key(255)}}, // UTF-8 à is two characters here
        {"\276", {Unknown}},                                  // ¾: not in code page 437
        {"\205", {Unknown}},                                  // a C1 control is no glyph
        {"\033\340", {AltLetter}},
        {"a\340\033[Ab", {ch('a'), machine::character_key(133), k(machine::KeyId::Up), ch('b')}},
    };
    for (const Case& c : latin1_cases)
        expect_decodes_whole_and_split(c, latin1);
    // ASCII has nothing above 0x7F.
    const GlyphEncoding ascii = host::posix::glyph_encoding_for_codeset("ANSI_X3.4-1968");
    expect_decodes_whole_and_split({"\340\303\240x", {Unknown, Unknown, Unknown, ch('x')}}, ascii);
}

struct ReportCase {
    std::string_view bytes;
    std::optional<KeyDecoder::ModeReport> report;
};

TEST(KeyDecoderModeReports, AnswerIsTakenOutAndNeverReachesTheKeys) {
    using Report = KeyDecoder::ModeReport;
    const ReportCase cases[] = {
        {"\033[?2026;1$y", Report{2026, 1}}, {"\033[?2026;2$y", Report{2026, 2}},
        {"\033[?2026;4$y", Report{2026, 4}}, {"\033[?2026;0$y", Report{2026, 0}},
        {"\033[?2026;5$y", std::nullopt},    // no such state
        {"\033[?2026$y", std::nullopt},      // no state
        {"\033[?1049;1$y", Report{1049, 1}}, // another mode: the layer tells them apart
    };
    for (const ReportCase& c : cases) {
        std::string text = "a";
        text.append(c.bytes).append("b");
        expect_decodes_whole_and_split({text, {ch('a'), ch('b')}});
        KeyDecoder decoder;
        Keys keys;
        for (std::size_t i = 0; i < text.size(); ++i)
            decoder.feed(bytes_of(std::string_view(text).substr(i, 1)), T0, keys);
        EXPECT_EQ(decoder.take_mode_report(), c.report) << testing::PrintToString(text);
        EXPECT_EQ(decoder.take_mode_report(), std::nullopt) << "taken once";
    }
    // rxvt's Shift keys end in '$' too, without the private marker.
    EXPECT_EQ(decode("\033[2$x"), (Keys{k(machine::KeyId::Insert, Shift), ch('x')}));
}

// The answer to "OSC 12 ; ?" is the cursor's colour, taken out whole with
// either ending; other commands are taken out too, and a control byte cuts
// one short and counts as itself.
TEST(KeyDecoderColourReports, AnswerIsTakenOutAndNeverReachesTheKeys) {
    struct Case {
        std::string bytes;
        std::optional<std::string_view> colour;
        Keys keys_between; // what the bytes give between 'a' and 'b'
    };
    const Case cases[] = {
        {"\033]12;rgb:0000/0000/0000\a", "rgb:0000/0000/0000", {}},
        {"\033]12;rgb:ffff/5555/0000\033\\", "rgb:ffff/5555/0000", {}},
        {"\033]12;#00aa00\x9c", "#00aa00", {}},
        {"\033]12;?\a", std::nullopt, {}},
        {"\033]11;rgb:ffff/ffff/ffff\a", std::nullopt, {}},
        {"\033]12;\a", std::nullopt, {}},
        {"\033]12;rgb:0000/0000/0000\r", std::nullopt, {machine::character_key(13)}},
        {"\033]12;rgb:0000/0000/0000\033[D", std::nullopt, {k(machine::KeyId::Left)}},
        {"\033]12;" + std::string(60, 'f') + "\a", std::nullopt, {}}, // no colour so long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::string text = "a";
        text.append(c.bytes).append("b");
        Keys expected{ch('a')};
        expected.insert(expected.end(), c.keys_between.begin(), c.keys_between.end());
        expected.push_back(ch('b'));
        expect_decodes_whole_and_split({text, expected});
        KeyDecoder decoder;
        Keys keys;
        decoder.feed(bytes_of(text), T0, keys);
        const auto report = decoder.take_cursor_colour_report();
        EXPECT_EQ(report ? std::optional(report->colour()) : std::nullopt, c.colour);
        EXPECT_EQ(decoder.take_cursor_colour_report(), std::nullopt) << "taken once";
    }
}

// The marks are no keys; the text between them is typed as it comes but for
// its line ends, and the decoder knows when a paste has begun and not yet
// ended.
TEST(KeyDecoderPaste, MarksAreTakenOutAndTheTextBetweenIsTyped) {
    expect_decodes_whole_and_split({"a\033[200~b\rc\033[201~d\r",
                                    {ch('a'), ch('b'), ch('c'), ch('d'), ch(machine::EnterCode)}});
    struct Step {
        std::string_view bytes;
        bool in_paste;
    };
    const Step steps[] = {
        {"x", false},      {"\033[200", false},  {"~", true},
        {"Romeo\r", true}, {"\033[201~", false}, {"\033[200~", true},
        {"\033[2", true},  {"01~", false},       {"\033[20~", false}, // F9, not a mark
    };
    // A paste dropped at the end ends where a typed one does, its mark split or whole.
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "skipped" : "fed");
        KeyDecoder decoder;
        Keys keys;
        for (const Step& step : steps) {
            if (skipped)
                decoder.skip_pasted(bytes_of(step.bytes), T0, keys);
            else
                decoder.feed(bytes_of(step.bytes), T0, keys);
            EXPECT_EQ(decoder.in_paste(), step.in_paste) << testing::PrintToString(step.bytes);
        }
        EXPECT_EQ(keys.back(), k(machine::KeyId::F9));
    }
}

std::string paste(std::string_view text) {
    return std::string("\033[200~").append(text).append("\033[201~");
}

// Between the marks every byte is text: an ESC begins no key, the bytes after
// it are typed, and no control byte acts; only the exact end mark ends the
// paste.
TEST(KeyDecoderPaste, EscapeSequencesInsideAreTextAndOnlyTheEndMarkEndsIt) {
    struct PasteCase {
        std::string bytes;
        Keys expected;
    };
    const PasteCase cases[] = {
        {paste("a\033OPb"), {ch('a'), ch('O'), ch('P'), ch('b')}},   // F1's bytes
        {paste("Jo\033OQ\r"), {ch('J'), ch('o'), ch('O'), ch('Q')}}, // F2's, and Enter
        {paste("\033[1;5P\033[[A"),
         {ch('['), ch('1'), ch(';'), ch('5'), ch('P'), ch('['), ch('['), ch('A')}},
        {paste("\033[20~"), {ch('['), ch('2'), ch('0'), ch('~')}}, // begins like the end mark
        {paste("\033[200~x"), {ch('['), ch('2'), ch('0'), ch('0'), ch('~'), ch('x')}},
        {paste("\033\033\033[2"), {ch('['), ch('2')}},
        // Line ends, Backspace, Delete, Ctrl letters and Ctrl+Space end,
        // erase and type nothing; the text around them is kept.
        {paste("ab\r\ncd\n\tx\b\177\001y" + std::string(1, '\0') + "\303\240"),
         {ch('a'), ch('b'), ch('c'), ch('d'), ch('x'), ch('y'), machine::character_key(133)}},
        {paste("a\033\rb\033[2\bc"), {ch('a'), ch('b'), ch('['), ch('2'), ch('c')}},
        // After the end mark keys are keys again.
        {paste("a") + "\033OP", {ch('a'), k(machine::KeyId::F1)}},
        // A paste that carries its own end mark ends there.
        {paste("ab\033OQc") + "d\r\033[201~",
         {ch('a'), ch('b'), ch('O'), ch('Q'), ch('c'), ch('d'), ch(machine::EnterCode)}},
        {paste("ab\r") + "\r", {ch('a'), ch('b'), ch(machine::EnterCode)}},
    };
    TerminalKeys terminal_keys;
    ASSERT_TRUE(terminal_keys.add("\033Ok", k(machine::KeyId::F1)));
    for (const PasteCase& c : cases) {
        expect_decodes_whole_and_split({c.bytes, c.expected});
        expect_decodes_whole_and_split({c.bytes, c.expected}, GlyphEncoding::utf8(), terminal_keys);
    }
    // The terminal's own key strings are text inside a paste too.
    const std::string pasted_key = paste("\033Ok");
    expect_decodes_whole_and_split({pasted_key, {ch('O'), ch('k')}}, GlyphEncoding::utf8(),
                                   terminal_keys);
}

// A slow link may split the end mark anywhere: each part may come as late as
// a pause that ends the paste; a mark stalled that long is text, and the
// paste is over.
TEST(KeyDecoderPaste, AnEndMarkSplitByPausesStillEndsThePaste) {
    const auto pause = KeyDecoder::PasteQuiet - 1ms;
    EXPECT_EQ(decode_parts({{"\033[200~a\033", T0},
                            {"[2", T0 + pause},
                            {"01", T0 + 2 * pause},
                            {"~\033OQ", T0 + 3 * pause}}),
              (Keys{ch('a'), k(machine::KeyId::F2)}));
    KeyDecoder decoder;
    Keys keys;
    decoder.feed(bytes_of("\033[200~a\033[20"), T0, keys);
    ASSERT_EQ(decoder.deadline(), T0 + KeyDecoder::PasteQuiet);
    decoder.expire(T0 + KeyDecoder::PasteQuiet - 1ms, keys);
    EXPECT_EQ(keys, Keys{ch('a')});
    EXPECT_TRUE(decoder.in_paste());
    decoder.expire(T0 + KeyDecoder::PasteQuiet, keys);
    EXPECT_EQ(keys, (Keys{ch('a'), ch('['), ch('2'), ch('0')}));
    EXPECT_FALSE(decoder.in_paste());
    decoder.feed(bytes_of("\033OP"), T0 + KeyDecoder::PasteQuiet + 1ms, keys);
    EXPECT_EQ(keys.back(), k(machine::KeyId::F1));
}

// A start mark whose paste never ends (lost, or typed by hand) keeps keys
// from being keys only while bytes keep coming without a pause.
TEST(KeyDecoderPaste, APasteWithoutItsEndMarkIsOverAfterAPause) {
    KeyDecoder decoder;
    Keys keys;
    decoder.feed(bytes_of("\033[200~a"), T0, keys);
    ASSERT_EQ(decoder.deadline(), T0 + KeyDecoder::PasteQuiet);
    const TimePoint later = T0 + KeyDecoder::PasteQuiet - 1ms;
    decoder.feed(bytes_of("\033OP"), later, keys);
    EXPECT_EQ(keys, (Keys{ch('a'), ch('O'), ch('P')}));
    ASSERT_EQ(decoder.deadline(), later + KeyDecoder::PasteQuiet);
    decoder.expire(later + KeyDecoder::PasteQuiet - 1ms, keys);
    EXPECT_TRUE(decoder.in_paste());
    decoder.expire(later + KeyDecoder::PasteQuiet, keys);
    EXPECT_FALSE(decoder.in_paste());
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    // A late end mark is taken out; a missed expire() settles as a punctual one.
    EXPECT_EQ(decode_parts({{"\033[200~a", T0}, {"\033OP\033[201~", T0 + KeyDecoder::PasteQuiet}}),
              (Keys{ch('a'), k(machine::KeyId::F1)}));
    // So does a stalled mark and then the pause, both run out by the next bytes.
    EXPECT_EQ(decode_parts({{"\033[200~a\033", T0}, {"OP\033OQ", T0 + 10s}}),
              (Keys{ch('a'), ch('O'), ch('P'), k(machine::KeyId::F2)}));
}

// Key strings from the terminal's description laid over the common sequences.
TerminalKeys example_terminal_keys() {
    TerminalKeys keys;
    EXPECT_TRUE(keys.add("\033[[Z", k(machine::KeyId::F1)));   // no table has it
    EXPECT_TRUE(keys.add("\033[224z", k(machine::KeyId::F2))); // nor this
    EXPECT_TRUE(keys.add("\033Ol", machine::character_key(machine::BackspaceCode))); // nor this
    EXPECT_TRUE(keys.add("\033[M",
                         machine::character_key(machine::EnterCode))); // st's Ctrl+Delete
    EXPECT_TRUE(keys.add("\033Ek", k(machine::KeyId::Left)));          // Alt+E to the grammar
    EXPECT_TRUE(keys.add("\033Ek~", k(machine::KeyId::Left, Shift)));  // and a longer one
    EXPECT_FALSE(
        keys.add("\033[25~", k(machine::KeyId::F1, Shift), TerminalKeys::Clash::CommonWins));
    return keys;
}

TEST(KeyDecoderTerminalKeys, EntryStringsAndTheCommonSequencesBothDecode) {
    const TerminalKeys terminal_keys = example_terminal_keys();
    const Case cases[] = {
        {"a\033[[Zb", {ch('a'), k(machine::KeyId::F1), ch('b')}},
        {"\033[224z\033Ol",
         {k(machine::KeyId::F2), machine::character_key(machine::BackspaceCode)}},
        {"\033\033[[Z", {k(machine::KeyId::F1, Alt)}},
        // The entry wins for its exact string; the longest string spelt is taken.
        {"\033[M", {machine::character_key(machine::EnterCode)}},
        {"\033Ek~\033Ekx", {k(machine::KeyId::Left, Shift), k(machine::KeyId::Left), ch('x')}},
        // Where the common sequences win, or the entry has nothing, they decode.
        {"\033[25~", {k(machine::KeyId::F3, Shift)}},
        {"\033[[A\033[[", {k(machine::KeyId::F1)}},
        {"\033OQ\033[A\033[1;5D\033Ox",
         {k(machine::KeyId::F2), k(machine::KeyId::Up), k(machine::KeyId::Left, Ctrl)}},
        {"\033Ea\033E", {AltLetter, ch('a'), AltLetter}},
        {"\033\033\033", {{machine::KeyId::Character, 27, Alt}, EscKey}},
        {"\033[12\177", {machine::character_key(8)}},
    };
    for (const Case& c : cases)
        expect_decodes_whole_and_split(c, GlyphEncoding::utf8(), terminal_keys);
}

TEST(KeyDecoderTerminalKeys, WaitsAreThoseOfTheGrammar) {
    const KeyTable table(example_terminal_keys().strings());
    KeyDecoder decoder;
    decoder.set_key_table(table);
    Keys keys;
    decoder.feed(bytes_of("\033"), T0, keys);
    ASSERT_EQ(decoder.deadline(), T0 + KeyDecoder::EscapeWait);
    decoder.expire(T0 + KeyDecoder::EscapeWait, keys);
    EXPECT_EQ(keys, Keys{EscKey});
    // A string spelt whole, while a longer one may follow, is taken at the wait's end.
    decoder.feed(bytes_of("\033Ek"), T0 + 1s, keys);
    ASSERT_EQ(decoder.deadline(), T0 + 1s + KeyDecoder::SequenceWait);
    decoder.expire(T0 + 1s + KeyDecoder::SequenceWait - 1ms, keys);
    EXPECT_EQ(keys.size(), 1u);
    decoder.expire(T0 + 1s + KeyDecoder::SequenceWait, keys);
    EXPECT_EQ(keys, (Keys{EscKey, k(machine::KeyId::Left)}));
    EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoderTerminalKeys, StringsThatCannotBeKeysArePassedOver) {
    TerminalKeys keys;
    const std::string_view refused[] = {
        "\033",      // the Esc key itself
        "\033[",     // would cut every sequence short
        "\033[1;",   // so would this
        "\177",      // no ESC: a byte typed as itself
        "x\033[A",   //
        "\033[200~", // a paste mark
        "\033OP",    // the common sequences read it so already
        "\033[0123456789012345",
    };
    for (const std::string_view bytes : refused)
        EXPECT_FALSE(keys.add(bytes, k(machine::KeyId::F1)))
            << testing::PrintToString(std::string(bytes));
    EXPECT_TRUE(keys.empty());
    // Where the common sequences win, only what they do not read is taken.
    EXPECT_FALSE(
        keys.add("\033[1;2P", k(machine::KeyId::F2, Shift), TerminalKeys::Clash::CommonWins));
    EXPECT_TRUE(
        keys.add("\033[[Z2", k(machine::KeyId::F2, Shift), TerminalKeys::Clash::CommonWins));
    EXPECT_EQ(keys.size(), 1u);
}

TEST(KeyTrapNumbers, EveryModifierVariantOfATableKeyHasItsTrap) {
    const std::pair<machine::KeyId, int> table[] = {
        {machine::KeyId::F1, 1},     {machine::KeyId::F2, 2},    {machine::KeyId::F5, 5},
        {machine::KeyId::F10, 10},   {machine::KeyId::Up, 11},   {machine::KeyId::Left, 12},
        {machine::KeyId::Right, 13}, {machine::KeyId::Down, 14}, {machine::KeyId::F11, 30},
        {machine::KeyId::F12, 31},   {machine::KeyId::Home, 0},  {machine::KeyId::PageDown, 0},
        {machine::KeyId::Delete, 0}, {machine::KeyId::Other, 0}, {machine::KeyId::Character, 0},
    };
    for (const auto& [id, trap] : table)
        for (std::uint8_t mods = 0; mods <= (Shift | Alt | Ctrl); ++mods)
            EXPECT_EQ(machine::trap_number_of(k(id, mods)), trap)
                << "key " << static_cast<int>(id) << " mods " << int(mods);
    EXPECT_EQ(machine::trap_number_of(decode("\033[1;2P").at(0)), 1);
    EXPECT_EQ(machine::trap_number_of(decode("\033\033[[B").at(0)), 2);
}

} // namespace
} // namespace render
