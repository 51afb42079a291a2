// Pictures of the options dialog on each page, the trigger options on both tabs, and the about
// and warning boxes, on a virtual X display with the English string table
// (build/screenshots/dialogs/). They are looked at by people, not compared: each must have the
// dialog's size and show some colour.

#include <functional>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/camera/wxcamera.h"
#include "app/filedialogs.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxcalibmanager.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxscalebardlg.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxexptimeeditdialog.h"
#include "app/panels/wxsavepanel.h"
#include "app/views/cfits.h"
#include "app/views/wximageview.h"
#include "app/wxmessagebox.h"
#include "app/wxsetdlg.h"
#include "app/wxtabwidget.h"
#include "app/wxtriggeroptiondlg.h"
#include "tests/app/support/ctrl_panel_test_access.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

// A camera whose exposure runs from 100 µs to 2 s, for the warning's range.
class RangeCamera : public WxCamera
{
public:
    RangeCamera() { cur_[41] = stParam{1000, 100, 2000000, true}; }
};

class DialogScreenshots : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "screenshots need the virtual X display";
        MainWindowFixture::SetUp();
        english = std::make_unique<MapLoader>(); // becomes g_ml
        english->loadXML(QString(CALVEX_OUT_DIR) + "/i18n/en.xml", false);
        out = QDir(QString(CALVEX_OUT_DIR) + "/..").absoluteFilePath("screenshots/dialogs");
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        identityStrings({}); // the shared test table takes g_ml back
        english.reset();
        MainWindowFixture::TearDown();
    }
    void save(QWidget *w, const QString &name)
    {
        const QImage img = w->grab().toImage();
        EXPECT_EQ(w->size(), img.size()) << name.toStdString();
        QSet<QRgb> colours;
        for (int y = 0; y < img.height() && colours.size() < 8; y += 2)
            for (int x = 0; x < img.width() && colours.size() < 8; x += 2)
                colours.insert(img.pixel(x, y));
        EXPECT_GE(colours.size(), 8) << name.toStdString();
        EXPECT_TRUE(img.save(out + "/" + name)) << name.toStdString();
    }
    void shoot(QWidget *w, const QString &name)
    {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        save(w, name);
    }
    // Runs show (which opens a message box modally, or as a notice once control is back in the
    // event loop), hands the box to shoot once it is on the screen, then closes it.
    void whenBoxShows(const std::function<void()> &show,
                      const std::function<void(WxMessageBox *)> &shoot, const QString &name)
    {
        bool shot = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<WxMessageBox *>(QApplication::activeModalWidget());
            if (!box || !QTest::qWaitForWindowExposed(box))
                return;
            poll.stop();
            shoot(box);
            shot = true;
            box->reject();
        });
        poll.start();
        show();
        QElapsedTimer waited;
        waited.start();
        while (!shot && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(shot) << name.toStdString();
    }

    // Photographs the box a modal show opens.
    void shootBox(const std::function<void()> &show, const QString &name)
    {
        whenBoxShows(
            show, [&](WxMessageBox *box) { save(box, name); }, name);
    }

    // Photographs the screen around the shown dialog and the box that show opens over it; the
    // box must leave the dialog free.
    void shootBeside(QWidget *dialog, const std::function<void()> &show, const QString &name)
    {
        whenBoxShows(
            show,
            [&](WxMessageBox *box) {
                box->repaint();
                QCoreApplication::processEvents();
                EXPECT_FALSE(box->frameGeometry().intersects(dialog->frameGeometry()))
                    << name.toStdString();
                const QRect area = dialog->frameGeometry().united(box->frameGeometry());
                const QImage img =
                    QGuiApplication::primaryScreen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .toImage();
                EXPECT_TRUE(img.save(out + "/" + name)) << name.toStdString();
            },
            name);
    }

    std::unique_ptr<MapLoader> english;
    QString out;
};

