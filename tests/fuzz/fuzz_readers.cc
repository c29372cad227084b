// A bounded mutation fuzzer for the readers of outside input: the JSON text reader, the record
// readers (both JSON forms, text and argument payloads) and the YAML reader with what the
// compose analysis and rewrite do with its tree.
//
//   fuzz_readers CORPUS_DIR SECONDS [SEED]
//
// Every file of CORPUS_DIR/{json,records,yaml} runs first, as a regression case; then inputs
// mutated from them run until each target has had its share of SECONDS. An input that crashes,
// hangs (5 s) or lets an exception escape is written to crash-TARGET-PID beside the working
// directory and the run fails; move it into the corpus once the fault is mended.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "engine/compose/analysis.h"
#include "engine/compose/rewrite.h"
#include "engine/compose/yaml_value.h"
#include "engine/compose/yaml_writer.h"
#include "engine/run/history.h"
#include "json/fields.h"
#include "json/value.h"
#include "records/types.h"

namespace {

using namespace kv;

// Mutated inputs are cut to 65536 bytes; corpus files run at their full size.
constexpr size_t max_input = 1 << 16;

// Results are discarded because only crashes, hangs and escaping exceptions count. find runs on
// whatever value parsed, object or not.
void json_target(std::string_view text)
{
    if (auto value = json::parse_value(text))
        (void)value->find("x");
}

template <class T>
void read_both_forms(std::string_view text)
{
    // Both read paths run on the same text, the direct text reader and parse-then-read_value. Each
    // success is written back out so the writers see every accepted record.
    if (auto read = json::read_text<T>(text))
        (void)json::write_pretty(*read);
    if (auto tree = json::parse_value(text)) {
        if (auto read = json::read_value<T>(*tree))
            (void)json::write_compact(*read);
    }
}

void records_target(std::string_view text)
{
    // Every input is tried as each record type in turn, so one text exercises all of the readers.
    read_both_forms<std::vector<records::ServerConfig>>(text);
    read_both_forms<std::vector<records::ComposeProfile>>(text);
    read_both_forms<std::vector<records::Deployment>>(text);
    read_both_forms<records::Prefs>(text);
    read_both_forms<records::SettingsBundle>(text);
    read_both_forms<records::DeployConfig>(text);
    read_both_forms<std::vector<engine::HistoryEntry>>(text);
}

void yaml_target(std::string_view text)
{
    auto root = engine::parse_yaml_value(text);
    if (!root)
        return;
    std::vector<engine::VersionedImage> deployed;
    // Each image found gets a versioned name with ":kestravine-1" appended, so "nginx" becomes
    // "nginx:kestravine-1". The tree is then rewritten to those names, written out and parsed
    // again.
    for (const records::ImageInfo& image : engine::list_compose_images(*root, "/w/app/docker-compose.yml"))
        deployed.push_back({image.service, image.image, image.image + ":kestravine-1"});
    engine::point_services_at_images(*root, deployed);
    if (auto written = engine::write_yaml_value(*root))
        (void)engine::parse_yaml_value(*written);
}

struct Target {
    const char* name;
    void (*run)(std::string_view);
    std::vector<std::string_view> tokens; // pieces worth inserting whole
};

// main runs the targets in this order and gives each an equal third of SECONDS.
const Target targets[] = {
    {"json", json_target, {"{", "}", "[", "]", ",", ":", "\"", "\\u", "\\ud800", "\\udc00", "null", "true", "-0.5e+10", "340282366920938463463374607431768211456", "\n"}},
    {"records", records_target, {"{", "}", "[", "]", ",", ":", "\"id\"", "\"sshConfig\"", "\"host\"", "\"port\"", "\"kestravineExportVersion\"", "\"buildOptions\"", "\"images\"", "null", "65536", "-1", "\"\"", "\"createdAtMs\"", "\"composeYaml\""}},
    {"yaml", yaml_target, {",", "[", "]", "{", "}", ": ", "- ", "&a ", "*a", "!t ", "!!str ", "? ", "---", "...", "|", ">", "\"", "'", "\\N", "#", "\n", "\n  ", "<<: *a", "%TAG ! tag:x,2000:\n", "\t"}},
};

// What the fatal-signal and sanitizer handlers write out; set before every input.
const char* current_target = "";
// The handlers read these globals because a signal handler gets no arguments. run_one sets both
// before each input, and the viewed string must stay alive while it runs.
std::string_view current_input;

// Only snprintf, open and write are used, so the function can run from a signal handler. The
// relative path puts the file in the process's working directory, for example crash-yaml-4321.
// `(void)!` silences unused-result warnings on write.
void write_current_input(const char* why)
{
    char path[256];
    std::snprintf(path, sizeof path, "crash-%s-%d", current_target, static_cast<int>(getpid()));
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, current_input.data(), current_input.size());
        ::close(fd);
    }
    char line[512];
    int length = std::snprintf(line, sizeof line, "fuzz_readers: %s on an input of %zu bytes, kept in %s\n", why,
        current_input.size(), path);
    (void)!::write(2, line, static_cast<size_t>(length));
}

void on_fatal_signal(int number)
{
    // SIGALRM comes only from the 5-second alarm in run_one, so it is reported as a hang.
    write_current_input(number == SIGALRM ? "hang" : "crash");
    // The default action is restored and the signal raised again so the process ends with that
    // signal. A hang is raised as SIGABRT instead.
    std::signal(number, SIG_DFL);
    std::raise(number == SIGALRM ? SIGABRT : number);
}

