#include "render/key_table.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace render {

namespace {

using machine::key;
using machine::KeyId;
using machine::Keystroke;
using machine::modifier::Alt;
using machine::modifier::Ctrl;
using machine::modifier::Shift;

// The modifier parameter m = 1 + bits runs to 16 with Meta (8), which has no
// counterpart on a PC keyboard and so counts for nothing.
constexpr int FirstModifierParameter = 2;
constexpr int LastModifierParameter = 16;
constexpr std::uint8_t modifiers_from(int m) {
    return static_cast<std::uint8_t>((m - 1) & (Shift | Alt | Ctrl));
}

struct Sequence {
    std::string_view bytes;
    Keystroke key;
};

// Sent as they stand. Keys without a character among them are code-0 cells
// in a field, so a terminal's editing key never reads as a function key:
// st's bare sequences for its editing keys (outside application keypad
// mode) are the same bytes PuTTY's SCO mode sends for F1..F12, which are
// F keys only where the terminal's entry names them.
constexpr Sequence FixedSequences[] = {
    {"\x1b[A", key(KeyId::Up)},
    {"\x1b[B", key(KeyId::Down)},
    {"\x1b[C", key(KeyId::Right)},
    {"\x1b[D", key(KeyId::Left)},
    {"\x1b[H", key(KeyId::Home)},
    {"\x1b[F", key(KeyId::End)},
    {"\x1b[Z", key(KeyId::Other, Shift)}, // Shift+Tab
    // rxvt's Shift+arrows.
    {"\x1b[a", key(KeyId::Up, Shift)},
    {"\x1b[b", key(KeyId::Down, Shift)},
    {"\x1b[c", key(KeyId::Right, Shift)},
    {"\x1b[d", key(KeyId::Left, Shift)},
    // The Linux console's F1..F5.
    {"\x1b[[A", key(KeyId::F1)},
    {"\x1b[[B", key(KeyId::F2)},
    {"\x1b[[C", key(KeyId::F3)},
    {"\x1b[[D", key(KeyId::F4)},
    {"\x1b[[E", key(KeyId::F5)},
    // st's editing keys.
    {"\x1b[4h", key(KeyId::Insert)},
    {"\x1b[4l", key(KeyId::Insert, Shift)},
    {"\x1b[L", key(KeyId::Insert, Ctrl)},
    {"\x1b[P", key(KeyId::Delete)},
    {"\x1b[2K", key(KeyId::Delete, Shift)},
    {"\x1b[M", key(KeyId::Delete, Ctrl)},
    {"\x1b[2J", key(KeyId::Home, Shift)},
    {"\x1b[K", key(KeyId::End, Shift)},
    {"\x1b[J", key(KeyId::End, Ctrl)},
};

struct FinalKey {
    char final_byte;
    Keystroke key;
};

// "CSI 1;m x", "CSI m x" and "CSI >1;m x" (the xterm family's settings).
constexpr FinalKey ModifiedCsiKeys[] = {
    {'A', key(KeyId::Up)},   {'B', key(KeyId::Down)}, {'C', key(KeyId::Right)},
    {'D', key(KeyId::Left)}, {'H', key(KeyId::Home)}, {'F', key(KeyId::End)},
    {'P', key(KeyId::F1)},   {'Q', key(KeyId::F2)},   {'R', key(KeyId::F3)},
    {'S', key(KeyId::F4)},
};

// "SS3 x", "SS3 m x" and "SS3 1;m x".
constexpr FinalKey Ss3Keys[] = {
    {'A', key(KeyId::Up)},
    {'B', key(KeyId::Down)},
    {'C', key(KeyId::Right)},
    {'D', key(KeyId::Left)},
    {'H', key(KeyId::Home)},
    {'F', key(KeyId::End)},
    {'M', machine::character_key(machine::EnterCode)}, // keypad Enter
    // PuTTY's VT100+ mode runs on past F4: P..Z then [ for F1..F12.
    {'P', key(KeyId::F1)},
    {'Q', key(KeyId::F2)},
    {'R', key(KeyId::F3)},
    {'S', key(KeyId::F4)},
    {'T', key(KeyId::F5)},
    {'U', key(KeyId::F6)},
    {'V', key(KeyId::F7)},
    {'W', key(KeyId::F8)},
    {'X', key(KeyId::F9)},
    {'Y', key(KeyId::F10)},
    {'Z', key(KeyId::F11)},
    {'[', key(KeyId::F12)},
    // rxvt's Ctrl+arrows.
    {'a', key(KeyId::Up, Ctrl)},
    {'b', key(KeyId::Down, Ctrl)},
    {'c', key(KeyId::Right, Ctrl)},
    {'d', key(KeyId::Left, Ctrl)},
};

struct NumberedKey {
    int number;
    Keystroke key;
};

// "CSI n ~" (VT220 and descendants), "CSI n;m ~", and rxvt's "CSI n $",
// "CSI n ^", "CSI n @" for Shift, Ctrl and both.
constexpr NumberedKey NumberedKeys[] = {
    {1, key(KeyId::Home)},
    {2, key(KeyId::Insert)},
    {3, key(KeyId::Delete)},
    {4, key(KeyId::End)},
    {5, key(KeyId::PageUp)},
    {6, key(KeyId::PageDown)},
    {7, key(KeyId::Home)},
    {8, key(KeyId::End)},
    {11, key(KeyId::F1)},
    {12, key(KeyId::F2)},
    {13, key(KeyId::F3)},
    {14, key(KeyId::F4)},
    {15, key(KeyId::F5)},
    {17, key(KeyId::F6)},
    {18, key(KeyId::F7)},
    {19, key(KeyId::F8)},
    {20, key(KeyId::F9)},
    {21, key(KeyId::F10)},
    // Also Shift+F1/F2 on rxvt, Linux and PuTTY; the unshifted key wins.
    {23, key(KeyId::F11)},
    {24, key(KeyId::F12)},
    // Those terminals send Shift+F3..F10 as F13..F20.
    {25, key(KeyId::F3, Shift)},
    {26, key(KeyId::F4, Shift)},
    {28, key(KeyId::F5, Shift)},
    {29, key(KeyId::F6, Shift)},
    {31, key(KeyId::F7, Shift)},
    {32, key(KeyId::F8, Shift)},
    {33, key(KeyId::F9, Shift)},
    {34, key(KeyId::F10, Shift)},
};

struct RxvtFinal {
    char final_byte;
    std::uint8_t modifiers;
};
constexpr RxvtFinal RxvtFinals[] = {{'$', Shift}, {'^', Ctrl}, {'@', Ctrl | Shift}};

KeyString string_of(std::string_view bytes, Keystroke key) {
    KeyString string;
    std::copy(bytes.begin(), bytes.end(), string.bytes.begin());
    string.length = static_cast<std::uint8_t>(bytes.size());
    string.key = key;
    return string;
}

bool bytes_less(const KeyString& a, const KeyString& b) {
    return std::lexicographical_compare(a.bytes.begin(), a.bytes.begin() + a.length,
                                        b.bytes.begin(), b.bytes.begin() + b.length);
}

bool same_bytes(const KeyString& a, const KeyString& b) {
    return std::equal(a.bytes.begin(), a.bytes.begin() + a.length, b.bytes.begin(),
                      b.bytes.begin() + b.length);
}

std::vector<KeyString> common_sequences() {
    std::vector<KeyString> strings;
    const auto add = [&](const std::string& bytes, Keystroke key) {
        strings.push_back(string_of(bytes, key));
    };
    for (const Sequence& s : FixedSequences)
        add(std::string(s.bytes), s.key);
    for (const NumberedKey& n : NumberedKeys) {
        const std::string number = "\x1b[" + std::to_string(n.number);
        add(number + "~", n.key);
        for (const RxvtFinal& rxvt : RxvtFinals)
            add(number + rxvt.final_byte, with_modifiers(n.key, rxvt.modifiers));
        for (int m = FirstModifierParameter; m <= LastModifierParameter; ++m)
            add(number + ";" + std::to_string(m) + "~", with_modifiers(n.key, modifiers_from(m)));
    }
    for (const FinalKey& f : ModifiedCsiKeys)
        for (int m = FirstModifierParameter; m <= LastModifierParameter; ++m) {
            const std::string tail = std::to_string(m) + f.final_byte;
            const Keystroke modified = with_modifiers(f.key, modifiers_from(m));
            add("\x1b[1;" + tail, modified);
            add("\x1b[" + tail, modified);
            add("\x1b[>1;" + tail, modified);
        }
    for (const FinalKey& f : Ss3Keys) {
        add(std::string("\x1bO") + f.final_byte, f.key);
        for (int m = FirstModifierParameter; m <= LastModifierParameter; ++m) {
            const std::string tail = std::to_string(m) + f.final_byte;
            const Keystroke modified = with_modifiers(f.key, modifiers_from(m));
            add("\x1bO" + tail, modified);
            add("\x1bO1;" + tail, modified);
        }
    }
    std::sort(strings.begin(), strings.end(), bytes_less);
    // Bytes listed twice would leave one of their keys unread.
    assert(std::adjacent_find(strings.begin(), strings.end(), same_bytes) == strings.end());
    return strings;
}

} // namespace

