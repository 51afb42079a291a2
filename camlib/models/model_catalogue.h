#pragma once
// The constant description of every built-in USB model class, and the registration that
// turns one description into its model-table entry (and its USB 2.0 twin).

#include <cstddef>
#include <cstdint>

#include "camlib/models/model_classes.h"
#include "camlib/models/model_entry.h"

namespace calvex
{

class ModelTable;

// Sensor family a model class is built on (CUsb for the accessories without a sensor).
enum class ModelFamily : uint8_t { Usb, CSonyCcd, CSonyCmos, CCmos, C7415 };

// What differs between model classes; every other stored value is common or follows from
// the flag word (see RegisterModelClass).
struct ModelClassDesc {
    const char *modelCode; // class code, distinct per class
    const char *name;      // display name of the entry
    const char *twinName;  // display name of the USB 2.0 twin; null without twin
    ModelFamily family;
    bool colour;           // false for mono cameras and accessories
    bool stillSameAsVideo; // the video resolutions double as still resolutions
    uint16_t pids[3];      // product ids of the entry
    uint16_t twinPids[3];  // product ids of the twin
    uint64_t flags;        // as passed to AddModel, for entry and twin alike
    const WexocamResEntry *resList;
    uint32_t resCount; // 1 for accessories (AddModel ignores it for them)
    float pixelSizeUm;
    uint8_t bayer;
    uint8_t maxSpeed;
    uint8_t defSpeed;
    uint16_t gainMax; // percent
    uint32_t expoMin; // microseconds
    uint32_t expoMax;
    uint32_t expoDef;
    uint32_t wbGain[3];        // colour cameras
    const double *colorMatrix; // 9 doubles, colour cameras; null otherwise
    uint8_t ioLines;           // I/O lines (cooled CCD cameras)
    uint8_t defRes;
    int32_t defTecTarget;  // 0.1 degC
    uint32_t frameBufSize; // preset estimate; 0 lets completion compute it
    ModelFactory factory;
};

#define CALVEX_DECLARE_MODEL_DESC(name) extern const ModelClassDesc kClass##name;
CALVEX_MODEL_CLASSES(CALVEX_DECLARE_MODEL_DESC)
#undef CALVEX_DECLARE_MODEL_DESC

// Every class description in slot order.
extern const ModelClassDesc *const kModelClasses[];
extern const size_t kModelClassCount;

// Registers one class into table: its entry and, for a USB 3 model, its USB 2.0 twin.
// Returns false when the table has no free slot left (what was registered stays).
bool RegisterModelClass(ModelTable &table, const ModelClassDesc &desc);
// Registers every class into table in slot order.
void RegisterModelsInto(ModelTable &table);

} // namespace calvex
