/*
 * Fixes the binary interface between the library and a GenTL producer: handle and result types,
 * the constants passed across, and one function pointer type per entry point. The acquisition
 * engine calls through such pointers in a set order: find the stream ID, open the stream, register
 * the event, announce and queue buffers, then start. Nothing here is executable, so a wrong type
 * or value shows only when a producer is called.
 */
#pragma once
// The C entry points of a GenTL producer library and the few constants the library passes
// to them. The library resolves these 29 functions by name from every producer it loads
// (dlsym) and calls nothing else; the test producer implements the same signatures.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t GC_ERROR;
// One byte wide, because producers write the changed flags through a pointer to it.
typedef uint8_t bool8_t;
// All handles are plain void pointers, so the compiler does not notice one kind passed for
// another. It also lets the engine pass its DS_HANDLE as the EVENTSRC_HANDLE of GCRegisterEvent
// without a cast.
typedef void *TL_HANDLE;
typedef void *IF_HANDLE;
typedef void *DEV_HANDLE;
typedef void *DS_HANDLE;
typedef void *PORT_HANDLE;
typedef void *BUFFER_HANDLE;
typedef void *EVENT_HANDLE;
typedef void *EVENTSRC_HANDLE;

// Success is zero and the errors are negative, which is why the engine's start steps test for r <
// 0.
#define GC_ERR_SUCCESS 0
#define GC_ERR_ERROR (-1001)
#define GC_ERR_NOT_INITIALIZED (-1002)
#define GC_ERR_NOT_IMPLEMENTED (-1003)
#define GC_ERR_RESOURCE_IN_USE (-1004)
#define GC_ERR_ACCESS_DENIED (-1005)
#define GC_ERR_INVALID_HANDLE (-1006)
#define GC_ERR_INVALID_ID (-1007)
#define GC_ERR_NO_DATA (-1008)
#define GC_ERR_INVALID_PARAMETER (-1009)
#define GC_ERR_IO (-1010)
// An ordinary outcome for the engine's event wait, which simply waits again; the other errors end
// its loop.
#define GC_ERR_TIMEOUT (-1011)
#define GC_ERR_ABORT (-1012)
#define GC_ERR_INVALID_BUFFER (-1013)
#define GC_ERR_NOT_AVAILABLE (-1014)
#define GC_ERR_INVALID_ADDRESS (-1015)
#define GC_ERR_BUFFER_TOO_SMALL (-1016)
#define GC_ERR_INVALID_INDEX (-1017)
#define GC_ERR_PARSING_CHUNK_DATA (-1018)
#define GC_ERR_INVALID_VALUE (-1019)
#define GC_ERR_RESOURCE_EXHAUSTED (-1020)
#define GC_ERR_OUT_OF_MEMORY (-1021)
#define GC_ERR_BUSY (-1022)

// Every bit of the 64-bit count is set; as the count for DSStartAcquisition it means no frame
// limit.
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFull

#define DEVICE_ACCESS_READONLY 2
#define DEVICE_ACCESS_EXCLUSIVE 4

// The same ID must be given when registering and unregistering the event.
#define EVENT_NEW_BUFFER 1
#define ACQ_START_FLAGS_DEFAULT 0
#define ACQ_STOP_FLAGS_KILL 1

#define INFO_DATATYPE_STRING 1
// Info commands are numbered separately for each query: URL_INFO values belong to GCGetPortURLInfo
// and DEVICE_INFO values to IFGetDeviceInfo.
#define URL_INFO_URL 0
#define DEVICE_INFO_DISPLAYNAME 4
#define DEVICE_INFO_USER_DEFINED_NAME 6

// An address from dlsym carries no type, so these signatures must match the producer's exactly; a
// difference in argument width or order would go undiagnosed.
typedef GC_ERROR (*PGCInitLib)(void);
typedef GC_ERROR (*PGCCloseLib)(void);
typedef GC_ERROR (*PGCReadPort)(PORT_HANDLE port, uint64_t address, void *buffer, size_t *size);
typedef GC_ERROR (*PGCWritePort)(PORT_HANDLE port, uint64_t address, const void *buffer,
                                 size_t *size);
typedef GC_ERROR (*PGCRegisterEvent)(EVENTSRC_HANDLE source, int32_t eventId, EVENT_HANDLE *event);
typedef GC_ERROR (*PGCUnregisterEvent)(EVENTSRC_HANDLE source, int32_t eventId);
// size holds the buffer's capacity on entry, so it has to be set again before each call.
typedef GC_ERROR (*PEventGetData)(EVENT_HANDLE event, void *buffer, size_t *size,
                                  uint64_t timeoutMs);
typedef GC_ERROR (*PTLOpen)(TL_HANDLE *system);
typedef GC_ERROR (*PTLClose)(TL_HANDLE system);
typedef GC_ERROR (*PTLGetNumInterfaces)(TL_HANDLE system, uint32_t *count);
typedef GC_ERROR (*PTLGetInterfaceID)(TL_HANDLE system, uint32_t index, char *id, size_t *size);
typedef GC_ERROR (*PTLOpenInterface)(TL_HANDLE system, const char *id, IF_HANDLE *itf);
typedef GC_ERROR (*PTLUpdateInterfaceList)(TL_HANDLE system, bool8_t *changed, uint64_t timeoutMs);
typedef GC_ERROR (*PIFClose)(IF_HANDLE itf);
typedef GC_ERROR (*PIFGetNumDevices)(IF_HANDLE itf, uint32_t *count);
typedef GC_ERROR (*PIFGetDeviceID)(IF_HANDLE itf, uint32_t index, char *id, size_t *size);
typedef GC_ERROR (*PIFUpdateDeviceList)(IF_HANDLE itf, bool8_t *changed, uint64_t timeoutMs);
typedef GC_ERROR (*PIFGetDeviceInfo)(IF_HANDLE itf, const char *deviceId, int32_t infoCmd,
                                     int32_t *type, void *buffer, size_t *size);
typedef GC_ERROR (*PIFOpenDevice)(IF_HANDLE itf, const char *deviceId, int32_t accessFlags,
                                  DEV_HANDLE *device);
typedef GC_ERROR (*PDevGetPort)(DEV_HANDLE device, PORT_HANDLE *port);
typedef GC_ERROR (*PDevGetDataStreamID)(DEV_HANDLE device, uint32_t index, char *id, size_t *size);
typedef GC_ERROR (*PDevOpenDataStream)(DEV_HANDLE device, const char *id, DS_HANDLE *stream);
typedef GC_ERROR (*PDevClose)(DEV_HANDLE device);
// priv is returned untouched with the new-buffer event, which is how the engine gets from an event
// to its FrontBuffer.
typedef GC_ERROR (*PDSAnnounceBuffer)(DS_HANDLE stream, void *data, size_t size, void *priv,
                                      BUFFER_HANDLE *buffer);
typedef GC_ERROR (*PDSStartAcquisition)(DS_HANDLE stream, int32_t flags, uint64_t count);
typedef GC_ERROR (*PDSStopAcquisition)(DS_HANDLE stream, int32_t flags);
typedef GC_ERROR (*PDSClose)(DS_HANDLE stream);
typedef GC_ERROR (*PDSQueueBuffer)(DS_HANDLE stream, BUFFER_HANDLE buffer);
typedef GC_ERROR (*PGCGetPortURLInfo)(PORT_HANDLE port, uint32_t urlIndex, int32_t infoCmd,
                                      int32_t *type, void *buffer, size_t *size);

#ifdef __cplusplus
}
#endif
