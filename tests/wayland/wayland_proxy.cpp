// wayland_proxy.cpp: the tests' proxy that hides globals of a compositor (see
// wayland_proxy.h).
//
// A message is a header of two native 32-bit words (the object, then the size in bytes in
// the upper half and the opcode in the lower half) and its arguments; file descriptors travel
// beside the bytes (SCM_RIGHTS), no later than the bytes of their message. The proxy sends the
// descriptors it received with the first bytes it sends after them, which keeps that order.
#include "wayland/wayland_proxy.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wayland_session {
namespace {

constexpr std::uint32_t DisplayObject = 1; // wl_display, always object 1
constexpr std::uint16_t GetRegistry = 1; // wl_display's request
constexpr std::uint16_t GlobalEvent = 0, GlobalRemoveEvent = 1; // wl_registry's events
// libwayland reads at most this many descriptors with one recvmsg: more in one sendmsg
// would be cut off.
constexpr size_t MaxFdsASend = 28;

// One direction of a connection.
struct Stream {
    int from = -1, to = -1;
    std::vector<unsigned char> in; // read, not yet a whole message
    std::vector<unsigned char> out; // to send
    std::deque<int> fds; // received, not sent yet
};

struct Connection {
    Stream up; // client to compositor
    Stream down; // compositor to client
    std::set<std::uint32_t> registries; // the client's wl_registry objects
    std::set<std::uint32_t> hiddenNames; // globals the client was not told of
    ~Connection()
    {
        for (int fd : up.fds)
            close(fd);
        for (int fd : down.fds)
            close(fd);
        close(up.from);
        close(up.to);
    }
};

std::uint32_t Word(const std::vector<unsigned char>& bytes, size_t at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

// Reads what has come; false when the peer closed or failed.
bool Receive(Stream& stream)
{
    unsigned char bytes[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 64)];
    iovec io { bytes, sizeof bytes };
    msghdr message {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(stream.from, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    if (got == 0)
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            stream.fds.push_back(fd);
        }
    }
    stream.in.insert(stream.in.end(), bytes, bytes + got);
    return (message.msg_flags & MSG_CTRUNC) == 0;
}

// Sends what it can of the stream's bytes, with the descriptors waiting; false on failure.
bool Send(Stream& stream)
{
    while (!stream.out.empty()) {
        iovec io { stream.out.data(), std::min<size_t>(stream.out.size(), 4096) };
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const size_t fdCount = std::min(stream.fds.size(), MaxFdsASend);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxFdsASend)];
        if (fdCount > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
            for (size_t i = 0; i < fdCount; ++i)
                std::memcpy(CMSG_DATA(c) + i * sizeof(int), &stream.fds[i], sizeof(int));
        }
        const ssize_t sent = sendmsg(stream.to, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EINTR;
        for (size_t i = 0; i < fdCount; ++i) {
            close(stream.fds.front());
            stream.fds.pop_front();
        }
        stream.out.erase(stream.out.begin(), stream.out.begin() + sent);
    }
    return true;
}

// Moves the whole messages read into the bytes to send, leaving out the hidden globals'
// events; false for bytes that are no messages.
bool Filter(
    Connection& connection, Stream& stream, bool fromClient, const std::vector<std::string>& hidden)
{
    size_t at = 0;
    while (stream.in.size() - at >= 8) {
        const std::uint32_t object = Word(stream.in, at);
        const std::uint32_t size = Word(stream.in, at + 4) >> 16;
        const std::uint32_t opcode = Word(stream.in, at + 4) & 0xFFFF;
        if (size < 8 || size % 4 != 0)
            return false;
        if (stream.in.size() - at < size)
            break;
        bool keep = true;
        if (fromClient && object == DisplayObject && opcode == GetRegistry && size >= 12) {
            connection.registries.insert(Word(stream.in, at + 8));
        } else if (!fromClient && connection.registries.count(object)) {
            if (opcode == GlobalEvent && size >= 16) {
                // name, interface (length with its zero byte, then the text), version
                const std::uint32_t name = Word(stream.in, at + 8);
                const std::uint32_t length = Word(stream.in, at + 12);
                if (length > 0 && length <= size - 16) {
                    const char* text = reinterpret_cast<const char*>(stream.in.data() + at + 16);
                    const std::string interface(text, strnlen(text, length));
                    if (std::find(hidden.begin(), hidden.end(), interface) != hidden.end()) {
                        connection.hiddenNames.insert(name);
                        keep = false;
                    }
                }
            } else if (opcode == GlobalRemoveEvent && size >= 12) {
                keep = connection.hiddenNames.erase(Word(stream.in, at + 8)) == 0;
            }
        }
        if (keep)
            stream.out.insert(
                stream.out.end(), stream.in.begin() + at, stream.in.begin() + at + size);
        at += size;
    }
    stream.in.erase(stream.in.begin(), stream.in.begin() + at);
    return true;
}

int Listen(const std::string& path)
{
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(fd, 16) != 0)
        return -1;
    return fd;
}

int ConnectTo(const std::string& path)
{
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

// Reads and passes on what came on one side; false once the connection is to end.
bool Pass(
    Connection& connection, Stream& stream, bool fromClient, const std::vector<std::string>& hidden)
{
    return Receive(stream) && Filter(connection, stream, fromClient, hidden) && Send(stream);
}

} // namespace

void RunHidingProxy(const std::string& listenPath, const std::string& upstreamPath,
    const std::vector<std::string>& hiddenInterfaces)
{
    const int listener = Listen(listenPath);
    if (listener < 0)
        _exit(1);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    std::vector<std::unique_ptr<Connection>> connections;
    for (;;) {
        std::vector<pollfd> fds { { 0, POLLIN, 0 }, { listener, POLLIN, 0 } };
        for (const auto& c : connections) {
            fds.push_back({ c->up.from, short(POLLIN | (c->down.out.empty() ? 0 : POLLOUT)), 0 });
            fds.push_back({ c->up.to, short(POLLIN | (c->up.out.empty() ? 0 : POLLOUT)), 0 });
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            _exit(1);
        }
        if (fds[0].revents) {
            char byte;
            if (read(0, &byte, 1) <= 0)
                _exit(0); // the test let go of it
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const short client = fds[2 + 2 * i].revents, server = fds[3 + 2 * i].revents;
            bool alive = true;
            if (client & (POLLIN | POLLHUP | POLLERR))
                alive = Pass(c, c.up, true, hiddenInterfaces);
            if (alive && (server & (POLLIN | POLLHUP | POLLERR)))
                alive = Pass(c, c.down, false, hiddenInterfaces);
            if (alive && (client & POLLOUT))
                alive = Send(c.down);
            if (alive && (server & POLLOUT))
                alive = Send(c.up);
            if (!alive)
                connections[i].reset();
        }
        std::erase(connections, nullptr);
        if (fds[1].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            const int server = client >= 0 ? ConnectTo(upstreamPath) : -1;
            if (client >= 0 && server < 0) {
                close(client);
            } else if (client >= 0) {
                auto c = std::make_unique<Connection>();
                c->up.from = c->down.to = client;
                c->up.to = c->down.from = server;
                connections.push_back(std::move(c));
            }
        }
    }
}

} // namespace wayland_session
