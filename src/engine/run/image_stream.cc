#include "engine/run/image_stream.h"

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/trim.h"
#include "base/utf8.h"
#include "engine/local/byte_source.h"
#include "engine/local/gzip_stream.h"
#include "engine/local/image_id_tap.h"
#include "engine/local/login_path.h"
#include "engine/local/process.h"
#include "engine/run/events.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {

namespace {

constexpr std::string_view cancelled_text = "배포가 취소되었습니다.";

struct StreamFailure {
    enum class Kind {
        Cancelled,
        Read,
        Write
    } kind;
    ChannelErrorKind write_kind = ChannelErrorKind::Other;
    std::string message;
};

// Copies the source into the channel until the source ends.
std::optional<StreamFailure> pump(EventSink& events, ByteSource& source, SshChannel& channel,
    InFlightLimit::Clock::duration round_trip, const std::atomic<bool>& cancel_requested)
{
    std::vector<char> buffer(image_stream_buffer_size, 0);
    InFlightLimit limit(channel_write_window(channel), round_trip);
    uint64_t sent = 0;
    uint64_t last_report = 0;
    for (;;) {
        if (cancel_requested.load())
            return StreamFailure{StreamFailure::Kind::Cancelled, ChannelErrorKind::Other, {}};
        auto got = source.read(buffer);
        if (!got)
            return StreamFailure{StreamFailure::Kind::Read, ChannelErrorKind::Other, got.error()};
        if (*got == 0)
            return std::nullopt;
        auto written = channel_write_limited(channel, std::string_view(buffer.data(), *got), limit);
        if (!written)
            return StreamFailure{StreamFailure::Kind::Write, written.error().kind, written.error().message};
        sent += *got;
        if (sent - last_report >= image_progress_interval) {
            emit_deploy_log(events, fmt::format("  ↑ {} MB sent\n", sent / (1024 * 1024)));
            last_report = sent;
        }
    }
}

// The message of a failed stream, first match winning.
std::string stream_message(const StreamFailure& failure, SshChannel& channel, const std::atomic<bool>& cancel_requested)
{
    if (cancel_requested.load())
        return std::string(cancelled_text);
    if (channel_at_eof(channel)) {
        RemoteOutput output = collect_output(channel);
        return fmt::format("원격 docker load 가 전송 중 종료됐습니다 (code {}): {}", output.exit_code,
            combined_output(output));
    }
    if (failure.kind == StreamFailure::Kind::Write && failure.write_kind == ChannelErrorKind::TimedOut) {
        return fmt::format("{}초 동안 전송이 진행되지 않았습니다 — 네트워크 또는 서버가 응답하지 않습니다.",
            image_stream_stall_limit.count());
    }
    return fmt::format("이미지 스트리밍 실패: {}", failure.message);
}

std::string read_error_text(std::optional<base::FileDescriptor>& pipe)
{
    if (!pipe)
        return {};
    auto bytes = pipe->read_to_end();
    if (!bytes || !base::is_valid_utf8(*bytes))
        return {};
    return base::trim(*bytes);
}

Result<ChildProcess> start_save(const VersionedImage& image)
{
    ProcessSpec spec;
    spec.program = "docker";
    spec.arguments = {"save", image.image};
    spec.environment_overrides = {{"PATH", cached_login_path()}};
    spec.stdout_mode = Stdio::Pipe;
    spec.stderr_mode = Stdio::Pipe;
    auto save = ChildProcess::spawn(spec);
    if (!save)
        return fail(fmt::format("docker save 실행 실패: {}", save.error()));
    return save;
}

// docker load on a new channel, and the time the server took to open the channel: a round
// trip of the path, which the stream's in-flight limit starts from.
struct LoadChannel {
    SshChannel channel;
    InFlightLimit::Clock::duration open_time;
};

Result<LoadChannel> start_load(SshSession& session)
{
    const auto opening = InFlightLimit::Clock::now();
    auto channel = open_session_channel(session);
    if (!channel)
        return fail(fmt::format("채널 생성 실패: {}", channel.error()));
    const auto open_time = InFlightLimit::Clock::now() - opening;
    if (auto started = channel_exec(*channel, "docker load"); !started)
        return fail(fmt::format("원격 docker load 실행 실패: {}", started.error()));
    return LoadChannel{std::move(*channel), open_time};
}

// The versioned tag's command, started while docker load still takes the image in: it waits
// for the image's id on its input, so that after the load only one round trip is left, where
// a new command costs three (seconds on a long link). The id, not the name: another run's load
// may have moved the name since.
Result<SshChannel> start_tagging(SshSession& session, const VersionedImage& image)
{
    return start_remote(session, fmt::format("IFS= read -r id && docker tag \"$id\" {}", shell_quote(image.tag)));
}

// Gives the id to the waiting tag command, or, with none (the load failed), ends it untagged.
Status finish_tagging(SshChannel& channel, std::optional<std::string_view> image_id)
{
    if (image_id) {
        if (auto written = channel_write_all(channel, fmt::format("{}\n", *image_id)); !written)
            return fail(fmt::format("이미지 버전 태깅 실패: {}", written.error().message));
    }
    (void)channel_send_eof(channel);
    RemoteOutput tagged = collect_output(channel);
    if (auto reason = connection_lost(channel.session()))
        return fail(fmt::format("서버와의 연결이 끊어졌습니다: {}", *reason));
    if (image_id && tagged.exit_code != 0)
        return fail(fmt::format("이미지 버전 태깅 실패: {}", base::trim(tagged.stderr_text)));
    return {};
}

// Streams the image into docker load and tags what went through the channel.
Status stream_image(EventSink& events, SshSession& session, const std::atomic<bool>& cancel_requested,
    const VersionedImage& image, bool compress)
{
    // docker save writes the image aside before its first byte: the channel opens meanwhile.
    auto save = TRY(start_save(image));
    auto save_output = save.take_stdout();
    auto save_errors = save.take_stderr();
    auto load = start_load(session);
    if (!load || !save_output) {
        (void)save.kill();
        (void)save.wait();
        return fail(load ? std::string("docker save 출력 스트림 없음") : load.error());
    }
    SshChannel& channel = load->channel;
    // docker save goes on producing while the stream waits on the channel.
    (void)save_output->grow_pipe(image_pipe_capacity);

    auto tap = std::make_unique<ImageIdTap>(std::make_unique<PipeSource>(std::move(*save_output)));
    const ImageIdTap& sent_image = *tap;
    std::unique_ptr<ByteSource> source = std::move(tap);
    if (compress)
        source = std::make_unique<GzipStream>(std::move(source), 6);

    session_set_timeout(session, std::chrono::milliseconds(image_stream_stall_limit).count());
    std::optional<StreamFailure> failure = pump(events, *source, channel, load->open_time, cancel_requested);
    std::optional<std::string> image_id = sent_image.image_id();
    source.reset();

    std::optional<std::string> failure_message;
    if (failure) {
        (void)save.kill();
        failure_message = stream_message(*failure, channel, cancel_requested);
    } else {
        (void)channel_send_eof(channel);
    }
    session_set_timeout(session, 0);
    auto status = save.wait();

    if (!status)
        return fail(fmt::format("docker save 대기 실패: {}", status.error()));
    if (failure_message)
        return fail(*failure_message);
    if (!status->success())
        return fail(fmt::format("docker save 실패: {}", read_error_text(save_errors)));
    Result<SshChannel> tagging = image_id
        ? start_tagging(session, image)
        : fail("이미지 버전 태깅 실패: docker save 출력에 이미지 ID가 없습니다");
    RemoteOutput loaded = collect_output(channel);
    if (loaded.exit_code != 0) {
        if (tagging)
            (void)finish_tagging(*tagging, std::nullopt);
        return fail(fmt::format("원격 docker load 실패 (code {}): {}", loaded.exit_code, combined_output(loaded)));
    }
    if (!tagging)
        return fail(tagging.error());
    return finish_tagging(*tagging, *image_id);
}

}

Status transfer_image(EventSink& events, SshSession& session, const std::atomic<bool>& cancel_requested,
    const VersionedImage& image, bool compress)
{
    if (cancel_requested.load())
        return fail(std::string(cancelled_text));
    emit_deploy_log(events, fmt::format("Transferring image: {} ({})...\n", image.image, image.service));
    TRY(stream_image(events, session, cancel_requested, image, compress));
    emit_deploy_log(events, fmt::format("✓ Image transferred + tagged: {}\n", image.tag));
    return {};
}

}
