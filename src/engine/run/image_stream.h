#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "engine/compose/versioned_image.h"
#include "engine/run/event_sink.h"
#include "engine/ssh/session.h"

namespace kv::engine {

// Streaming figures: the buffer between docker save and the channel, how often progress is
// logged, and how long one blocking write may stall.
inline constexpr size_t image_stream_buffer_size = 64 * 1024;
inline constexpr uint64_t image_progress_interval = 16 * 1024 * 1024;
inline constexpr std::chrono::seconds image_stream_stall_limit{60};
// What docker save's output pipe may hold: 1 MiB, the most an ordinary process may ask for.
inline constexpr size_t image_pipe_capacity = 1024 * 1024;

// Sends one locally built image to the server and gives it its versioned tag there: starts
// the local `docker save IMAGE` and, while it writes the image aside, "docker load" on a new
// channel; pipes the one into the other (optionally gzip level 6, deflated on several threads)
// through one 64 KiB buffer, with no more bytes in flight than the path needs (InFlightLimit),
// logging "  ↑ {} MB sent" every 16 MiB. While docker load finishes, a second channel starts
// "docker tag ID TAG", which waits for the id: once the load has succeeded it gets the id of the
// image the stream carried (its manifest names it), so that the tag lands on what this run sent
// even when another run loads the same name. While the image streams, a blocking write that
// makes no progress for 60 s fails the stream; a docker load that has ended fails it at once.
// docker save is killed when the stream fails and always waited for. Looks at the cancel flag
// before the image and before every read. The error is the message for the step
// "transfer-images".
Status transfer_image(EventSink& events, SshSession& session, const std::atomic<bool>& cancel_requested,
    const VersionedImage& image, bool compress);

}
