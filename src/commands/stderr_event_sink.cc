/*
 * Writes each engine event to standard error as one compact JSON line. The whole line is built
 * first, then written and flushed under the mutex, so concurrent emits never interleave.
 */
#include "commands/stderr_event_sink.h"

#include <cstdio>

#include "json/writer.h"

namespace kv::commands {

void StderrEventSink::emit(std::string_view name, std::string_view payload_json)
{
    std::string line;
    json::Writer writer(line, json::Layout::Compact);
    writer.begin_object();
    writer.key("event");
    writer.string(name);
    writer.key("payload");
    writer.written(payload_json);
    writer.end_object();
    line.push_back('\n');
    std::lock_guard guard(lock_);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}
