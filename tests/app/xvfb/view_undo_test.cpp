// The canvas's undo and redo keys on a real (virtual) X display, where shortcuts are resolved
// as for a user.

#include <QTest>
#include <QUndoStack>

#include "app/measure/wxmeasuremanager.h"
#include "app/views/wximageview.h"
#include "app/views/wxpresentwidget.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using ViewKeys = MainWindowFixture;

// Counts how often an undo stack runs it, through two counters the test owns and which must
// outlive its last undo or redo. The test pushes one onto the view's stack and then presses the
// keys on the canvas, reading the result from the counters and from canUndo.
class Counted : public QUndoCommand
{
public:
    Counted(int *undos, int *redos) : undos_(undos), redos_(redos) {}
    void undo() override { ++*undos_; }
    void redo() override { ++*redos_; }

private:
    int *undos_;
    int *redos_;
};

TEST_F(ViewKeys, CtrlZUndoesAndCtrlShiftZRedoes)
{
    MainWindow w;
    auto *view = w.createImageView(true);
    w.addViewTab(view, "still", 64, 48, 0, true);
    w.show();
    w.activateWindow();
    // Shortcuts are resolved against the active window, so the keys must wait for activation, not
    // just exposure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    int undos = 0, redos = 0;
    QUndoStack *stack = view->getMManager()->undoStack();
    // The stack takes ownership and push runs redo at once, so redos is 1 before any key is
    // pressed and 2 after the redo key.
    stack->push(new Counted(&undos, &redos));
    ASSERT_EQ(1, redos);
    ASSERT_TRUE(stack->canUndo());

    QWidget *canvas = view->canvas();
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(1, undos);
    EXPECT_FALSE(stack->canUndo());
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(2, redos);
    EXPECT_TRUE(stack->canUndo());
}

} // namespace
} // namespace calvex::test
