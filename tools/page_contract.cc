// Writes the names the page must share with the program, as one JSON object, to the file named
// by its one argument: the command table's names, the deploy step names and the keys of each
// record type the page passes around, by the type's own name. ui/src/lib/page_contract.test.js
// holds the page's copies to it.

#include <cstdio>
#include <string>

#include "base/file.h"
#include "commands/command_table.h"
#include "engine/compose/analysis.h"
#include "engine/run/events.h"
#include "engine/run/history.h"
#include "json/writer.h"
#include "records/types.h"

namespace kv {
namespace {

template <class T>
void write_keys(json::Writer& writer)
{
    const auto& table = json_table(json::Tag<T>{});
    writer.key(table.name);
    writer.begin_array();
    for (const auto& field : table.fields)
        writer.string(field.key);
    writer.end_array();
}

template <class... T>
void write_records(json::Writer& writer)
{
    writer.key("records");
    writer.begin_object();
    (write_keys<T>(writer), ...);
    writer.end_object();
}

// Every step, in the order of the enumeration, which is the order of a run.
void write_steps(json::Writer& writer)
{
    using engine::DeployStep;
    writer.key("steps");
    writer.begin_array();
    for (int step = static_cast<int>(DeployStep::Start); step <= static_cast<int>(DeployStep::Done); ++step)
        writer.string(engine::step_name(static_cast<DeployStep>(step)));
    writer.end_array();
}

std::string page_contract()
{
    std::string out;
    json::Writer writer(out, json::Layout::Pretty);
    writer.begin_object();
    writer.key("commands");
    writer.begin_array();
    for (const commands::Command& command : commands::command_table())
        writer.string(command.name);
    writer.end_array();
    write_steps(writer);
    write_records<records::ServerSummary, records::SshConfig, records::ServerConfig, records::SshRuntime,
        records::ComposeProfile, records::ImageInfo, engine::ComposeInfo, records::BuildArg, records::BuildSecret,
        records::BuildOptions, records::Deployment, records::DeployConfig, records::DeployResult, engine::HistoryEntry,
        engine::HistoryImage>(writer);
    writer.end_object();
    out.push_back('\n');
    return out;
}

}
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv_page_contract OUTPUT_JSON\n");
        return 2;
    }
    auto written = kv::base::write_file_atomically(argv[1], kv::page_contract(), 0644);
    if (!written) {
        std::fprintf(stderr, "kv_page_contract: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
