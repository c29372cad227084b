/*
 * FakeTransport serves canned answers keyed by URL and records every requested URL. get returns
 * the stored status and body. download announces a size to the sink and streams the body in
 * chunk_size pieces. An unknown URL fails as an unresolvable host, and a stored failure is
 * returned in place of any answer.
 */
#include "support/fake_transport.h"

#include <fmt/core.h>

namespace kv::shell::testing {

FakeTransport::Served& FakeTransport::serve(const std::string& url, long status, std::string body)
{
    Served& entry = served[url];
    // Resetting the entry clears any failure, cut or repeat set by an earlier serve of the same
    // URL.
    entry = Served();
    entry.status = status;
    entry.body = std::move(body);
    return entry;
}

Result<updater::Answer> FakeTransport::get(const std::string& url)
{
    requested.push_back(url);
    auto found = served.find(url);
    if (found == served.end()) {
        return fail(fmt::format("cannot reach {}: Could not resolve host", url));
    }
    if (found->second.failure) {
        return fail(*found->second.failure);
    }
    return updater::Answer{found->second.status, found->second.body};
}

Status FakeTransport::download(const std::string& url, updater::DownloadSink& sink)
{
    requested.push_back(url);
    auto found = served.find(url);
    if (found == served.end()) {
        return fail(fmt::format("cannot reach {}: Could not resolve host", url));
    }
    const Served& serve = found->second;
    if (serve.failure) {
        return fail(*serve.failure);
    }
    // Unlike get, download treats any status outside 200 to 299 as a failure.
    if (serve.status < 200 || serve.status > 299) {
        return fail(fmt::format("the update server answered with status {}", serve.status));
    }
    // An announced size, when set, replaces the body length, so a test can announce more or less
    // data than it sends.
    TRY(sink.started(serve.announced.value_or(serve.body.size())));
    if (serve.repeated_to) {
        std::string block;
        // The block is the body repeated to at least chunk_size bytes. Each chunk is taken from
        // its start, so repeated_to bytes arrive in total: with 10 and a chunk size of 4, the
        // chunks are 4, 4 and 2.
        while (block.size() < chunk_size) {
            block += serve.body;
        }
        for (uint64_t at = 0; at < *serve.repeated_to; at += chunk_size) {
            TRY(sink.chunk({block.data(), size_t(std::min<uint64_t>(chunk_size, *serve.repeated_to - at))}));
        }
        return {};
    }
    // With cut_after set, only that many body bytes are sent and the download then fails as
    // incomplete.
    size_t end = serve.cut_after.value_or(serve.body.size());
    for (size_t at = 0; at < end; at += chunk_size) {
        TRY(sink.chunk({serve.body.data() + at, std::min(chunk_size, end - at)}));
    }
    if (serve.cut_after) {
        return fail(fmt::format("the download of {} ended before the whole package arrived", url));
    }
    return {};
}

}