TEST_F(DialogScreenshots, OptionsDialogOnEachPage)
{
    MainWindow w;
    w.saveParams.imagePath = "/home/user/Pictures";
    w.saveParams.imagePrefix = "sample";
    w.calibrations = {{"10X", 1e6, 2}, {"40X", 4e6, 2}};
    WxSetDlg &d = *w.setDlg;
    d.savePanel()->setParams(w.saveParams);
    d.calibManagerPanel()->setCalibrations(w.calibrations);
    auto *buttons = d.findChild<QButtonGroup *>();
    ASSERT_NE(nullptr, buttons);
    const char *const names[] = {"options_save.png", "options_language.png", "options_columns.png",
                                 "options_pens.png", "options_calibrations.png"};
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    for (int page = 0; page < 5; ++page) {
        buttons->button(page)->click();
        QApplication::processEvents();
        save(&d, names[page]);
    }
    EXPECT_EQ(QSize(640, 480), d.size());
    d.hide();
}

TEST_F(DialogScreenshots, TriggerOptionsOnBothTabs)
{
    MainWindow w;
    WxTriggerOptionDlg &d = *w.triggerOptionDlg;
    d.setTriggerShowMode(TriggerSaveFile);
    IOParam io;
    io.debounceIso = 100;
    io.triggerDelay = 1500;
    io.strobeDuration = 30;
    io.counterValue = 12;
    d.setIOParam(io);
    auto *tabs = d.findChild<QTabWidget *>();
    ASSERT_NE(nullptr, tabs);
    shoot(&d, "trigger_sequence.png");
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    save(&d, "trigger_io.png");
    d.hide();
}

TEST_F(DialogScreenshots, AboutAndWarningBoxes)
{
    MainWindow w;
    RangeCamera camera;
    WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, &camera);
    shootBox([&] { w.onOpenAbout(); }, "about.png");
    shootBox([&] { w.handleWarning(eWarnExpRange); }, "warning.png");
    WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, nullptr);
}

// A file that cannot be opened: a FITS still the program wrote, and a damaged PNG.
TEST_F(DialogScreenshots, OpenFailureBoxes)
{
    MainWindow w;
    const QString fits = dir.file("slide0003.fits");
    QByteArray rgb(8 * 6 * 3, char(120));
    CFits::io().write(QFile::encodeName(fits).constData(), 8, 6, rgb.data(), 3, 8);
    ASSERT_TRUE(QFile::exists(fits));
    const QString png = dir.file("broken.png");
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'));
    f.close();
    shootBox([&] { w.onShowImage(QFileInfo(fits)); }, "open_fits.png");
    shootBox([&] { w.onShowImage(QFileInfo(png)); }, "open_damaged_png.png");
    EXPECT_EQ(0, w.tabWidget->count());
}

// The error boxes of the exposure and scale-bar dialogs beside their dialogs, whose fields stay
// in view; and the status bar after a still was saved.
TEST_F(DialogScreenshots, ErrorBoxesBesideTheirDialogsAndTheSavedStill)
{
    WxExpTimeEditDialog exposure(1000000, 100, 15000000, false, nullptr);
    exposure.move(200, 150);
    exposure.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&exposure));
    exposure.findChildren<QSpinBox *>().at(2)->setValue(16);
    shootBeside(
        &exposure, [&] { exposure.onAccepted(); }, "exposure_range_box.png");
    exposure.hide();

    WxScaleBarDlg bar(true, 2, nullptr);
    bar.move(200, 150);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.findChild<QLineEdit *>()->setText("0");
    shootBeside(
        &bar, [&] { bar.findChild<QPushButton *>("ok")->click(); }, "scalebar_length_box.png");
    bar.hide();

    MainWindow w;
    w.resize(1000, 720);
    WxImageView *still = w.createImageView(true);
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    w.addViewTab(still, QString(), img.width(), img.height(), 0, true);
    still->present(img);
    FileDialogs::clearAnswers();
    FileDialogs::queueAnswer(dir.file("slide0004.png"), "*.png");
    w.onSaveImage();
    FileDialogs::clearAnswers();
    EXPECT_TRUE(QFile::exists(dir.file("slide0004.png")));
    EXPECT_TRUE(w.statusBar()->currentMessage().contains("slide0004.png"));
    shoot(&w, "still_saved_status.png");
    w.hide();
}

