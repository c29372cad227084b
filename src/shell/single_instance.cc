/*
 * Keeps one running instance per user through a Unix socket in a private directory. A start first
 * connects and sends its own launch; if nobody is listening, it binds the socket itself and a
 * detached thread accepts later starts. Each accepted peer must be the same user by its socket
 * credentials. Its bytes are read to end of stream under a size cap, decoded, and handed to the
 * handler on that thread. The returned SingleInstance keeps the path and listener number, so the
 * socket file can be removed at exit and the listener shut down, which ends the serving thread.
 */
#include "shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fmt/core.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "base/file_descriptor.h"
#include "base/os_error.h"
#include "base/write_all.h"

namespace kv::shell {

namespace {

// A second start sends a few paths and arguments; anything far larger is not one.
constexpr size_t message_limit = 1 << 20;

bool fill_address(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating zero the memset supplies; a path that would fill
    // it is refused and the start goes on without a socket.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool peer_is_same_user(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // Credentials that cannot be read count as another user.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

std::optional<std::string> read_to_end(base::FileDescriptor& connection)
{
    std::string bytes;
    char buffer[8192];
    while (true) {
        auto got = connection.read_some(buffer, sizeof buffer);
        // A read error drops the whole message; a read of 0 is end of stream and ends it.
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return bytes;
        bytes.append(buffer, *got);
        // The cap is checked after appending, so up to one buffer past message_limit is read
        // before the message is dropped.
        if (bytes.size() > message_limit)
            return std::nullopt;
    }
}

void serve(base::FileDescriptor listener, const SingleInstance::Handler& handler)
{
    while (true) {
        base::FileDescriptor connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) {
            // Interrupted or aborted accepts are retried; any other error, as after the
            // destructor's shutdown, ends the loop and the thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        std::optional<std::string> bytes;
        if (peer_is_same_user(connection.get()))
            bytes = read_to_end(connection);
        // Closed before decoding, so the connection is not held open while the handler runs.
        connection.close();
        // Another user's connection, a failed or oversize read, and bytes that do not decode are
        // all dropped without calling the handler.
        if (!bytes)
            continue;
        if (auto launch = decode_second_launch(*bytes))
            handler(std::move(*launch));
    }
}

enum class Handover {
    Delivered,
    NobodyThere,
    Failed
};

Handover hand_over(const sockaddr_un& address, const SecondLaunch& own_launch)
{
    base::FileDescriptor socket_file(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int fd = socket_file.get();
    if (fd < 0)
        return Handover::Failed;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == ENOENT || errno == ECONNREFUSED ? Handover::NobodyThere : Handover::Failed;
    // The listener must also be the same user before anything is written; otherwise this start
    // runs alone.
    bool delivered = peer_is_same_user(fd) && base::write_all(fd, encode_second_launch(own_launch));
    return delivered ? Handover::Delivered : Handover::Failed;
}

}

std::string single_instance_socket_name(std::string_view identifier)
{
    std::string name(identifier);
    // e.g. "org.kv-demo" becomes "org_kv_demo_si.sock".
    for (char& c : name)
        if (c == '.' || c == '-')
            c = '_';
    return name + "_si.sock";
}

std::string single_instance_directory(const char* xdg_runtime_dir, uid_t uid)
{
    // Only an absolute XDG_RUNTIME_DIR is used; e.g. uid 1000 without one gives
    // "/tmp/kestravine-1000".
    if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/')
        return xdg_runtime_dir;
    return fmt::format("/tmp/kestravine-{}", uid);
}

Status ensure_private_directory(const std::string& path, uid_t uid)
{
    // An existing path passes here and is judged by the checks that follow.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("cannot create {}: {}", path, base::os_error_text(errno)));
    struct stat info {};
    // lstat, not stat, so a symbolic link in place of the directory fails the directory check
    // instead of being followed.
    if (lstat(path.c_str(), &info) != 0)
        return fail(fmt::format("cannot inspect {}: {}", path, base::os_error_text(errno)));
    if (!S_ISDIR(info.st_mode))
        return fail(fmt::format("{} is not a directory", path));
    if (info.st_uid != uid)
        return fail(fmt::format("{} belongs to another user", path));
    // Any group or other permission bit, e.g. mode 0750, rejects the directory.
    if ((info.st_mode & 077) != 0)
        return fail(fmt::format("{} is open to other users", path));
    return {};
}

std::string fallback_single_instance_directory(const std::string& fallback_directory)
{
    return fallback_directory + "/run";
}

std::optional<std::string> private_single_instance_directory(
    const char* xdg_runtime_dir, uid_t uid, const std::optional<std::string>& fallback_directory)
{
    std::string preferred = single_instance_directory(xdg_runtime_dir, uid);
    // Tried in order: the runtime directory, the per-user /tmp one, then "run" under the data
    // directory.
    if (ensure_private_directory(preferred, uid))
        return preferred;
    std::string temporary = single_instance_directory(nullptr, uid);
    // Without a usable XDG_RUNTIME_DIR the preferred directory already is the /tmp one, so it is
    // not tried twice.
    if (temporary != preferred && ensure_private_directory(temporary, uid))
        return temporary;
    if (!fallback_directory)
        return std::nullopt;
    // The data directory is the user's own; its folder is made private like the others.
    (void)::mkdir(fallback_directory->c_str(), 0700);
    // The data directory's mkdir result is ignored; ensure_private_directory reports any failure
    // of the folder inside it.
    std::string fallback = fallback_single_instance_directory(*fallback_directory);
    if (ensure_private_directory(fallback, uid))
        return fallback;
    return std::nullopt;
}

std::pair<LaunchRole, std::unique_ptr<SingleInstance>> SingleInstance::start(
    const std::string& path, const SecondLaunch& own_launch, Handler handler)
{
    sockaddr_un address;
    if (!fill_address(path, address))
        return {LaunchRole::NotListening, nullptr};
    // A live same-user instance takes this start's launch and this process should end; a failed
    // handover leaves this start running without a socket.
    switch (hand_over(address, own_launch)) {
    case Handover::Delivered:
        return {LaunchRole::HandedOver, nullptr};
    case Handover::Failed:
        return {LaunchRole::NotListening, nullptr};
    case Handover::NobodyThere:
        break;
    }
    // Reached only when nobody answered, so a file left at the path is stale; removing it keeps
    // bind from failing with EADDRINUSE.
    unlink(path.c_str());
    base::FileDescriptor listener_file(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int listener = listener_file.get();
    if (listener < 0)
        return {LaunchRole::NotListening, nullptr};
    // chmod after bind narrows the socket file to its owner; if any step fails, this start runs
    // without a socket.
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || chmod(path.c_str(), 0600) != 0 || listen(listener, 16) != 0)
        return {LaunchRole::NotListening, nullptr};
    // The serving thread owns the listener; the object only shuts it down, which ends the thread.
    std::thread([listener_file = std::move(listener_file), handler = std::move(handler)]() mutable {
        serve(std::move(listener_file), handler);
    }).detach();
    return {LaunchRole::Listening, std::unique_ptr<SingleInstance>(new SingleInstance(path, listener))};
}

SingleInstance::SingleInstance(std::string path, int listener)
    : path_(std::move(path))
    , listener_(listener)
{
}

SingleInstance::~SingleInstance()
{
    // shutdown, not close: the descriptor stays owned by the serving thread, whose blocked accept
    // then fails so serve returns.
    shutdown(listener_, SHUT_RDWR);
}

void SingleInstance::remove_socket()
{
    // Removes only the file; the listener itself is shut down by the destructor.
    unlink(path_.c_str());
}

}
