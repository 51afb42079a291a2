// Pictures of the calibration, calibration edit and read dialogs and of the scale-bar dialog,
// filled as a user leaves them, on a virtual X display (build/screenshots/dialogs/). They are
// looked at by people, not compared: each must have the dialog's size and show some colour.

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include "app/measure/wxcalibmanager.h"
#include "app/measure/wxcalibrationdlg.h"
#include "app/measure/wxscalebardlg.h"
#include "tests/app/support/measure_strings.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

// Renders four kinds of measuring dialog to PNG files and checks that each picture is not blank.
// The fixture first loads the strings and makes the output folder; each test then builds a dialog,
// fills it through its own fields and slots, and passes it to one shared routine that shows,
// grabs, checks and saves it. On a platform other than xcb the setup skips, so no test body runs.
class CalibrationScreenshots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "screenshots need the virtual X display";
        identityStrings({"ids_inputv", "ids_calibratedlgmagnificationexists", "IDD_CALIBRATE.ac",
                         "IDD_CALIBRATE.pi", "IDD_CALIBRATE.pm", "ids_edit"});
        measureStrings();
        out = QDir(QString(CALVEX_OUT_DIR) + "/..").absoluteFilePath("screenshots/dialogs");
        // QImage::save does not create folders, so this must come before the first picture.
        QDir().mkpath(out);
    }
    void shoot(QWidget *w, const char *name)
    {
        w->show();
        // A failure here leaves only this helper: the calling test goes on, without this picture.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const QImage img = w->grab().toImage();
        // grab() yields device pixels, so the sizes agree only at a device pixel ratio of 1.
        EXPECT_EQ(w->size(), img.size()) << name;
        QSet<QRgb> colours;
        // Both loops stop at the eighth colour; a window of one flat colour is scanned whole and
        // fails with 1.
        for (int y = 0; y < img.height() && colours.size() < 8; ++y)
            for (int x = 0; x < img.width() && colours.size() < 8; ++x)
                colours.insert(img.pixel(x, y));
        EXPECT_GE(colours.size(), 8) << name;
        EXPECT_TRUE(img.save(out + "/" + name)) << name;
    }
    static void type(QWidget *d, const char *field, const QString &text)
    {
        // The field must be the object name of a line edit inside the dialog, as findChild gives
        // null otherwise.
        d->findChild<QLineEdit *>(field)->setText(text);
    }
    QString out;
};

TEST_F(CalibrationScreenshots, CalibrationDialogWithApply)
{
    auto *d = new WxCalibrationDlg({{"4X", 4e5, 2}}, true, nullptr);
    d->findChild<QComboBox *>("magnification")->setEditText("10X");
    d->onLengthChanged(600);
    d->findChild<QComboBox *>("unit")->setCurrentIndex(1);
    type(d, "actualLength", "60");
    shoot(d, "calibration.png");
    d->close();
}

TEST_F(CalibrationScreenshots, EditAndReadDialogs)
{
    const QList<Calibration> list = {{"10X", 1e7, 2}, {"40X", 4e7, 2}};
    WxCalibEditDlg edit(list[1], list, nullptr);
    shoot(&edit, "calibration_edit.png");
    WxReadCalibDlg read(list, 2e6, nullptr);
    shoot(&read, "calibration_read.png");
}

TEST_F(CalibrationScreenshots, ScaleBarWithAndWithoutUnit)
{
    WxScaleBarDlg withUnit(true, 2, nullptr);
    type(&withUnit, "length", "100");
    shoot(&withUnit, "scalebar_unit.png");
    // The first dialog is still shown, but grab() renders the widget itself, so overlap cannot
    // spoil this picture.
    WxScaleBarDlg pixels(false, 0, nullptr);
    type(&pixels, "length", "50");
    shoot(&pixels, "scalebar_pixels.png");
}

} // namespace
} // namespace calvex::test
