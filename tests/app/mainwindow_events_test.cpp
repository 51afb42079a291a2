// Error and warning boxes of the main window, and the capture queries it answers before the
// capture work lands.

#include <QAction>

#include "tests/app/support/message_box_script.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using MainWindowEvents = MainWindowFixture;

TEST_F(MainWindowEvents, ErrorsAndWarningsShowOneOkBox)
{
    identityStrings(
        {"ids_previewfail", "ids_surpriseremoval", "ids_captureerror", "ids_recordfail1"});
    MainWindow w;
    const char *const texts[] = {"ids_previewfail", "ids_previewfail",  "ids_surpriseremoval",
                                 "ids_previewfail", "ids_captureerror", "ids_recordfail1",
                                 "ids_recordfail1"};
    for (int code = 0; code <= 7; ++code) {
        SCOPED_TRACE(code);
        MessageBoxScript answers({0x80});
        w.handleError(eErrors(code));
        if (code == 7) {
            EXPECT_TRUE(answers.seen.empty()) << "codes above 6 show nothing";
            continue;
        }
        ASSERT_EQ(1u, answers.seen.size());
        EXPECT_EQ(texts[code], answers.seen[0].text.toStdString());
        EXPECT_EQ(std::vector<unsigned>{0x80}, answers.seen[0].ids);
        EXPECT_EQ(std::vector<unsigned>{0x80}, answers.seen[0].autoDefault);
    }
    MessageBoxScript answers({0x80});
    w.handleWarning(eWarnMakePath);
    ASSERT_EQ(1u, answers.seen.size());
    EXPECT_EQ("Failed to make path", answers.seen[0].text.toStdString());
}

TEST_F(MainWindowEvents, CaptureQueriesOfAFreshWindow)
{
    MainWindow w;
    // No base folder for time-lapse stills yet, and the dialog's own defaults.
    EXPECT_EQ("", w.getCaptureName().toStdString());
    EXPECT_EQ(10, w.getCaptureNum());
    EXPECT_EQ(5.0, w.getCaptureTime());
    EXPECT_EQ(-1, w.getCaptureTotalTime());
    EXPECT_EQ(-1, w.getCaptureCompTime());
    w.enableAutoCap(true);
    EXPECT_TRUE(w.timeLapseAction->isEnabled());
    w.enableAutoCap(false);
    EXPECT_FALSE(w.timeLapseAction->isEnabled());
}

} // namespace
} // namespace calvex::test
