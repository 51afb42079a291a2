#pragma once
// Enumerations and plain records shared by the main window, the views, the panels and the camera
// objects. Defined once here; the enumerations are unscoped with an int base because their
// values travel through Qt signals and settings as plain numbers.

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include "app/settings_access.h"

// What a view shows; the value of WxView::type().
enum eViewType : int { eVideoView = 0, eImageView = 1, eProView = 2 };

// The three region overlays of the live view.
enum eAuxRectType : int { eAuxWB = 1, eAuxBB = 2, eAuxAE = 3 };

// A position relative to a rectangle: none, inside, then the corners and edges row by row.
enum ePOS : int {
    ePosNone = -1,
    ePosInside = 0,
    ePosTopLeft = 1,
    ePosTop = 2,
    ePosTopRight = 3,
    ePosLeft = 4,
    ePosRight = 5,
    ePosBottomLeft = 6,
    ePosBottom = 7,
    ePosBottomRight = 8,
};

// Trigger actions of the trigger capture panel: stop, one frame, a sequence, continuous.
enum eTriggerType : int { eTriggerStop = 0, eTriggerOne = 1, eTriggerSeq = 2, eTriggerCont = 3 };

// Live processing modes of the stitch/EDF tool bar.
enum eAdvMode : int { eAdvStitch = 0, eAdvEdf = 1 };

// Errors reported to the main window (codes above 6 are never raised and show nothing).
enum eErrors : int {
    eErrPreview = 0,
    eErrPull = 1,
    eErrRemoved = 2,
    eErrDevice = 3,
    eErrSnap = 4,
    eErrRecordStart = 5,
    eErrRecordStop = 6,
};

// Warnings reported to the main window.
enum eWarnings : int { eWarnExpRange = 0, eWarnMakePath = 1 };

// Notifications of a camera object to the control container, 0 to 38, one int payload each.
enum eEvent : int { eEventError = 0, eEventWarning = 1, eEventLast = 38 };

// What a frame that arrives in trigger mode does.
enum eTriggerShowMode : int { TriggerShowVideo = 0, TriggerShowWindow = 1, TriggerSaveFile = 2 };

// Trigger and IO-line settings of the camera, in this order; times in microseconds.
struct IOParam {
    qint32 lineSelect = 0;
    qint32 gpioMode = 0;
    qint32 reserved = 0;
    qint32 outputInverter = 0;
    qint32 inputActivation = 0;
    qint32 debounceIso = 0;
    qint32 debounceGpio0 = 0;
    qint32 triggerDelay = 0;
    qint32 outputMode = 0;
    qint32 strobeDelayMode = 0;
    qint32 strobeDelayTime = 0;
    qint32 strobeDuration = 0;
    qint32 userValue = 0;
    qint32 counterSource = 0;
    qint32 counterValue = 0;
    qint32 pulseSource = 0;
};
static_assert(sizeof(IOParam) == 16 * sizeof(qint32), "IOParam is 16 packed int32 fields");

// Naming rules of stills (image half) and recordings (video half).
struct SSParam {
    QString imagePath;
    int imageSubPath = 0;
    QString imagePrefix;
    int imageRule = 4;
    int imageType = 0;
    QString videoPath;
    int videoSubPath = 0;
    QString videoPrefix;
    int videoRule = 4;
    int videoType = 0;
};

// The parameter block of a camera object: 54 settings, named by index (and by settings key
// where the setting is stored).
struct CameraParam {
    static constexpr int kCount = 54;
    stParam p[kCount];
    stParam &operator[](int i) { return p[i]; }
    const stParam &operator[](int i) const { return p[i]; }
};

Q_DECLARE_METATYPE(eViewType)
Q_DECLARE_METATYPE(eAuxRectType)
Q_DECLARE_METATYPE(eTriggerType)
Q_DECLARE_METATYPE(eAdvMode)
Q_DECLARE_METATYPE(eErrors)
Q_DECLARE_METATYPE(eWarnings)
Q_DECLARE_METATYPE(eEvent)
Q_DECLARE_METATYPE(IOParam)

// Registers the types above that travel through queued connections; safe to call repeatedly.
void registerWxTypes();
