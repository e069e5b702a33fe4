// The trace never holds the program up: a file that takes nothing (a stalled
// disk) only costs records, which are counted, never a wait.
#include "host/posix/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace trace = host::posix::trace;

TEST(Trace, AFileThatTakesNothingDropsRecordsAndNeverWaits) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A pipe nobody reads, as full as a stalled disk: the writer waits on it for ever.
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_TRUE(trace::start(ends[1]));
    const std::string frame(4096, '\x1b');
    // Far more than the buffer holds, escaped four times over.
    for (int record = 0; record < 5'000; ++record)
        trace::output(frame);
    trace::key({machine::KeyId::F2, 0, 0});
    EXPECT_GT(trace::dropped_records(), 0u);
    // Gives up on the stalled file within its moment; a test that hangs here failed.
    trace::finish("exit status ", 0);
    // What did get out is whole records.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::string got(65536, '\0');
    const ssize_t count = read(ends[0], got.data(), got.size());
    ASSERT_GT(count, 0);
    got.resize(static_cast<std::size_t>(count));
    EXPECT_TRUE(got.starts_with("0.")) << got.substr(0, 40);
    EXPECT_NE(got.find(" out \\x1b\\x1b"), std::string::npos) << got.substr(0, 40);
}

} // namespace
