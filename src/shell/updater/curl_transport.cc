/*
 * Implements the updater's network transport with libcurl. open prepares an HTTPS-only handle for
 * both requests; get gathers a small answer in memory, and download streams a body into a sink.
 * Each request owns its handle through a Transfer, which frees it when the request returns. The
 * transport holds one library-wide initialisation for its own lifetime.
 */
#include "shell/updater/curl_transport.h"

#include <cstdlib>
#include <curl/curl.h>
#include <fmt/core.h>

namespace kv::shell::updater {

namespace {

// get refuses an answer above this many bytes, which is 1 MiB.
constexpr size_t check_answer_limit = 1024 * 1024;
constexpr long connect_timeout_seconds = 30;
constexpr long check_timeout_seconds = 60;
constexpr long stall_seconds = 60; // a download slower than 1 byte/s for this long ends
constexpr long redirect_limit = 5;

// One transfer's handle and the library's detailed text of its failure.
struct Transfer {
    CURL* easy = nullptr;
    // The library fills this when a call fails, because open hands the buffer's address to the
    // handle.
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer()
    {
        if (easy != nullptr)
            curl_easy_cleanup(easy);
    }

    std::string failure_text(const std::string& url, CURLcode code) const
    {
        // The buffer's text is used when present because it names the cause in detail; when it is
        // empty, the generic text for the code is used instead.
        return fmt::format("cannot reach {}: {}", url, error[0] != '\0' ? error : curl_easy_strerror(code));
    }
};

class CurlTransport : public Transport {
public:
    // The library counts its initialisations (thread-safe since 7.84): each transport holds one.
    explicit CurlTransport(std::string user_agent)
        : user_agent_(std::move(user_agent))
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    ~CurlTransport() override { curl_global_cleanup(); }
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    Result<Answer> get(const std::string& url) override
    {
        auto opened = open(url);
        if (!opened)
            return fail(std::move(opened.error()));
        Transfer& transfer = **opened;
        struct Collect {
            std::string body;
            bool too_large = false;
        } collect;
        curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT, check_timeout_seconds);
        curl_easy_setopt(transfer.easy, CURLOPT_WRITEDATA, &collect);
        // The unary plus turns the captureless lambda into a plain function pointer, which is the
        // form the variadic setopt call needs. The size argument is ignored because the library
        // always passes 1.
        curl_easy_setopt(
            transfer.easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t count, void* user) -> size_t {
                auto* collect = static_cast<Collect*>(user);
                // For example, with exactly 1 MiB already held, any further byte sets too_large
                // and stops the transfer.
                if (collect->body.size() + count > check_answer_limit) {
                    collect->too_large = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                collect->body.append(data, count);
                return count;
            });
        CURLcode code = curl_easy_perform(transfer.easy);
        // This is checked before the code because stopping from the write function also makes the
        // transfer fail with a generic write error.
        if (collect.too_large)
            return fail(fmt::format("the update server's answer from {} is larger than 1 MiB", url));
        if (code != CURLE_OK)
            return fail(transfer.failure_text(url, code));
        Answer answer;
        // Any HTTP status is returned, 404 included; judging it is left to the caller.
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.body = std::move(collect.body);
        return answer;
    }

    Status download(const std::string& url, DownloadSink& sink) override
    {
        auto opened = open(url);
        if (!opened)
            return fail(std::move(opened.error()));
        Transfer& transfer = **opened;
        struct Stream {
            CURL* easy;
            DownloadSink& sink;
            bool started = false;
            long status = 0;
            std::string failure;

            // The status and length are known once the first byte of the final body arrives
            // (redirect bodies are not delivered).
            Status start()
            {
                started = true;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                if (status < 200 || status > 299)
                    return fail(fmt::format("the update server answered with status {}", status));
                curl_off_t length = -1;
                curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                return sink.started(length >= 0 ? std::optional<uint64_t>(uint64_t(length)) : std::nullopt);
            }
        } stream{transfer.easy, sink, false, 0, {}};
        // Unlike get, download sets no total timeout, so a long download is ended only when it
        // stalls below 1 byte per second.
        curl_easy_setopt(transfer.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(transfer.easy, CURLOPT_LOW_SPEED_TIME, stall_seconds);
        curl_easy_setopt(transfer.easy, CURLOPT_WRITEDATA, &stream);
        curl_easy_setopt(
            transfer.easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t count, void* user) -> size_t {
                auto* stream = static_cast<Stream*>(user);
                // The first chunk triggers start, which checks the status and tells the sink the
                // length. Any failure is kept so it can be reported in place of the library's
                // write error.
                Status done = stream->started ? Status() : stream->start();
                if (done)
                    done = stream->sink.chunk({data, count});
                if (!done) {
                    stream->failure = std::move(done.error());
                    return CURL_WRITEFUNC_ERROR;
                }
                return count;
            });
        CURLcode code = curl_easy_perform(transfer.easy);
        // The failure from the sink or from start explains the stop better than the code it
        // caused, so it is reported first.
        if (!stream.failure.empty())
            return fail(std::move(stream.failure));
        // The library gives this code when the connection closes before the announced length has
        // arrived.
        if (code == CURLE_PARTIAL_FILE)
            return fail(fmt::format("the download of {} ended before the whole package arrived", url));
        if (code != CURLE_OK)
            return fail(transfer.failure_text(url, code));
        if (!stream.started) {
            // An empty body: nothing called the write function.
            TRY(stream.start());
        }
        return {};
    }

private:
    Result<std::unique_ptr<Transfer>> open(const std::string& url)
    {
        // The Transfer lives on the heap so that the error buffer given to the handle keeps its
        // address when the result is moved.
        auto transfer = std::make_unique<Transfer>();
        transfer->easy = curl_easy_init();
        if (transfer->easy == nullptr)
            return fail(std::string("the network library could not be initialised"));
        CURL* handle = transfer->easy;
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer->error);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        // Only HTTPS is allowed, for redirects as well, so a redirect cannot lead to plain HTTP or
        // to another scheme.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, redirect_limit);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
        // This stops the library from using signals for its timeouts, as it requires in
        // multi-threaded programs.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 requires the certificate to name the host being contacted.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent_.c_str());
        if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0')
            curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
        return transfer;
    }

    std::string user_agent_;
};

}

std::unique_ptr<Transport> make_curl_transport(std::string user_agent)
{
    return std::make_unique<CurlTransport>(std::move(user_agent));
}

}
