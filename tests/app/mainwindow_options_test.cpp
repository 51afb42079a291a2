// The options command of the main window: the dialog's pages are filled from the window, only
// OK takes them back, and what was taken back lasts through the settings.

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/measure/shape_factory.h"
#include "app/measure/wxcalibmanager.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxoptionpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/panels/wxshapesetpanel.h"
#include "app/shape_vocabulary.h"
#include "app/wxlangpanel.h"
#include "app/wxsetdlg.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/measure_test_access.h"
#include "tests/app/support/modal_script.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

// The same set of edits serves both tests: one closes the dialog in each possible way and compares
// the window before and after, the other restarts the window to see what was stored. The expected
// values in both come from edit(), so a change there has to be carried into them.
class Options : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        measureStrings();
        identityStrings({"ids_save", "ids_misclang", "ids_measurelist", "ids_object", "ids_beilv",
                         "ids_ok", "ids_cancel", "ids_default"});
    }

    // The edits of the settings round trip, made on the dialog's pages.
    static void edit(WxSetDlg &d)
    {
        // The parameters are read, changed and put back whole, so fields not named here keep the
        // window's values.
        SSParam p = d.savePanel()->getParams();
        p.imagePrefix = "P";
        p.imageRule = 3;
        d.savePanel()->setParams(p);
        d.langPanel()->setLanguage("de");
        auto *columns = d.optionPanel()->findChild<QListWidget *>();
        const QList<QListWidgetItem *> diameter =
            columns->findItems("ids_sheet3", Qt::MatchExactly);
        // Exactly one column may match. A second match would be unchecked too and would disturb
        // the states compared later.
        EXPECT_EQ(1, diameter.size());
        for (QListWidgetItem *item : diameter)
            item->setCheckState(Qt::Unchecked);
        // This is a copy of the panel's list. Only the ellipse is changed, and setProps puts the
        // whole list back.
        QList<tagShapeProperty> props = d.shapeSetPanel()->shapeProps;
        props[eEllipse].color = QColor("gold");
        props[eEllipse].width = 3;
        props[eEllipse].style = 2;
        d.shapeSetPanel()->setProps(props);
        // The list is replaced, not extended, so a calibration the window had before, such as 4X,
        // is gone once OK is pressed.
        d.calibManagerPanel()->setCalibrations({{"10X", 1e6, 2}, {"40X", 4e6, 2}});
    }

    static ModalScript::Step press(const char *button)
    {
        // The lambda keeps only the pointer to the button's name, so callers must pass a string
        // that outlives the script, such as a literal. A missing button ends this lambda, not the
        // whole test.
        return [button](QWidget *w) {
            auto *b = w->findChild<QPushButton *>(button);
            ASSERT_NE(nullptr, b) << button;
            b->click();
        };
    }
};

// Turns a list into one string for comparison. std::to_string writes six decimals and each entry
// ends in a space, so {"4X", 4e5, 3} becomes "4X:400000.000000:3 ".
std::string calibText(const QList<Calibration> &list)
{
    std::string s;
    for (const Calibration &c : list)
        s += c.magnification.toStdString() + ":" + std::to_string(c.resolution) + ":" +
             std::to_string(c.unit) + " ";
    return s;
}

TEST_F(Options, PagesAreFilledFromTheWindowAndOnlyOkTakesThemBack)
{
    MainWindow w;
    // These values differ from those that edit() sets: Q against P, fr against de, column 4
    // against column 9. A page filled wrongly or taken back wrongly can thus be told apart.
    w.saveParams.imagePrefix = "Q";
    w.language = "fr";
    w.measureStates[4] = false;
    w.shapeProps[eRect].width = 5;
    w.calibrations = {{"4X", 4e5, 3}};

    // The checks run only if the dialog opens, and this flag proves that they did.
    bool filled = false;
    auto check = [&](QWidget *widget) {
        auto &d = *static_cast<WxSetDlg *>(widget);
        EXPECT_EQ("Q", d.savePanel()->getParams().imagePrefix.toStdString());
        EXPECT_EQ("fr", d.langPanel()->getLanguage().toStdString());
        EXPECT_EQ(w.measureStates, d.optionPanel()->getStates());
        EXPECT_EQ(5, d.shapeSetPanel()->shapeProps[eRect].width);
        EXPECT_EQ(calibText(w.calibrations), calibText(d.calibManagerPanel()->calibrations));
        filled = true;
    };
    // Cancel, Escape and the close button, each after edits on every page.
    auto editThen = [&](ModalScript::Step close) {
        // The entry outlives this call, so the closing step is copied into it. The copied check
        // still refers to w and filled, which must outlive the script. Since the check comes
        // before the edits, the second and third openings also show that discarded edits do not
        // stay on the pages.
        return ModalScript::Entry{"WxSetDlg", [=](QWidget *widget) {
                                      check(widget);
                                      edit(*static_cast<WxSetDlg *>(widget));
                                      close(widget);
                                  }};
    };
    {
        ModalScript script({editThen(press("cancel")), editThen(ModalScript::escape()),
                            editThen([](QWidget *widget) { widget->close(); })});
        // One opening for each entry, in the script's order: the cancel button, Escape, then
        // closing the window.
        for (int i = 0; i < 3; ++i)
            w.onSetting();
        EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join(";").toStdString();
    }
    EXPECT_TRUE(filled);
    EXPECT_EQ("Q", w.saveParams.imagePrefix.toStdString());
    EXPECT_EQ("fr", w.language.toStdString());
    EXPECT_TRUE(w.measureStates[9]);
    // 0 is the ellipse's untouched width; the discarded edit had set 3.
    EXPECT_EQ(0, w.shapeProps[eEllipse].width);
    EXPECT_EQ("4X:400000.000000:3 ", calibText(w.calibrations));

    // OK: everything comes back, the table's columns and the bar's list follow.
    ModalScript ok({{"WxSetDlg", [&](QWidget *widget) {
                         check(widget);
                         edit(*static_cast<WxSetDlg *>(widget));
                         press("ok")(widget);
                     }}});
    w.onSetting();
    EXPECT_TRUE(ok.allFaults().isEmpty()) << ok.allFaults().join(";").toStdString();
    EXPECT_EQ("P", w.saveParams.imagePrefix.toStdString());
    EXPECT_EQ(3, w.saveParams.imageRule);
    EXPECT_EQ("de", w.language.toStdString());
    EXPECT_FALSE(w.measureStates[9]);
    // Column 4 was off before the dialog opened and must stay off, as OK takes back the full set
    // of states and not just the changed one.
    EXPECT_FALSE(w.measureStates[4]);
    EXPECT_TRUE(WxMeasureInfoTestAccess::table(*w.measureInfo)->isColumnHidden(9));
    EXPECT_EQ(QColor("gold"), w.shapeProps[eEllipse].color);
    EXPECT_EQ("10X:1000000.000000:2 40X:4000000.000000:2 ", calibText(w.calibrations));
    QComboBox *list = w.measureBar->calibrationList();
    // Two calibrations make three entries, because entry 0 of the bar's list is not a calibration.
    // The first calibration is therefore at 1.
    ASSERT_EQ(3, list->count());
    EXPECT_EQ("10X", list->itemText(1).toStdString());
    EXPECT_EQ("40X", list->itemText(2).toStdString());

    // A new ellipse takes the edited default pen.
    std::unique_ptr<WxShape> ellipse(WxShapeFactory::createShape(eEllipse));
    // The factory is called without the window, so the accepted pen must have reached the defaults
    // it reads. The shape is never given to a manager, which is why the test owns it.
    EXPECT_EQ(QColor("gold"), ellipse->getColor());
    EXPECT_EQ(3, ellipse->getPenWidth());
    EXPECT_EQ(2, ellipse->getPenStyle());
}

