/*
 * Runs the headless runner once through the shell and captures its stdout from a popen pipe and
 * its stderr from a scratch file. It returns both together with the decoded exit status.
 */
#include "support/invoke_runner.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include <fmt/format.h>

#include "engine/ssh/shell_quote.h"

namespace kv::testing {

Invocation run_invoke(const std::filesystem::path& runner, std::string_view command, std::string_view args_json,
    const std::filesystem::path& working_directory, const std::filesystem::path& scratch_directory)
{
    using engine::shell_quote;
    const std::filesystem::path err_file = scratch_directory / "invoke-stderr.txt";
    // Every piece is shell-quoted, so paths and JSON with spaces or quotes reach the runner as
    // single arguments. stderr goes to a file because popen captures only stdout.
    const std::string line = fmt::format("cd {} && {} {} {} 2>{}", shell_quote(working_directory.string()), shell_quote(runner.string()),
        shell_quote(command), shell_quote(args_json), shell_quote(err_file.string()));
    Invocation result;
    FILE* pipe = ::popen(line.c_str(), "r");
    // If popen fails, the result keeps exit_status -1 and empty out and err.
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    // Reading to EOF before pclose keeps the child from blocking on a full pipe.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child ended by a signal rather than exit reports -1, the same value as a failed popen.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A missing or unreadable stderr file inserts no characters, so err stays empty.
    std::ifstream err(err_file, std::ios::binary);
    std::ostringstream text;
    text << err.rdbuf();
    result.err = text.str();
    return result;
}

}
