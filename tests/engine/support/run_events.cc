#include "support/run_events.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/local/login_path.h"
#include "json/value.h"

namespace kv::testing {

namespace fs = std::filesystem;

namespace {

std::string decode(const std::string& payload)
{
    auto value = json::parse_value(payload);
    if (!value)
        return "<bad json: " + payload + ">";
    return value->text;
}

std::string describe_step(const std::string& payload)
{
    auto value = json::parse_value(payload);
    if (!value)
        return "<bad json: " + payload + ">";
    std::string line = "step ";
    line += value->find("step") ? value->find("step")->text : "?";
    line += " ";
    line += value->find("status") ? value->find("status")->text : "?";
    if (const json::Value* detail = value->find("detail"))
        line += ": " + detail->text;
    return line;
}

fs::path make_temporary_directory(std::string_view prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

}

std::vector<std::string> describe_events(const RecordingSink& sink)
{
    std::vector<std::string> lines;
    for (const auto& event : sink.events())
        lines.push_back(event.name == "deploy-log" ? "log " + decode(event.payload) : describe_step(event.payload));
    return lines;
}

std::vector<std::string> log_texts(const RecordingSink& sink)
{
    std::vector<std::string> texts;
    for (const auto& payload : sink.log_payloads())
        texts.push_back(decode(payload));
    return texts;
}

std::string joined_log(const RecordingSink& sink)
{
    std::string text;
    for (const auto& chunk : log_texts(sink))
        text += chunk;
    return text;
}

LocalFakeBin& LocalFakeBin::get()
{
    static LocalFakeBin instance;
    return instance;
}

LocalFakeBin::LocalFakeBin()
    : directory_(make_temporary_directory("kv-fake-bin"))
{
    fs::path home = make_temporary_directory("kv-fake-home");
    write_text_file(home / ".bash_profile", "export PATH='" + directory_.string() + "':$PATH\n");
    write_text_file(home / ".zprofile", "export PATH='" + directory_.string() + "':$PATH\n");
    const char* saved = std::getenv("HOME");
    std::string previous = saved ? saved : "";
    ::setenv("HOME", home.c_str(), 1);
    engine::cached_login_path();
    if (saved)
        ::setenv("HOME", previous.c_str(), 1);
    else
        ::unsetenv("HOME");
    fs::remove_all(home);
}

LocalFakeBin::~LocalFakeBin()
{
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

void LocalFakeBin::install(std::string_view name, std::string_view script) const
{
    write_script(directory_ / name, script);
}

void LocalFakeBin::remove(std::string_view name) const
{
    fs::remove(directory_ / name);
}

TemporaryDirectory::TemporaryDirectory()
    : path_(make_temporary_directory("kv-test"))
{
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void write_text_file(const fs::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string write_script(const fs::path& path, std::string_view body)
{
    write_text_file(path, "#!/bin/sh\n" + std::string(body));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path.string();
}

std::string read_text_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}
