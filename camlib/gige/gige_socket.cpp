/*
 * Wraps the system's socket calls for the IPv4 UDP traffic of the GigE transport. A socket comes
 * from SockNewUdp or, already bound, from SockNewBound, and then sends either connected
 * (SockConnect, SockSend) or with a destination per call (SockSendTo). SockPoll waits for input,
 * and SockClose ends the socket and clears the caller's variable. No state is kept between calls,
 * so closing a descriptor and sharing it between threads is the caller's business.
 */
#include "camlib/gige/gige_socket.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "camlib/core/trace_log.h"

namespace calvex::gige
{

namespace
{

// The data padded to the wire minimum when shorter.
const uint8_t *padded(const uint8_t *data, size_t &count, uint8_t (&pad)[30])
{
    // The size is passed by reference: short data comes back as 30 bytes held in pad, so pad must
    // live until the send is done.
    if (count >= sizeof pad)
        return data;
    std::memset(pad, 0, sizeof pad);
    if (count)
        std::memcpy(pad, data, count);
    count = sizeof pad;
    return pad;
}

} // namespace

int SockNewUdp(bool broadcast)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fd;
    if (broadcast && SockSetOpt(fd, SO_BROADCAST, 1) < 0) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

int SockNewBound(const sockaddr_in &addr, bool broadcast)
{
    int fd = SockNewUdp(broadcast);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        // Logged before the close, which may overwrite errno.
        logError("%s: errno = %u", "socknew", unsigned(errno));
        SockClose(fd);
        return -1;
    }
    return fd;
}

int SockConnect(int sock, const sockaddr_in &addr)
{
    const int r = ::connect(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    if (r < 0)
        logError("%s: errno = %u", "sockconn", unsigned(errno));
    return r;
}

int SockSend(int sock, const uint8_t *data, size_t count)
{
    // padded changes count, so the caller's length is kept for the log. The result counts what
    // went out: 4 bytes of data give 30.
    const size_t asked = count;
    uint8_t pad[30];
    const uint8_t *p = padded(data, count, pad);
    const ssize_t r = ::send(sock, p, count, MSG_NOSIGNAL);
    if (r < 0)
        logError("%s: errno = %u, len = %u", "socksend", unsigned(errno), unsigned(asked));
    return int(r);
}

int SockSendTo(int sock, const uint8_t *data, size_t count, const sockaddr_in &to)
{
    const size_t asked = count;
    uint8_t pad[30];
    const uint8_t *p = padded(data, count, pad);
    const ssize_t r = ::sendto(sock, p, count, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (r < 0)
        logError("%s: errno = %u, len = %u", "socksendto", unsigned(errno), unsigned(asked));
    return int(r);
}

int SockSetOpt(int sock, int option, int value)
{
    const int r = ::setsockopt(sock, SOL_SOCKET, option, &value, sizeof value);
    if (r < 0)
        logError("%s: errno = %u", "socksetopt", unsigned(errno));
    return r;
}

sockaddr_in MakeSockAddr(const std::string &text, uint16_t port)
{
    sockaddr_in a{};
    if (::inet_pton(AF_INET, text.c_str(), &a.sin_addr) != 1)
        return sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    return a;
}

uint32_t IpToHost(const std::string &text)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return 0;
    return ntohl(a.s_addr);
}

std::string SockAddrText(const sockaddr_in &addr)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

void SockClose(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int SockPoll(const int *fds, size_t count, bool *ready, int timeoutMs)
{
    // The stream loop polls one socket thousands of times a second: no allocation for a few.
    pollfd few[4];
    std::vector<pollfd> many;
    pollfd *p = few;
    if (count > 4) {
        many.resize(count);
        p = many.data();
    }
    for (size_t i = 0; i < count; ++i) {
        p[i].fd = fds[i];
        p[i].events = POLLIN;
        p[i].revents = 0;
    }
    const int r = ::poll(p, nfds_t(count), timeoutMs);
    // poll skips a negative descriptor, which is reported as not ready. A pending error counts as
    // ready, so that the caller's next receive collects it.
    for (size_t i = 0; i < count; ++i)
        ready[i] = r > 0 && fds[i] >= 0 && (p[i].revents & (POLLIN | POLLERR));
    return r;
}

void SockDrain(int fd)
{
    // recv drops the tail of a datagram longer than the buffer, so 64 bytes are enough. The socket
    // must be non-blocking: the loop ends when recv finds the queue empty and fails.
    uint8_t buf[64];
    while (fd >= 0 && ::recv(fd, buf, sizeof buf, 0) >= 0) {
    }
}

} // namespace calvex::gige

namespace calvex
{

int sockloop()
{
    int fd = gige::SockNewUdp(false);
    if (fd < 0)
        return -1;
    // Port 0 lets the system pick a free port; getsockname then reads it back into a, which
    // connect needs as the socket's own address.
    sockaddr_in a = gige::MakeSockAddr("127.0.0.1", 0);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        gige::SockClose(fd);
        return -1;
    }
    return fd;
}

} // namespace calvex
