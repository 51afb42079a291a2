/*
 * Checks that the descriptor from calvex::sockloop() is a loopback socket whose peer address is
 * its own, so a byte sent on it comes back and makes poll report it readable.
 */
#include "camlib/gige/gige_socket.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

TEST(Sockloop, LoopbackSocketConnectedToItself)
{
    int fd = calvex::sockloop();
    ASSERT_GE(fd, 0);
    sockaddr_in local{}, peer{};
    socklen_t len = sizeof local;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len), 0);
    len = sizeof peer;
    ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len), 0);
    EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_NE(local.sin_port, 0);
    EXPECT_EQ(peer.sin_addr.s_addr, local.sin_addr.s_addr);
    EXPECT_EQ(peer.sin_port, local.sin_port);

    const char byte = 'w';
    ASSERT_EQ(send(fd, &byte, 1, 0), 1);
    // If the byte does not arrive, this assertion ends the test, so recv is reached with data
    // waiting.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1); // bound only; loopback delivery is immediate
    char got = 0;
    EXPECT_EQ(recv(fd, &got, 1, 0), 1);
    EXPECT_EQ(got, byte);
    close(fd);
}

} // namespace
