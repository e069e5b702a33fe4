#pragma once
// Every key sequence the decoder reads as a key, in one table sorted by its
// bytes and walked as a tree of their prefixes: the sequences today's
// terminals commonly send, with the strings of the terminal's own entry laid
// over them. Built once, before decoding; a walk's step never allocates.

#include "machine/keys.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace render {

// One key's string, as a terminal's entry gives it.
struct KeyString {
    // Longer strings are passed over: no terminal sends one for a key.
    static constexpr std::size_t MaxLength = 16;

    // What becomes of a string that the common sequences already read as
    // another key. A key whose name says exactly what it is wins; one named
    // by a numbering that entries use differently (kf13 is Shift+F1 to the
    // xterm family and F13, Shift+F3, to rxvt) leaves the common meaning.
    enum class Clash : std::uint8_t { EntryWins, CommonWins };

    std::array<std::uint8_t, MaxLength> bytes{};
    std::uint8_t length = 0;
    machine::Keystroke key{};
    Clash clash = Clash::EntryWins;

    std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

// `key` with `modifiers` added; as on a PC keyboard, Alt takes away a key's
// character code.
machine::Keystroke with_modifiers(machine::Keystroke key, std::uint8_t modifiers);

class KeyTable {
  public:
    using Entry = KeyString;

    // The bytes spelt so far, as a place in the table's tree of prefixes.
    struct Walk {
        static constexpr std::uint16_t Nowhere = 0xFFFF;
        std::uint16_t node = 0;
        // No sequence begins with the bytes spelt.
        bool empty() const { return node == Nowhere; }
    };

    // The common sequences alone.
    static const KeyTable& common();
    // The common sequences with `strings` laid over them: an entry's string
    // takes the bytes it spells, but for a CommonWins string on bytes the
    // common sequences read already.
    explicit KeyTable(std::span<const KeyString> strings);

    // Whether laying `string` over this table changes what it reads.
    bool changed_by(const KeyString& string) const;
    std::optional<machine::Keystroke> find(std::span<const std::uint8_t> bytes) const;

    Walk begin() const { return {}; }
    // The walk one byte further.
    Walk next(Walk walk, std::uint8_t byte) const;
    // The entry spelt exactly by the walk's bytes, if any.
    const Entry* whole(Walk walk) const;
    // Whether an entry goes on past the walk's bytes.
    bool longer(Walk walk) const { return !walk.empty() && nodes_[walk.node].child_count > 0; }
    std::size_t size() const { return entries_.size(); }

  private:
    // One prefix of the entries: its children (longer by one byte, sorted by
    // that byte) lie together, so a step is a short search among them.
    struct Node {
        std::uint16_t first_child = 0;
        std::uint16_t child_count = 0;
        std::uint16_t entry = Walk::Nowhere; // the entry it spells whole, if any
        std::uint8_t byte = 0;               // its last byte
    };

    KeyTable() = default;
    void grow_tree();
    void grow_node(std::size_t node, std::size_t first, std::size_t last, std::size_t depth);

    std::vector<Entry> entries_; // sorted by their bytes
    std::vector<Node> nodes_;    // the root first
};

} // namespace render
