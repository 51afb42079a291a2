// A stand-in camera library for the binding tests, built in several variants (never shipped):
//   FAKE_PREFIX="..."    the prefix DllPrefix reports and every prefixed export carries;
//   FAKE_NO_PREFIX       no DllPrefix export at all;
//   FAKE_NULL_PREFIX     DllPrefix returns null;
//   FAKE_ONLY_PREFIX     DllPrefix and nothing else.
// Every bound operation is exported as a distinct function; a variant may hide one through a
// linker version script. The functions are never called with real arguments.

#include "app/camera/wxlib_exports.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#define FAKE_OP(op)                                                                                \
    FAKE_EXPORT long long fake_##op() __asm__(FAKE_PREFIX "_" #op);                                \
    long long fake_##op()                                                                          \
    {                                                                                              \
        return __COUNTER__;                                                                        \
    }
#define FAKE_EXACT(name, stub)                                                                     \
    FAKE_EXPORT long long name()                                                                   \
    {                                                                                              \
        return __COUNTER__;                                                                        \
    }

#ifndef FAKE_ONLY_PREFIX
CALVEX_CAM_OPS(FAKE_OP, FAKE_EXACT)
#endif

#ifndef FAKE_NO_PREFIX
FAKE_EXPORT const char *DllPrefix()
{
#ifdef FAKE_NULL_PREFIX
    return nullptr;
#else
    return FAKE_PREFIX;
#endif
}
#endif
