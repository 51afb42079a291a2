// The main window's application-wide settings: read once at construction, written once at an
// accepted close.
#include "app/mainwindow.h"

#include <memory>

#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasurebar.h"
#include "app/settings_access.h"
#include "app/shape_vocabulary.h"

namespace
{
// This count, not the stored array's size, bounds the loop in loadSettings, so there is an entry
// for each kind even with an empty store.
constexpr int kShapePropCount = 25; // shape kinds 0 to 24 have a default pen

// The user's native settings store of this application.
std::unique_ptr<QSettings> openStore()
{
    // Loading and saving each open the store through this function, so both reach the same
    // organisation and application names.
    return std::make_unique<QSettings>(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                                       QString::fromLocal8Bit(get__CFG_NAME()));
}

// The IO fields kept between runs, with their keys, in reading order.
struct IoKey {
    // Loading and saving walk the same table, so a field added here is both read and written under
    // one key. Changing a key drops the value stored under the old one, which then loads as 0.
    const char *key;
    qint32 IOParam::*field;
};
const IoKey kIoKeys[] = {
    {"DebouncerTime_ISO", &IOParam::debounceIso}, {"DebouncerTime_G0", &IOParam::debounceGpio0},
    {"TriggerDelay", &IOParam::triggerDelay},     {"StrobeDelayTime", &IOParam::strobeDelayTime},
    {"StrobeDuration", &IOParam::strobeDuration}, {"CounterValue", &IOParam::counterValue},
    {"UserValue", &IOParam::userValue},
};
} // namespace

