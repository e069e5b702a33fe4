// Yes/no settings read from the environment the host gives.

#include "machine/settings.h"

#include <gtest/gtest.h>
#include <string_view>

namespace machine {
namespace {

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
        EXPECT_EQ(setting_of(c.value), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(setting_of(nullptr), Setting::Unset);
}

const char* test_environment(const char* name) {
    return std::string_view(name) == "CUPIDOMETRON_TEST_SETTING" ? "yes" : nullptr;
}

TEST(Setting, ReadFromTheEnvironmentTheHostGives) {
    use_environment(nullptr);
    EXPECT_EQ(read_setting("CUPIDOMETRON_TEST_SETTING"), Setting::Unset) << "no host, no variables";
    use_environment(test_environment);
    EXPECT_EQ(read_setting("CUPIDOMETRON_TEST_SETTING"), Setting::Yes);
    EXPECT_EQ(read_setting("CUPIDOMETRON_OTHER"), Setting::Unset);
    use_environment(nullptr);
}

} // namespace
} // namespace machine