void install_handlers()
{
    // SIGABRT is caught too, so failed assertions and aborts also leave their input on disk.
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM})
        std::signal(number, on_fatal_signal);
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the input is written out before the sanitizer ends the process.
    __sanitizer_set_death_callback([] { write_current_input("sanitizer report"); });
#endif
}

bool run_one(const Target& target, std::string_view input)
{
    current_target = target.name;
    current_input = input;
    // Each input gets a fresh 5-second watchdog, cleared on every way out below so it cannot fire
    // during the next input's setup.
    alarm(5);
    // An exception reaching here counts as a fault. The input is kept and false makes main return
    // 1.
    try {
        target.run(input);
    } catch (const std::exception& error) {
        alarm(0);
        write_current_input(error.what());
        return false;
    } catch (...) {
        alarm(0);
        write_current_input("unknown exception");
        return false;
    }
    alarm(0);
    return true;
}

class Mutator {
public:
    explicit Mutator(unsigned seed)
        : random_(seed)
    {
    }

    std::string mutate(const std::vector<std::string>& corpus, const Target& target)
    {
        // A random seed input gets 1 to 4 changes. below(4) == 2 means three steps.
        std::string input = corpus[below(corpus.size())];
        for (size_t step = 0, steps = 1 + below(4); step < steps; ++step)
            change(input, corpus, target);
        if (input.size() > max_input)
            input.resize(max_input);
        return input;
    }

private:
    // The range is uniform over 0 to bound-1. A bound of 0 gives 0, so an empty input still yields
    // a valid position.
    size_t below(size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(random_); }

    void change(std::string& input, const std::vector<std::string>& corpus, const Target& target)
    {
        // The position can equal the size, so insertions can land at the very end.
        size_t at = below(input.size() + 1);
        switch (below(7)) {
        case 0:
            // One random bit of one byte is flipped.
            if (!input.empty())
                input[below(input.size())] ^= static_cast<char>(1 << below(8));
            break;
        case 1:
            input.insert(at, 1, static_cast<char>(below(256)));
            break;
        case 2:
            // Up to 15 bytes are removed. erase clamps the count at the end, and at == size
            // removes nothing.
            input.erase(at, below(16));
            break;
        case 3: {
            // Every target's token list is non-empty, so the index is always valid.
            std::string_view token = target.tokens[below(target.tokens.size())];
            input.insert(at, token);
            break;
        }
        case 4: {
            // With at <= size, the piece is 0 up to min(size - at, 64) bytes long. For size 10 and
            // at 7 the length is 0 to 3, and 0 to 7 copies of it are inserted in place.
            size_t length = below(std::min<size_t>(input.size() - std::min(at, input.size()), 64) + 1);
            std::string piece = input.substr(at, length);
            for (size_t copies = below(8); copies > 0; --copies)
                input.insert(at, piece);
            break;
        }
        case 5: {
            const std::string& other = corpus[below(corpus.size())];
            size_t from = below(other.size() + 1);
            // The input is spliced: its head up to at is joined to another corpus input's tail
            // from a random point.
            input = input.substr(0, at) + other.substr(from);
            break;
        }
        default:
            if (!input.empty())
                input[below(input.size())] = static_cast<char>("\0\n\t \"'\\\xff\xc3"[below(10)]);
            break;
        }
    }

    std::mt19937 random_;
};

std::vector<std::string> read_corpus(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overload makes a missing directory an empty corpus rather than an exception.
    // Sorting fixes the order, so a given seed picks the same seed inputs.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> corpus;
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        corpus.push_back(bytes.str());
    }
    return corpus;
}

}

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: fuzz_readers CORPUS_DIR SECONDS [SEED]\n");
        return 2;
    }
    const std::filesystem::path corpus_root = argv[1];
    // atof gives 0 for a non-number; then only the corpus runs, with no mutation time.
    const double seconds = std::atof(argv[2]);
    // The printed seed fixes the sequence of mutations, but how many of them run still depends on
    // timing.
    const unsigned seed = argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::random_device()();
    install_handlers();
    std::printf("fuzz_readers: seed %u\n", seed);
    Mutator mutator(seed);
    for (const Target& target : targets) {
        std::vector<std::string> corpus = read_corpus(corpus_root / target.name);
        // Slow inputs (a document that runs into a limit) are regression cases only; mutating
        // them would spend the time on few inputs.
        std::vector<std::string> seeds;
        for (const std::string& input : corpus) {
            auto started = std::chrono::steady_clock::now();
            if (!run_one(target, input))
                return 1;
            // Inputs that take 20 ms or longer run once as regression cases but are not mutated.
            if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(20))
                seeds.push_back(input);
        }
        // An empty string is the only seed when no input qualifies, so mutation starts from
        // nothing rather than dividing by an empty corpus.
        if (seeds.empty())
            seeds.emplace_back();
        auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration<double>(seconds / static_cast<double>(std::size(targets)));
        size_t runs = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string input = mutator.mutate(seeds, target);
            if (!run_one(target, input))
                return 1;
            ++runs;
        }
        std::printf("fuzz_readers: %s: %zu corpus inputs, %zu mutated inputs, no fault\n", target.name, corpus.size(),
            runs);
    }
    return 0;
}
