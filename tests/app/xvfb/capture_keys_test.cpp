// F8 (snap) and F9 (record) on every capture panel, resolved as for a user on a real (virtual)
// X display: they act only while their buttons are enabled, and F9 survives the record
// button's changes of text.

#include <functional>
#include <memory>

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxncapturepanel.h"
#include "tests/app/support/capture_panel_test_access.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"

namespace calvex::test
{
namespace
{
namespace capture_keys_test
{

using A = WxCapturePanelTestAccess;

class CaptureKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The customer panel keeps its choices in the settings store.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.file("config"));
        identityStrings({"ids_snap", "ids_reco", "ids_stop"});
    }

    // Presses key on the panel's window. A shortcut that reaches its button pushes it down at
    // once and clicks it a moment later; this waits for that click. Returns whether the
    // button took the key.
    static bool press(WxCapturePanel &panel, Qt::Key key, QPushButton *button, QSignalSpy &spy)
    {
        const int before = spy.count();
        QTest::keyClick(&panel, key);
        if (!button->isDown())
            return false;
        return spy.count() > before || spy.wait(5000);
    }

    AppTempDir dir;
};

TEST_F(CaptureKeys, F8AndF9ActOnlyOnEnabledButtonsAndF9SurvivesRecordState)
{
    const std::function<WxCapturePanel *()> kinds[] = {
        [] { return new WxNCapturePanel; },
        [] { return new WxTriggerPanel; },
        [] { return new WxOemCapturePanel_QOREN; },
    };
    for (const auto &make : kinds) {
        std::unique_ptr<WxCapturePanel> panel(make());
        SCOPED_TRACE(panel->metaObject()->className());
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        QPushButton *snap = A::snap(*panel), *record = A::record(*panel);
        QSignalSpy snaps(panel.get(), &WxCapturePanel::clickedBtnCapture);
        QSignalSpy records(panel.get(), &WxCapturePanel::clickedBtnRecord);

        EXPECT_FALSE(press(*panel, Qt::Key_F8, snap, snaps)) << "snap starts disabled";
        EXPECT_FALSE(press(*panel, Qt::Key_F9, record, records)) << "record starts disabled";

        panel->enableUI(0, true);
        EXPECT_TRUE(press(*panel, Qt::Key_F8, snap, snaps));
        EXPECT_FALSE(press(*panel, Qt::Key_F9, record, records)) << "record still disabled";

        panel->enableUI(1, true);
        for (bool recording : {true, false, true}) {
            panel->setRecordState(recording);
            EXPECT_TRUE(press(*panel, Qt::Key_F9, record, records))
                << "after setRecordState(" << recording << ")";
        }

        panel->enableUI(0, false);
        panel->enableUI(1, false);
        EXPECT_FALSE(press(*panel, Qt::Key_F8, snap, snaps));
        EXPECT_FALSE(press(*panel, Qt::Key_F9, record, records));
        EXPECT_EQ(1, snaps.count());
        EXPECT_EQ(3, records.count());
    }
}

}  // namespace capture_keys_test
} // namespace
} // namespace calvex::test
