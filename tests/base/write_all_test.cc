/*
 * Checks that write_all pushes a whole buffer through a pipe and a Unix socket pair while a second
 * thread drains the reader, and that failures come back as the system's error text instead of a
 * signal. pipe_pair and socket_pair create the descriptor pairs with close-on-exec set, and a
 * FileDescriptor owns each end.
 */
#include "base/write_all.h"

#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_descriptor.h"

namespace kv::base {
namespace {

struct Pair {
    FileDescriptor reader;
    FileDescriptor writer;
};

Pair pipe_pair()
{
    int fds[2];
    // EXPECT_EQ is used here because ASSERT macros may only appear in functions returning void.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

Pair socket_pair()
{
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// More than a pipe or socket buffer holds, so the writer sees partial writes.
TEST(WriteAll, DeliversEveryByteThroughPipesAndSockets)
{
    // The buffer is 3 MiB, and each byte depends on its offset and its 4096-byte block, so a
    // dropped or repeated chunk changes the content.
    std::string text(3 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7 + i / 4096);
    Pair pairs[] = {pipe_pair(), socket_pair()};
    for (Pair& pair : pairs) {
        std::string received;
        std::thread reader([&] { received = pair.reader.read_to_end().value_or("<read failed>"); });
        EXPECT_TRUE(write_all(pair.writer.get(), text));
        // Closing the writer gives the reader end-of-file; without this, read_to_end never returns
        // and join hangs.
        pair.writer.close();
        reader.join();
        EXPECT_EQ(received.size(), text.size());
        EXPECT_TRUE(received == text);
    }
}

TEST(WriteAll, AGoneSocketPeerIsAnErrorNotASignal)
{
    Pair pair = socket_pair();
    pair.reader.close();
    auto written = write_all(pair.writer.get(), "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

TEST(WriteAll, AClosedDescriptorReportsTheSystemText)
{
    auto written = write_all(-1, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Bad file descriptor (os error 9)");
    // An empty buffer succeeds even on descriptor -1.
    EXPECT_TRUE(write_all(-1, ""));
}

}
}
