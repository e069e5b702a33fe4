// The trace a user sends when a key does nothing: every byte that came in and
// went out, each key decoded, in a new file of the user's alone, never
// written through a link.

#include "support/pty_session.h"
#include "support/whole_test.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TitleVersion = "versione 1.8 - Quirbaldo777";
const WholeTest Romeo{{"Romeo", "20", "3"}, {"Giulietta", "18", "7"}};

// A directory of its own for each test, removed after it.
class TraceFile : public ::testing::Test {
  protected:
    fs::path directory;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cupidometron-trace-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }
};

struct Trace {
    std::string in;
    std::string out;
    std::vector<std::string> keys;
    std::vector<std::string> kinds; // every record's, in order
    std::string capabilities;
    std::string end;
};

// The bytes of a record, "\xNN" standing for one byte.
std::string unescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

Trace read_trace(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    Trace trace;
    std::string line;
    while (std::getline(file, line)) {
        const auto kind_at = line.find(' ');
        const auto payload_at = line.find(' ', kind_at + 1);
        const std::string kind = line.substr(kind_at + 1, payload_at - kind_at - 1);
        const std::string payload =
            payload_at == std::string::npos ? "" : line.substr(payload_at + 1);
        trace.kinds.push_back(kind);
        if (kind == "in") trace.in += unescaped(payload);
        if (kind == "out") trace.out += unescaped(payload);
        if (kind == "key") trace.keys.push_back(payload);
        if (kind == "capabilities") trace.capabilities = payload;
        if (kind == "end") trace.end = payload;
    }
    return trace;
}

// The keys a whole test types, as the trace names them.
std::vector<std::string> key_names(std::string_view typed) {
    std::vector<std::string> names;
    for (const char c : typed)
        names.push_back("Character " + std::to_string(static_cast<unsigned char>(c)));
    return names;
}

TEST_F(TraceFile, HoldsEveryByteInAndOutAndEveryKeyOfAWholeTest) {
    struct Way {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
    };
    const fs::path by_option = directory / "by-option";
    const fs::path by_variable = directory / "by-variable";
    const Way ways[] = {
        {"--trace", {"--trace", by_option.string()}, {"CUPIDOMETRON_FAST=Y"}},
        {"CUPIDOMETRON_TRACE",
         {},
         {"CUPIDOMETRON_FAST=Y", "CUPIDOMETRON_TRACE=" + by_variable.string()}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const fs::path path = way.arguments.empty() ? by_variable : by_option;
        PtySession session({.program = CUPIDOMETRON_BINARY,
                            .arguments = way.arguments,
                            .environment = way.environment});
        ASSERT_TRUE(session.wait_for_text(23, TitleVersion)) << session.screen_text();
        session.send(keys::F1);
        ASSERT_TRUE(type_whole_test(session, Romeo)) << session.screen_text();
        ASSERT_TRUE(session.wait_for_text(23, "Premi F1")) << session.screen_text();
        session.send(keys::F1);
        const ProcessEnd end = session.wait_for_exit();
        ASSERT_TRUE(end.exited && end.status == 0) << end;

        struct stat file {};
        ASSERT_EQ(stat(path.c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        const Trace trace = read_trace(path);
        const std::string typed = keys_of(Romeo);
        EXPECT_EQ(trace.in, std::string(keys::F1) + typed + std::string(keys::F1));
        std::vector<std::string> keys = {"F1"};
        for (const std::string& name : key_names(typed))
            keys.push_back(name);
        keys.push_back("F1");
        EXPECT_EQ(trace.keys, keys);
        EXPECT_TRUE(trace.out == session.terminal().received()) << "the bytes written differ";
        EXPECT_NE(trace.capabilities.find("TERM=xterm-256color"), std::string::npos)
            << trace.capabilities;
        EXPECT_EQ(trace.kinds.front(), "capabilities");
        EXPECT_EQ(trace.end, "exit status 0");
    }
}

// Never an existing file, never through a link: refused with one line and
// status 2, before the terminal is touched.
TEST_F(TraceFile, RefusesAnExistingFileAndAnyLink) {
    const fs::path existing = directory / "existing";
    std::ofstream(existing) << "the user's own";
    const fs::path absent = directory / "absent";
    const fs::path link_to_absent = directory / "link-to-absent";
    const fs::path link_to_existing = directory / "link-to-existing";
    fs::create_symlink(absent, link_to_absent);
    fs::create_symlink(existing, link_to_existing);
    // A name may hold what a terminal acts on: it is named, but its controls
    // (ESC, a line end, C1 CSI in UTF-8) only shown.
    const fs::path hostile = directory / "red\x1b[31m\n\xc2\x9b"
                                         "2J\\città";
    std::ofstream(hostile) << "the user's own";
    const auto in_quotes = [](std::string_view text) {
        std::string quoted(1, '"');
        quoted += text;
        quoted += '"';
        return quoted;
    };
    const fs::path no_directory = directory / "no-such-directory" / "trace";
    const struct {
        fs::path path;
        std::string named;
    } refused[] = {
        {link_to_absent, in_quotes(link_to_absent.string())},
        {link_to_existing, in_quotes(link_to_existing.string())},
        {existing, in_quotes(existing.string())},
        {no_directory, in_quotes(no_directory.string())},
        {hostile, in_quotes(directory.string() + "/red\\x1b[31m\\x0a\\xc2\\x9b2J\\\\città")},
    };
    for (const auto& [path, named] : refused) {
        SCOPED_TRACE(named);
        PtySession session(
            {.program = CUPIDOMETRON_BINARY, .arguments = {"--trace", path.string()}});
        const ProcessEnd end = session.wait_for_exit();
        EXPECT_TRUE(end.exited && end.status == 2) << end;
        const std::string& said = session.terminal().received();
        EXPECT_TRUE(said.starts_with(
            std::string("cupidometron: cannot create the trace file ").append(named).append(" (")))
            << said;
        EXPECT_EQ(said.find("\xc2\x9b"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
        EXPECT_EQ(mode_differences(session.initial_modes(), session.slave_modes()), "");
    }
    EXPECT_FALSE(fs::exists(absent)) << "created through a link";
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
}

} // namespace
} // namespace e2e
