#pragma once
// Camera ids and the open path from an id to a camera object.
//
// Ids: USB "wx-<bus>-<address>-<vendor hex4>-<product hex4>", GigE "~<key>", GenTL
// "^<module>^<device id>". Any id may start with one mark character and may carry
// configuration parameters after its first ';'. '$' and '@' choose default parameters
// ("wb=rgb;ae=false" and "wb=rgb;ae=true"); an id without mark and without parameters gets
// "wb=temptint;ae=true".

#include <cstdint>
#include <string>

class BaseImpl;

namespace calvex
{

struct UsbEnv;

// The id with a leading mark ('!', '@', '$', '%', '&', '*') and everything from the first
// ';' on removed; null and "" give "".
std::string NormalizeCameraId(const char *id);

// An id taken apart for opening: the camera id without mark and parameters, and the
// configuration text Implcfg receives.
struct OpenRequest {
    std::string camId;
    std::string params;
};
OpenRequest SplitOpenId(const char *id);

struct UsbCameraId {
    uint16_t bus;
    uint16_t address;
    uint16_t vendorId;
    uint16_t productId;
};
// Parses "wx-%hu-%hu-%04hx-%04hx"; false unless all four numbers are there.
bool ParseUsbCameraId(const char *id, UsbCameraId *out);

} // namespace calvex

// The only place camera objects are made from ids. Null when the id names no camera the
// library can build; otherwise the factory's object, whether or not its device opened.
BaseImpl *OpenInternal(const char *id);
// Opens the first enumerated camera; mark (0 for none) is put in front of its id.
BaseImpl *OpenHelper(char mark, const calvex::UsbEnv &env);
// The body of the open exports: null or "" opens the first camera, "$" and "@" the first
// camera with that mark, anything else goes to OpenInternal.
BaseImpl *OpenEntry(const char *id, const calvex::UsbEnv &env);
// Opens record index of an enumeration; null when index is not below the count.
BaseImpl *OpenByIndex(unsigned index, const calvex::UsbEnv &env);
