// A stand-in network library for the binding and start-up tests (never shipped): exports
// DllPrefix returning FAKE_NAM_PREFIX when that is defined, and one operation, Calvexnam_Init,
// otherwise.

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FAKE_NAM_PREFIX
FAKE_EXPORT const char *DllPrefix()
{
    return FAKE_NAM_PREFIX;
}
#else
FAKE_EXPORT int Calvexnam_Init(void *, void *)
{
    return 0;
}
#endif
