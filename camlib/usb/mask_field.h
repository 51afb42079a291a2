#pragma once
// The session-word mix of register and hardware-event requests. Each open draws a fresh
// session word and hands it to the device; afterwards the address and value fields of those
// requests travel mixed with it, so a stray request from an earlier session (or another
// program that never learnt the word) does not hit a meaningful register.
//
// The mix is part of the device protocol: the firmware undoes it with UnmaskField.

#include <cstdint>

namespace calvex
{

namespace detail
{
constexpr uint16_t sessionKey(uint16_t session)
{
    return static_cast<uint16_t>(session * 0x9E37u + 0x5A3Cu);
}
constexpr uint16_t rotl16(uint16_t v, unsigned n)
{
    return static_cast<uint16_t>((v << n) | (v >> (16 - n)));
}
constexpr uint16_t rotr16(uint16_t v, unsigned n)
{
    return static_cast<uint16_t>((v >> n) | (v << (16 - n)));
}
} // namespace detail

// MaskField(0, session) is the session word's own mixed form.
constexpr uint16_t MaskField(uint16_t field, uint16_t session)
{
    const uint16_t key = detail::sessionKey(session);
    return static_cast<uint16_t>(detail::rotl16(static_cast<uint16_t>(field ^ key), 3) + key);
}

constexpr uint16_t UnmaskField(uint16_t masked, uint16_t session)
{
    const uint16_t key = detail::sessionKey(session);
    return static_cast<uint16_t>(detail::rotr16(static_cast<uint16_t>(masked - key), 3) ^ key);
}

} // namespace calvex