void MainWindow::loadSettings()
{
    const auto store = openStore();
    QSettings &s = *store;
    workDir = s.value("DefaultWorkDir", QDir::homePath()).toString();
    imgFmt = s.value("DefaultImgFmt", "*.jpg").toString();
    triggerShowMode = s.value("Trigger_ShowMode", 0).toInt();
    calibrationIndex = s.value("CalibrationIndex", 1).toInt();
    withLayer = s.value("MeasureWithLayer", true).toBool();
    panelWidth = s.value("PanelWidth", DpiScale(320)).toInt();

    saveParams.imagePath =
        s.value("SavePath_Image",
                QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
            .toString();
    saveParams.imageSubPath = s.value("SaveSubPath_Image", 0).toInt();
    saveParams.imagePrefix = s.value("SavePrefix_Image", "").toString();
    saveParams.imageRule = s.value("SaveRules_Image", 4).toInt();
    saveParams.imageType = s.value("SaveType_Image", 0).toInt();
    saveParams.videoPath =
        s.value("SavePath_Video", QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
            .toString();
    saveParams.videoSubPath = s.value("SaveSubPath_Video", 0).toInt();
    saveParams.videoPrefix = s.value("SavePrefix_Video", "").toString();
    saveParams.videoRule = s.value("SaveRules_Video", 4).toInt();
    saveParams.videoType = s.value("SaveType_Video", 0).toInt();

    // The member access k.field binds before .*, so this picks the field the table entry points
    // to.
    for (const IoKey &k : kIoKeys)
        ioParam.*k.field = s.value(k.key, 0).toInt();
    language = s.value("SettingLang", "").toString();

    // The stored width may come from a screen with another scale, so it is held within the limits
    // of this one. At scale 1, a stored 900 becomes 640 and 100 becomes 320.
    panelWidth = qBound(DpiScale(320), panelWidth, DpiScale(640));

    bool known = false;
    // The loop stops at the smaller of the declared count and the array's real size, so it cannot
    // read past the table.
    for (int i = 0; i < g_langcnt && i < int(sizeof g_langarr / sizeof g_langarr[0]); ++i)
        known = known || language == QLatin1String(g_langarr[i].code);
    // A stored code that the table does not list falls back to "def" instead of selecting a
    // language that is not there.
    if (!known)
        language = "def";

    measureStates.clear();
    // States are appended in the order of getInfoList(false), and that position is what ties a
    // state to its column. Each key carries the column's name, so a column with nothing stored
    // starts switched on.
    for (const QString &name : getInfoList(false))
        measureStates.append(s.value("MeasureState_" + name, true).toBool());

    shapeProps.clear();
    s.beginReadArray("Default_Property");
    for (int i = 0; i < kShapePropCount; ++i) {
        s.setArrayIndex(i);
        tagShapeProperty p;
        // The kind is the array position and is not stored itself, so the order of shapeProps must
        // not change between loading and saving.
        p.type = i;
        // A kind without a stored colour takes its own default colour, not one shared by all.
        p.color = s.value("DefaultColor", getDefColor(eShapeType(i))).value<QColor>();
        p.width = s.value("DefaultWidth", 0).toInt();
        p.style = s.value("DefaultStyle", 0).toInt();
        shapeProps.append(p);
    }
    s.endArray();

    calibrations.clear();
    // Here the stored size does count, since the user may have any number of calibrations; an
    // absent array gives 0 and leaves the list empty.
    const int count = s.beginReadArray("Calibration");
    for (int i = 0; i < count; ++i) {
        s.setArrayIndex(i);
        Calibration c;
        c.magnification = s.value("Magnification").toString();
        c.resolution = s.value("Resolution", 0.0).toDouble();
        c.unit = s.value("Unit", 0).toInt();
        calibrations.append(c);
    }
    s.endArray();
}

void MainWindow::saveSettings()
{
    const auto store = openStore();
    QSettings &s = *store;
    s.setValue("DefaultWorkDir", workDir);
    s.setValue("DefaultImgFmt", imgFmt);
    s.setValue("Trigger_ShowMode", triggerShowMode);
    // The selection is read from the list itself, as calibrationIndex holds what was loaded.
    // Without a measure bar, entry 0 is stored.
    s.setValue("CalibrationIndex", measureBar ? measureBar->calibrationList()->currentIndex() : 0);
    s.setValue("MeasureWithLayer", withLayer);
    s.setValue("PanelWidth", panelWidth);
    s.setValue("SavePath_Image", saveParams.imagePath);
    s.setValue("SaveSubPath_Image", saveParams.imageSubPath);
    s.setValue("SavePrefix_Image", saveParams.imagePrefix);
    s.setValue("SaveRules_Image", saveParams.imageRule);
    s.setValue("SaveType_Image", saveParams.imageType);
    s.setValue("SavePath_Video", saveParams.videoPath);
    s.setValue("SaveSubPath_Video", saveParams.videoSubPath);
    s.setValue("SavePrefix_Video", saveParams.videoPrefix);
    s.setValue("SaveRules_Video", saveParams.videoRule);
    s.setValue("SaveType_Video", saveParams.videoType);
    for (const IoKey &k : kIoKeys)
        s.setValue(k.key, ioParam.*k.field);
    s.setValue("SettingLang", language);

    // Another build may have other columns: then the stored states are left alone.
    const QStringList names = getInfoList(false);
    if (names.size() == measureStates.size())
        for (int i = 0; i < names.size(); ++i)
            s.setValue("MeasureState_" + names[i], measureStates[i]);

    s.beginWriteArray("Default_Property");
    s.remove("");
    for (int i = 0; i < shapeProps.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue("DefaultColor", shapeProps[i].color);
        s.setValue("DefaultWidth", shapeProps[i].width);
        s.setValue("DefaultStyle", shapeProps[i].style);
    }
    s.endArray();

    // No size is given, so endArray records it from the indexes written: three calibrations, at 0
    // to 2, store the size 3 that loadSettings reads back as its count.
    s.beginWriteArray("Calibration");
    s.remove("");
    for (int i = 0; i < calibrations.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue("Magnification", calibrations[i].magnification);
        s.setValue("Resolution", calibrations[i].resolution);
        s.setValue("Unit", calibrations[i].unit);
    }
    s.endArray();

    // The store replaces its file whole or not at all; a failure is said, with its cause, so
    // that the user knows the settings and calibrations of this session are not kept. At the
    // close it is said with whatever else the close could not write.
    s.sync();
    // The status is meaningful only after sync, because setValue may keep changes in memory and a
    // write error shows up only when they reach the file.
    if (s.status() != QSettings::NoError)
        cfgNoteFailure(s.fileName());
}