// The save dialog with its list of file types open, in English and in German: every type has
// its name, and the picture holds the dropped-down list (a window of its own, so the screen is
// photographed).
TEST_F(DialogScreenshots, SaveDialogTypeList)
{
    struct Case {
        const char *language;
        const char *file;
    };
    QImage sample(64, 48, QImage::Format_RGB888);
    sample.fill(Qt::darkCyan);
    for (const char *name : {"slide0001.jpg", "slide0002.png", "stitched.tif"})
        ASSERT_TRUE(sample.save(dir.file(name)));
    for (const Case c : {Case{"en", "save_types.png"}, Case{"de", "save_types_de.png"}}) {
        SCOPED_TRACE(c.language);
        MapLoader table;
        table.loadXML(QString(QString(CALVEX_OUT_DIR) + "/i18n/") + c.language + ".xml", false);
        g_ml = &table;
        auto dialog =
            FileDialogs::makeSaveDialog(nullptr, QString(), dir.path(), imageSaveFilters(), "*.jpg",
                                        QFileDialog::Options(), &isStillSuffix);
        g_ml = english.get();
        dialog->resize(760, 460);
        dialog->move(40, 40);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
        ASSERT_NE(nullptr, types);
        ASSERT_EQ(5, types->count());
        for (int i = 0; i < types->count(); ++i)
            EXPECT_TRUE(types->itemText(i).contains(" (*.")) << types->itemText(i).toStdString();
        types->showPopup();
        QWidget *popup = types->view()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        QApplication::processEvents();
        const QRect area = dialog->frameGeometry().united(popup->frameGeometry());
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage();
        EXPECT_TRUE(shot.save(out + "/" + c.file)) << c.file;
        types->hidePopup();
        dialog->hide();
    }
}

// The question before a save into a type that cannot hold the shapes and the watermark.
TEST_F(DialogScreenshots, SaveLossQuestion)
{
    MainWindow w;
    WxImageView view(true);
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    view.present(img);
    auto *line = WxShapeFactory::createShape(5);
    line->setPts({QPointF(2, 2), QPointF(60, 40)});
    view.getMManager()->addExifShapes({line});
    view.setWatermark("Lab 3");
    FileDialogs::clearAnswers();
    FileDialogs::queueAnswer(dir.file("slide.fits"));
    shootBox([&] { view.saveImage(false, false); }, "save_loss.png");
    FileDialogs::clearAnswers();
}

// The main window at first start in the languages of other scripts, with the options dialog's
// language list: the installed fonts draw every character (no boxes). Qt's own file dialog in
// German speaks German.
TEST_F(DialogScreenshots, OtherScriptsAndQtsOwnDialog)
{
    for (const char *code : {"ja", "ko", "hans", "hant", "th", "ar", "ru"}) {
        SCOPED_TRACE(code);
        QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).setValue("SettingLang", code);
        MapLoader table; // becomes g_ml, as start-up makes it
        table.loadXML(QString(QString(CALVEX_OUT_DIR) + "/i18n/%1.xml").arg(code), false);
        table.loadXML(QString(CALVEX_OUT_DIR) + "/i18n/en.xml", true);
        {
            MainWindow w;
            w.resize(1000, 720);
            // Two unsaved stills, one numbered and one under the depth-of-field name: each tab
            // ends in its number with the marker after it ("1*"), in every script.
            QImage img(64, 48, QImage::Format_RGB888);
            img.fill(Qt::darkCyan);
            for (const QString &name : {QString(), g_ml->value("ids_edf")}) {
                WxImageView *still = w.createImageView(true);
                w.addViewTab(still, name, img.width(), img.height(), 0, true);
                still->present(img);
            }
            shoot(&w, QString("window_%1.png").arg(code));
            w.hide();
            WxSetDlg &d = *w.setDlg;
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
            d.findChild<QButtonGroup *>()->button(1)->click();
            QApplication::processEvents();
            save(&d, QString("options_language_%1.png").arg(code));
            d.hide();
        }
        g_ml = english.get();
    }

    EXPECT_TRUE(installQtTranslation("de"));
    QFileDialog files(nullptr, QString(), home());
    files.setOption(QFileDialog::DontUseNativeDialog);
    shoot(&files, "qt_file_dialog_de.png");
    const auto *buttons = files.findChild<QDialogButtonBox *>();
    ASSERT_NE(nullptr, buttons);
    EXPECT_EQ("Abbrechen", buttons->button(QDialogButtonBox::Cancel)->text().toStdString());
    files.hide();
    installQtTranslation("en");
}

} // namespace
} // namespace calvex::test
