/*
 * Flattens a whole test into one ordered list of entries, then turns that list into a single
 * string of keys or sends it field by field with pauses, so both ways type the same keys.
 */
#include "support/whole_test.h"

namespace e2e {

std::array<std::string, FieldCount> entries_of(const WholeTest& test) {
    return {test.him.name, test.him.letter_number, test.him.birth_month,
            test.her.name, test.her.letter_number, test.her.birth_month};
}

std::string keys_of(const WholeTest& test, int first_field) {
    std::string keys;
    const auto entries = entries_of(test);
    for (int field = first_field; field < FieldCount; ++field)
        keys += entries[static_cast<std::size_t>(field)] + std::string(keys::Enter);
    return keys;
}

bool type_whole_test(PtySession& session, const WholeTest& test, const Pauses& pauses,
                     int first_field) {
    const auto entries = entries_of(test);
    for (int field = first_field; field < FieldCount; ++field) {
        // An unset pause is skipped, as calling an empty std::function throws. False here leaves
        // the field untyped.
        if (pauses.before_field && !pauses.before_field(field)) return false;
        session.send(entries[static_cast<std::size_t>(field)]);
        if (pauses.before_enter && !pauses.before_enter(field)) return false;
        session.send(keys::Enter);
    }
    return true;
}

} // namespace e2e