machine::Keystroke with_modifiers(machine::Keystroke key, std::uint8_t modifiers) {
    key.modifiers |= modifiers;
    if ((key.modifiers & Alt) != 0 && key.id == KeyId::Character)
        key = {KeyId::Other, 0, key.modifiers};
    return key;
}

const KeyTable& KeyTable::common() {
    static const KeyTable table = [] {
        KeyTable t;
        t.entries_ = common_sequences();
        t.grow_tree();
        return t;
    }();
    return table;
}

KeyTable::KeyTable(std::span<const KeyString> strings) : KeyTable(common()) {
    for (const KeyString& string : strings) {
        if (!changed_by(string)) continue;
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), string, bytes_less);
        if (at != entries_.end() && same_bytes(*at, string))
            at->key = string.key;
        else
            entries_.insert(at, string);
    }
    grow_tree();
}

void KeyTable::grow_tree() {
    nodes_.assign(1, Node{});
    grow_node(0, 0, entries_.size(), 0);
    // Indices are 16 bits, Nowhere apart.
    assert(nodes_.size() < Walk::Nowhere);
}

// The entries from `first` to `last` share their first `depth` bytes, the
// node's prefix: the one that ends there is the node's, the rest its
// children's, grouped by their next byte.
void KeyTable::grow_node(std::size_t node, std::size_t first, std::size_t last, std::size_t depth) {
    if (first < last && entries_[first].length == depth)
        nodes_[node].entry = static_cast<std::uint16_t>(first++);
    const auto group_end = [&](std::size_t from) {
        std::size_t to = from;
        while (to < last && entries_[to].bytes[depth] == entries_[from].bytes[depth])
            ++to;
        return to;
    };
    std::size_t children = 0;
    for (std::size_t at = first; at < last; at = group_end(at))
        ++children;
    const std::size_t first_child = nodes_.size();
    nodes_[node].first_child = static_cast<std::uint16_t>(first_child);
    nodes_[node].child_count = static_cast<std::uint16_t>(children);
    nodes_.resize(first_child + children);
    std::size_t child = first_child;
    for (std::size_t at = first; at < last; ++child) {
        const std::size_t end = group_end(at);
        nodes_[child].byte = entries_[at].bytes[depth];
        grow_node(child, at, end, depth + 1);
        at = end;
    }
}

