/*
 * Checks that parse_yaml_value turns hostile inputs into a specific error message. Outside
 * AddressSanitizer builds, it also checks that each parse uses under two CPU seconds and under 256
 * MiB of peak memory. Each input is parsed in a forked child under a 1 GiB address-space cap. The
 * child writes its error text into a pipe and exits 0, while the parent reads to end of file and
 * then collects the child's resource usage with wait4. The cases cover stray commas, caps on
 * document size and expanded tree size, and a nesting depth cap.
 */
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/compose/yaml_value.h"

namespace kv::engine {
namespace {

// The sanitizers reserve address space and slow every allocation; there only the messages count.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measures_resources = false;
#else
// Gates both the child's setrlimit call and the time and memory assertions.
constexpr bool measures_resources = true;
#endif

struct Measured {
    std::string error;
    double cpu_seconds = 0; // the child's own work, whatever else the machine runs

    // Filled from ru_maxrss, which Linux reports in kilobytes. The limit of 256 * 1024 is
    // therefore 256 MiB.
    long peak_kilobytes = 0;
};

// Parses in a child process, so that its peak memory is its own and a runaway parse cannot take
// the test down; the child hands back the error text through a pipe.
Measured parse_in_child(const std::string& text)
{
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // 1 << 30 is 1 GiB, used for both the soft and the hard limit. An allocation past it fails
        // inside the child, and the status check below then reports the child's abnormal end.
        rlimit memory{size_t(1) << 30, size_t(1) << 30};
        if (measures_resources)
            setrlimit(RLIMIT_AS, &memory);
        auto parsed = parse_yaml_value(text);
        // `<parsed>` matches no expected prefix, so a hostile document that is accepted fails its
        // check.
        std::string error = parsed ? std::string("<parsed>") : parsed.error();
        (void)!write(pipe_ends[1], error.data(), error.size());
        // _exit skips static destructors and atexit handlers in the forked copy of the test
        // process.
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would never see end of file and
    // would block forever.
    close(pipe_ends[1]);
    Measured measured;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        measured.error.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    // Waiting only after draining the pipe prevents deadlock if the child ever writes more than
    // the pipe holds.
    wait4(child, &status, 0, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    // User plus system time of the child alone, so load elsewhere on the machine does not count.
    measured.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    measured.peak_kilobytes = usage.ru_maxrss;
    // A crash, a signal or an allocation failure under the cap ends the child without status 0 and
    // fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the parse ended the process";
    return measured;
}

std::string repeated(std::string_view piece, size_t count)
{
    std::string text;
    // Reserving once avoids repeated regrowth when a piece is repeated millions of times.
    text.reserve(piece.size() * count);
    for (size_t index = 0; index < count; ++index)
        text += piece;
    return text;
}

TEST(YamlLimits, HostileDocumentsEndInAClearMessageQuicklyAndInBoundedMemory)
{
    std::string megabyte_alias = "a: &a \"" + std::string(1 << 20, 'x') + "\"\nb: &b [" + repeated("*a, ", 99) + "*a]\nc: ["
        + repeated("*b, ", 99) + "*b]\n";
    // Worked sizes: the long list is 1600000 × 4 = 6400000 bytes and the flat flow list is 2 +
    // 4400000 bytes, both over the 4194304-byte text cap. The wide list is only 600002 bytes, so
    // the tree cap must catch it. `{a: ` is 4 characters, so the 513th brace sits at column 4 ×
    // 512 + 1 = 2049.
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    } const cases[] = {
        {"comma", ",", "while parsing a block node: did not find expected node content at line 1 column 1"},
        {"comma and word", ",x", "while parsing a block node: did not find expected node content at line 1 column 1"},
        {"document start", "--- ,", "while parsing a block node: did not find expected node content at line 1 column 5"},
        {"after a comment", "# c\n,", "while parsing a block node: did not find expected node content at line 2 column 1"},
        {"tagged", "!t ,", "did not find expected <document start> at line 1 column 4"},
        {"anchored", "&a ,1", "did not find expected <document start> at line 1 column 4"},
        {"megabyte alias", megabyte_alias, "alias expansion gives more than 16777216 bytes at line 2 column "},
        {"long list", repeated("- a\n", 1600000), "document larger than 4194304 bytes"},
        {"flat flow list", "[" + repeated("0,", 2200000) + "0]", "document larger than 4194304 bytes"},
        {"wide flow list", "[" + repeated("0,", 300000) + "0]", "document tree larger than 16777216 bytes at line 1 column "},
        {"deep nesting", std::string(100000, '['), "nesting deeper than 512 levels at line 1 column 513"},
        {"deep mappings", repeated("{a: ", 100000), "nesting deeper than 512 levels at line 1 column 2049"},
    };
    for (const Case& c : cases) {
        Measured measured = parse_in_child(c.text);
        // A prefix match is used because some messages end in a column number that the table
        // leaves open.
        EXPECT_TRUE(measured.error.starts_with(c.error)) << c.name << ": " << measured.error;
        if (!measures_resources)
            continue;
        EXPECT_LT(measured.cpu_seconds, 2.0) << c.name;
        EXPECT_LT(measured.peak_kilobytes, 256 * 1024) << c.name;
    }
}

}
}
