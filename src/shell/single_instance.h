#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"
#include "shell/single_instance_message.h"

namespace kv::shell {

// "{}_si.sock" with the identifier's "." and "-" replaced by "_".
std::string single_instance_socket_name(std::string_view identifier);

// The user's private directory for the socket: XDG_RUNTIME_DIR when it is set to an absolute
// path, else /tmp/kestravine-{uid}. A socket under plain /tmp would be shared by every user
// of the machine.
std::string single_instance_directory(const char* xdg_runtime_dir, uid_t uid);

// Creates the directory with mode 0700 when it is missing. Fails when the path is a symlink or
// no directory, belongs to another user, or grants anything to group or others.
Status ensure_private_directory(const std::string& path, uid_t uid);

// single_instance_directory when ensure_private_directory accepts it; else, for a runtime
// directory that is not private, /tmp/kestravine-{uid} when that one is; else (another account
// may have taken that name) the folder "run" in the fallback directory (the data directory)
// when it can be had; else nothing, and the process runs without the single-instance socket.
std::optional<std::string> private_single_instance_directory(
    const char* xdg_runtime_dir, uid_t uid, const std::optional<std::string>& fallback_directory = std::nullopt);

// The folder of the fallback directory that private_single_instance_directory falls back to.
std::string fallback_single_instance_directory(const std::string& fallback_directory);

enum class LaunchRole {
    HandedOver,   // another instance runs and has the message: this process ends
    Listening,    // this is the running instance; later starts are passed to it
    NotListening, // this process runs, but later starts are not passed to it
};

// The running instance's side of the socket: a background listener that accepts one connection
// at a time from the same user, reads it to its end and hands the decoded message on.
class SingleInstance {
public:
    using Handler = std::function<void(SecondLaunch)>;

    // Connects to the socket at path; a running peer of the same user gets the message. When
    // no instance runs (no file, or the connection is refused), any file at the path is
    // replaced by a new socket of mode 0600 whose messages go to handler on the listener's
    // thread.
    static std::pair<LaunchRole, std::unique_ptr<SingleInstance>> start(
        const std::string& path, const SecondLaunch& own_launch, Handler handler);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // At the normal end of the process: the socket file goes away.
    void remove_socket();

private:
    SingleInstance(std::string path, int listener);

    std::string path_;
    int listener_; // owned by the serving thread; shutting it down ends that thread
};

}
