#include "render/cursor_moves.h"

#include "render/control_sequence.h"

#include <string_view>

namespace render {
namespace {

using sequence::CursorBackFinal;
using sequence::CursorColumnFinal;
using sequence::CursorForwardFinal;
using sequence::CursorPositionFinal;
using sequence::ParameterSeparator;
constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char Backspace = '\b';
// Up to this many backspaces are no longer than CUB.
constexpr int MostBackspaces = 3;

// A move's count of 1 is the default and left out.
std::size_t counted_length(int count) {
    return counted_sequence_length(count, CountOfOne::LeftOut);
}

void append_counted(int count, char final, std::string& out) {
    append_counted_sequence(count, final, out, CountOfOne::LeftOut);
}

// CUP leaves out a column of 1, and the whole parameter list at the top left.
std::size_t position_length(int row, int column) {
    if (column == 1) return counted_length(row);
    return ControlSequenceIntroducer.size() + decimal_length(row) + 1 + decimal_length(column) + 1;
}

// Must write exactly what position_length counts: row 7, column 1 gives 4 bytes, while row 1,
// column 5 needs the row written too and gives 6.
void append_position(int row, int column, std::string& out) {
    out += ControlSequenceIntroducer;
    if (row != 1 || column != 1) append_decimal(row, out);
    if (column != 1) {
        out += ParameterSeparator;
        append_decimal(column, out);
    }
    out += CursorPositionFinal;
}

// Three backspaces take 3 bytes against 4 for CUB with a count of 3; append switches at the same
// limit.
std::size_t back_length(int count) {
    return count <= MostBackspaces ? static_cast<std::size_t>(count) : counted_length(count);
}

} // namespace

CursorMoves::Horizontal CursorMoves::horizontal(int from_column, int to_column,
                                                bool from_known) const {
    if (from_known && from_column == to_column) return {Kind::None, 0};
    if (to_column == 1) return {Kind::Return, 1};
    // Needs no known starting column, so it is the fallback the others must beat. For column 5 it
    // costs 5 bytes, and CHA, where available, wins with 4.
    Horizontal best{Kind::ReturnForward, 1 + counted_length(to_column - 1)};
    auto consider = [&best](Kind kind, std::size_t length) {
        if (length < best.length) best = {kind, length};
    };
    if (column_address_) consider(Kind::Column, counted_length(to_column));
    // An unknown column is -1, so without the from_known test it would yield a bogus distance.
    if (from_known && to_column > from_column)
        consider(Kind::Forward, counted_length(to_column - from_column));
    if (from_known && to_column < from_column)
        consider(Kind::Back, back_length(from_column - to_column));
    return best;
}

CursorMoves::Choice CursorMoves::choose(const CursorPlace& from, const CursorPlace& to) const {
    Choice best{0, {Kind::Position, 0}, position_length(to.row, to.column)};
    // With the row unknown, only an absolute position is certain to arrive.
    if (from.row == UnknownPlace) return best;
    const bool column_known = from.column != UnknownPlace;
    if (from.row == to.row) {
        const Horizontal h = horizontal(from.column, to.column, column_known);
        if (h.length < best.length) best = {0, h, h.length};
    } else if (to.row > from.row) {
        // Raw mode turns the tty's output processing off: a line feed keeps the column.
        const int feeds = to.row - from.row;
        const Horizontal h = horizontal(from.column, to.column, column_known);
        // From row 3, column 10 to row 5, column 1: two line feeds and a return make 3 bytes,
        // beating the 4 of CUP. Upward moves have no such candidate and keep CUP.
        const std::size_t length = static_cast<std::size_t>(feeds) + h.length;
        if (length < best.length) best = {feeds, h, length};
    }
    return best;
}

std::size_t CursorMoves::length(const CursorPlace& from, CursorPlace to) const {
    if (from == to) return 0;
    return choose(from, to).length;
}

void CursorMoves::append(CursorPlace& at, CursorPlace to, std::string& out) const {
    if (at == to) return;
    const Choice choice = choose(at, to);
    const Kind kind = choice.horizontal.kind;
    if (kind == Kind::Return || kind == Kind::ReturnForward) out += CarriageReturn;
    // Adds nothing for a position or a move within the row, whose line_feeds is 0.
    out.append(static_cast<std::size_t>(choice.line_feeds), LineFeed);
    switch (kind) {
    case Kind::None:
    case Kind::Return: break;
    case Kind::Position: append_position(to.row, to.column, out); break;
    case Kind::Column: append_counted(to.column, CursorColumnFinal, out); break;
    case Kind::Forward: append_counted(to.column - at.column, CursorForwardFinal, out); break;
    case Kind::ReturnForward: append_counted(to.column - 1, CursorForwardFinal, out); break;
    case Kind::Back: {
        // Positive, since Back is chosen only from a known column right of the target.
        const int count = at.column - to.column;
        if (count <= MostBackspaces)
            out.append(static_cast<std::size_t>(count), Backspace);
        else
            append_counted(count, CursorBackFinal, out);
        break;
    }
    }
    at = to;
}

} // namespace render