bool KeyTable::changed_by(const KeyString& string) const {
    const auto found = find(string.view());
    if (!found) return true;
    return string.clash == KeyString::Clash::EntryWins && *found != string.key;
}

std::optional<machine::Keystroke> KeyTable::find(std::span<const std::uint8_t> bytes) const {
    Walk walk = begin();
    for (const std::uint8_t byte : bytes) {
        walk = next(walk, byte);
        if (walk.empty()) return std::nullopt;
    }
    if (const Entry* entry = whole(walk)) return entry->key;
    return std::nullopt;
}

KeyTable::Walk KeyTable::next(Walk walk, std::uint8_t byte) const {
    if (walk.empty()) return walk;
    const Node& node = nodes_[walk.node];
    const auto first = nodes_.begin() + node.first_child;
    const auto last = first + node.child_count;
    const auto child = std::lower_bound(first, last, byte,
                                        [](const Node& n, std::uint8_t b) { return n.byte < b; });
    if (child == last || child->byte != byte) return {Walk::Nowhere};
    return {static_cast<std::uint16_t>(child - nodes_.begin())};
}

const KeyTable::Entry* KeyTable::whole(Walk walk) const {
    if (walk.empty() || nodes_[walk.node].entry == Walk::Nowhere) return nullptr;
    return &entries_[nodes_[walk.node].entry];
}

} // namespace render
