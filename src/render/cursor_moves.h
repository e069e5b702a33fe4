#pragma once
// The shortest bytes that move the terminal's cursor from where it stands
// to a cell: CUP, CHA, CUF, CUB, CR, LF or BS, or a mix of them.

#include "render/terminal_capabilities.h"

#include <cstddef>
#include <string>

namespace render {

inline constexpr int UnknownPlace = -1;

// Where the terminal's cursor stands (1-based); a part may be unknown.
struct CursorPlace {
    int row = UnknownPlace;
    int column = UnknownPlace;
    friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

class CursorMoves {
  public:
    explicit CursorMoves(const TerminalCapabilities& capabilities)
        : column_address_(capabilities.has_column_address) {}
    std::size_t length(const CursorPlace& from, CursorPlace to) const;
    void append(CursorPlace& at, CursorPlace to, std::string& out) const;

  private:
    enum class Kind { None, Position, Column, Forward, Back, Return, ReturnForward };
    struct Horizontal {
        Kind kind = Kind::None;
        std::size_t length = 0;
    };
    struct Choice {
        int line_feeds = 0;
        Horizontal horizontal{};
        std::size_t length = 0;
    };
    Choice choose(const CursorPlace& from, const CursorPlace& to) const;
    Horizontal horizontal(int from_column, int to_column, bool from_known) const;
    bool column_address_;
};

} // namespace render
