// Yes/no settings read from the environment.

#include "machine/settings.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace console {
namespace {

// Upper or lower case makes no difference, and a leading space is not skipped, so " Y" stays Unset
// just as "1" does.
TEST(Setting, FirstCharacterDecides) {
    const struct {
        const char* value;
        Setting expected;
    } cases[] = {
        {"Y", Setting::Yes},    {"yes", Setting::Yes},  {"T", Setting::Yes},
        {"true", Setting::Yes}, {"N", Setting::No},     {"no", Setting::No},
        {"F", Setting::No},     {"false", Setting::No}, {"1", Setting::Unset},
        {"", Setting::Unset},   {" Y", Setting::Unset},
    };
    for (const auto& c : cases) {
        // The last argument overwrites the value the previous case left behind.
        setenv("CUPIDOMETRON_TEST_SETTING", c.value, 1);
        EXPECT_EQ(read_setting("CUPIDOMETRON_TEST_SETTING"), c.expected) << '"' << c.value << '"';
    }
    // A missing variable must read the same as an empty one.
    unsetenv("CUPIDOMETRON_TEST_SETTING");
    EXPECT_EQ(read_setting("CUPIDOMETRON_TEST_SETTING"), Setting::Unset);
}

} // namespace
} // namespace console