TEST_F(Options, AcceptedOptionsLastThroughTheSettings)
{
    // The path is asked of the application's own settings object, so the file read below is the
    // one the window writes.
    const QString ini = QSettings(get__APP_ORG_NAME(), get__CFG_NAME()).fileName();
    {
        MainWindow w;
        ModalScript ok({{"WxSetDlg", [&](QWidget *widget) {
                             edit(*static_cast<WxSetDlg *>(widget));
                             press("ok")(widget);
                         }}});
        w.onSetting();
        EXPECT_TRUE(ok.allFaults().isEmpty()) << ok.allFaults().join(";").toStdString();
        w.show();
        // The settings are written on close, and the assertion stops the test if the window
        // refuses to close.
        ASSERT_TRUE(w.close());
    }
    {
        QSettings s(ini, QSettings::IniFormat);
        EXPECT_EQ("P", s.value("SavePrefix_Image").toString().toStdString());
        EXPECT_EQ(3, s.value("SaveRules_Image").toInt());
        EXPECT_EQ("de", s.value("SettingLang").toString().toStdString());
        // The keys are built from these names, one for each of the 19 column states. Only Diameter
        // may be stored as false.
        const QStringList names = getInfoList(false);
        ASSERT_EQ(19, names.size());
        for (const QString &name : names)
            EXPECT_EQ(name != "Diameter", s.value("MeasureState_" + name).toBool())
                << name.toStdString();
        // The pens are stored as an array for all shapes, not only the edited one. QSettings
        // numbers array entries from 1, and the ellipse's pen is found under 2.
        EXPECT_EQ(25, s.value("Default_Property/size").toInt());
        EXPECT_EQ(QColor("gold"), s.value("Default_Property/2/DefaultColor").value<QColor>());
        EXPECT_EQ(3, s.value("Default_Property/2/DefaultWidth").toInt());
        EXPECT_EQ(2, s.value("Default_Property/2/DefaultStyle").toInt());
        EXPECT_EQ(2, s.value("Calibration/size").toInt());
        // The first calibration is under key 1, though it is element 0 of the list.
        EXPECT_EQ("10X", s.value("Calibration/1/Magnification").toString().toStdString());
        EXPECT_EQ(1e6, s.value("Calibration/1/Resolution").toDouble());
        EXPECT_EQ(2, s.value("Calibration/1/Unit").toInt());
        EXPECT_EQ("40X", s.value("Calibration/2/Magnification").toString().toStdString());
    }
    // The new window gets these values from the settings alone, since the first window is already
    // destroyed.
    MainWindow again;
    EXPECT_EQ("P", again.saveParams.imagePrefix.toStdString());
    EXPECT_EQ(3, again.saveParams.imageRule);
    EXPECT_EQ("de", again.language.toStdString());
    EXPECT_FALSE(again.measureStates[9]);
    EXPECT_EQ(QColor("gold"), again.shapeProps[eEllipse].color);
    EXPECT_EQ(3, again.shapeProps[eEllipse].width);
    EXPECT_EQ(2, again.shapeProps[eEllipse].style);
    EXPECT_EQ("10X:1000000.000000:2 40X:4000000.000000:2 ", calibText(again.calibrations));
    // The dialog made at start shows the stored values.
    EXPECT_EQ("P", again.setDlg->savePanel()->getParams().imagePrefix.toStdString());
    EXPECT_EQ("de", again.setDlg->langPanel()->getLanguage().toStdString());
    // The dialog has not been opened through the command here, so its pages must have been filled
    // while the window was being built.
    EXPECT_EQ(again.measureStates, again.setDlg->optionPanel()->getStates());
}

} // namespace
} // namespace calvex::test
