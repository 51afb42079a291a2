// The message box run modally and answered by a script, headless.

#include <memory>

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/wxmessagebox.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

class MessageBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        identityStrings({"ids_no", "ids_yes", "IDD_PROMTSAVE.no", "IDD_PROMTSAVE.yes",
                         "IDD_SFT.con", "IDD_SFT.res", "ids_cancel", "ids_ok"});
    }

    // Shows a box with the mask and default, answers it, returns display()'s result.
    unsigned run(unsigned mask, unsigned def, unsigned answer, MessageBoxScript::Seen *seen)
    {
        MessageBoxScript script({answer});
        WxMessageBox box(nullptr, "question text", mask, def);
        const unsigned result = box.display();
        EXPECT_TRUE(script.faults.isEmpty()) << script.faults.join("; ").toStdString();
        EXPECT_EQ(1u, script.seen.size());
        if (seen && !script.seen.empty())
            *seen = script.seen.front();
        return result;
    }
};

TEST_F(MessageBox, EveryButtonInTheFixedOrder)
{
    MessageBoxScript::Seen seen;
    EXPECT_EQ(16u, run(255, 128, 16, &seen));
    EXPECT_EQ((std::vector<unsigned>{2, 1, 8, 4, 16, 64, 128, 32}), seen.ids);
    EXPECT_EQ((QStringList{"ids_yes", "ids_no", "IDD_PROMTSAVE.yes", "IDD_PROMTSAVE.no",
                           "IDD_SFT.con", "ids_cancel", "ids_ok", "IDD_SFT.res"}),
              seen.texts);
    EXPECT_EQ("question text", seen.text.toStdString());
    EXPECT_EQ("VORTELIS", seen.title.toStdString());
    EXPECT_EQ(0, int(seen.flags & Qt::WindowFlags(0x18000)));
    EXPECT_TRUE(seen.fixedSize);
}

TEST_F(MessageBox, AnswersAndEscape)
{
    struct Case {
        const char *what;
        unsigned mask, def, answer, result;
        std::vector<unsigned> ids, autoDefault;
    };
    const Case cases[] = {
        {"no buttons, Escape", 0, 128, MessageBoxScript::kEscape, 64, {}, {}},
        {"OK of OK and Cancel", 192, 128, 128, 128, {64, 128}, {128}},
        {"Cancel of OK and Cancel", 192, 128, 64, 64, {64, 128}, {128}},
        {"Escape with OK and Cancel", 192, 128, MessageBoxScript::kEscape, 64, {64, 128}, {128}},
        {"Escape without a Cancel button", 3, 2, MessageBoxScript::kEscape, 64, {2, 1}, {2}},
        {"Yes of Yes, No, Cancel", 67, 2, 2, 2, {2, 1, 64}, {2}},
        {"No of Yes, No, Cancel", 67, 2, 1, 1, {2, 1, 64}, {2}},
        {"Reset", 112, 16, 32, 32, {16, 64, 32}, {16}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxScript::Seen seen;
        EXPECT_EQ(c.result, run(c.mask, c.def, c.answer, &seen));
        EXPECT_EQ(c.ids, seen.ids);
        EXPECT_EQ(c.autoDefault, seen.autoDefault);
    }
}

// A notice told from a handler opens only once the handler has returned to the event loop,
// window-modal over its window, and does not wait for its answer; a notice of a kind already
// waiting or up is dropped, others open beside it, and the kind may open again once answered.
TEST_F(MessageBox, NoticesOpenAfterTheCallerReturnedOnceAKind)
{
    QWidget window;
    window.show();
    MessageBoxScript answers({128, 128, 128});
    WxMessageBox::notify(&window, "disk full", "save");
    WxMessageBox::notify(&window, "disk full again", "save");
    WxMessageBox::notify(&window, "camera gone", "error");
    EXPECT_EQ(0, shownCount<WxMessageBox>()) << "a box opened inside the caller";
    EXPECT_TRUE(WxMessageBox::isNoticeUp("save"));
    EXPECT_EQ(2, WxMessageBox::noticesUp());
    QCoreApplication::processEvents();
    auto *box = qobject_cast<WxMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(Qt::WindowModal, box->windowModality());
    EXPECT_EQ(&window, box->parentWidget());
    ASSERT_TRUE(answers.settle());
    ASSERT_EQ(2u, answers.seen.size());
    EXPECT_EQ(std::vector<unsigned>{128}, answers.seen[0].ids);
    QStringList told{answers.seen[0].text, answers.seen[1].text};
    told.sort();
    EXPECT_EQ((QStringList{"camera gone", "disk full"}), told);
    EXPECT_FALSE(WxMessageBox::isNoticeUp("save"));

    // Answered: the same kind tells again.
    WxMessageBox::notify(&window, "disk still full", "save");
    ASSERT_TRUE(answers.settle());
    ASSERT_EQ(3u, answers.seen.size());
    EXPECT_EQ("disk still full", answers.seen[2].text.toStdString());
    EXPECT_TRUE(answers.faults.isEmpty()) << answers.faults.join("; ").toStdString();
}

// At the program's end every notice is read before it goes on: one up already and one still
// waiting for the event loop are both answered before finishNotices returns.
TEST_F(MessageBox, FinishNoticesReturnsOnceEachIsAnswered)
{
    QWidget window;
    window.show();
    MessageBoxScript answers({128, 128});
    WxMessageBox::notify(&window, "shown", "one");
    QCoreApplication::processEvents();
    ASSERT_EQ(1, shownCount<WxMessageBox>());
    WxMessageBox::notify(&window, "waiting", "two");
    WxMessageBox::finishNotices();
    EXPECT_EQ(0, WxMessageBox::noticesUp());
    ASSERT_EQ(2u, answers.seen.size());
    QStringList told{answers.seen[0].text, answers.seen[1].text};
    told.sort();
    EXPECT_EQ((QStringList{"shown", "waiting"}), told);
    EXPECT_TRUE(answers.faults.isEmpty()) << answers.faults.join("; ").toStdString();
    WxMessageBox::finishNotices(); // none left: returns at once
}

// A window that goes before its notice opened, or while it is up, takes the notice with it and
// leaves its kind free.
TEST_F(MessageBox, ANoticeGoesWithItsWindow)
{
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "while up" : "before it opened");
        auto window = std::make_unique<QWidget>();
        window->show();
        WxMessageBox::notify(window.get(), "lost", "error");
        if (opened) {
            QCoreApplication::processEvents();
            ASSERT_EQ(1, shownCount<WxMessageBox>());
        }
        window.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(0, shownCount<WxMessageBox>());
        EXPECT_FALSE(WxMessageBox::isNoticeUp("error"));
    }
}

} // namespace
} // namespace calvex::test
