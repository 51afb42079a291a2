#pragma once
// UDP socket helpers of the GigE transport: IPv4, non-blocking, every failure logged with
// its tag. Sends shorter than 30 bytes go out zero-padded to 30 bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include <netinet/in.h>

namespace calvex::gige
{

// A non-blocking UDP socket; with broadcast, SO_BROADCAST is set. Negative on failure.
int SockNewUdp(bool broadcast);
// SockNewUdp, then bound to addr. -1 on failure ("socknew").
int SockNewBound(const sockaddr_in &addr, bool broadcast);
// Connects; the negative result on failure ("sockconn").
int SockConnect(int sock, const sockaddr_in &addr);
// Sends on a connected socket, padding to 30 bytes ("socksend" on failure).
int SockSend(int sock, const uint8_t *data, size_t count);
// sendto, padding to 30 bytes ("socksendto" on failure).
int SockSendTo(int sock, const uint8_t *data, size_t count, const sockaddr_in &to);
// Sets a SOL_SOCKET option ("socksetopt" on failure).
int SockSetOpt(int sock, int option, int value);
// IPv4 address of dotted text and a host-order port; an all-zero address (family 0) for
// invalid text.
sockaddr_in MakeSockAddr(const std::string &text, uint16_t port);
// The dotted address as a host-order u32 (0 for invalid text).
uint32_t IpToHost(const std::string &text);
// Dotted text of an IPv4 socket address.
std::string SockAddrText(const sockaddr_in &addr);
// Closes a socket held in fd (when open) and sets it to -1.
void SockClose(int &fd);
// Waits up to timeoutMs for any of fds to become readable (poll, so descriptors of any
// number work); sets ready[i]. Returns poll's result.
int SockPoll(const int *fds, size_t count, bool *ready, int timeoutMs);
// Reads and drops everything queued on fd.
void SockDrain(int fd);

} // namespace calvex::gige

namespace calvex
{
// A wake-up socket: non-blocking UDP, bound to 127.0.0.1 on a free port and connected to
// itself, so that one byte sent on it makes it readable. -1 when any step fails.
int sockloop();
} // namespace calvex
