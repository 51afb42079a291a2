/*
 * Polls the active modal widget from a short timer, which keeps firing inside the event loop that
 * a modal box runs, so a test can make a blocking call and still have its box answered. Each poll
 * handles at most one box: it waits until the box is visible and any hold condition is met,
 * records what the box shows, then clicks the scripted button or presses Escape. Answers are used
 * strictly in order, one for each box.
 */
#include "tests/app/support/message_box_script.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "app/wxmessagebox.h"

namespace calvex::test
{

MessageBoxScript::MessageBoxScript(std::vector<unsigned> answers) : answers_(std::move(answers))
{
    timer_.setInterval(2);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxScript::poll);
    timer_.start();
}

// The poll timer does the answering while events are processed here; this loop only watches the
// count of notices fall to zero.
bool MessageBoxScript::settle()
{
    QElapsedTimer clock;
    clock.start();
    // One turn first: a notice asked for just now is counted from the call on.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (WxMessageBox::noticesUp() == 0)
            return true;
    } while (clock.elapsed() < 10000);
    return false;
}

void MessageBoxScript::poll()
{
    auto *box = qobject_cast<WxMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    // The counter grows only while the box is hidden; at 2 ms a poll, the fiftieth comes after
    // about 100 ms and goes on regardless.
    if (!box->isVisible() && ++waitPolls_ < 50)
        return;
    waitPolls_ = 0;
    int shown = 0;
    // Looks at all top-level widgets, since boxes under the active modal one count as well.
    for (QWidget *w : QApplication::topLevelWidgets())
        shown += qobject_cast<WxMessageBox *>(w) && w->isVisible();
    mostShown = std::max(mostShown, shown);
    // The hold stays set after a box is answered, so it applies to later boxes too; invalidating
    // the clock gives each its own 30 s.
    if (hold_) {
        if (!held_.isValid())
            held_.start();
        const bool waited = held_.elapsed() > 30000;
        if (!hold_() && !waited)
            return;
        if (waited)
            faults << "a held box's condition never came";
        held_.invalidate();
    }

    Seen s;
    s.title = box->windowTitle();
    s.flags = box->windowFlags();
    s.fixedSize = box->minimumSize() == box->maximumSize();
    s.frame = box->frameGeometry();
    if (auto *label = box->findChild<QLabel *>())
        s.text = label->text();
    WxMessageButton *target = nullptr;
    // Past the end of the script the answer is Escape. With answers {6}, the second box finds
    // next_ at 1, is reported as unexpected and still gets closed.
    const unsigned answer = next_ < answers_.size() ? answers_[next_] : kEscape;
    // Creation order is layout order: the box adds its buttons left to right.
    for (WxMessageButton *b : box->findChildren<WxMessageButton *>()) {
        s.ids.push_back(b->id());
        s.texts << b->text();
        if (b->autoDefault())
            s.autoDefault.push_back(b->id());
        if (b->id() == answer)
            target = b;
    }
    // Recorded before the checks, so seen.size() in the fault text is the box's number counted
    // from 1.
    seen.push_back(s);
    if (next_ >= answers_.size())
        faults << QString("unexpected box: %1").arg(s.text);
    else if (answer != kEscape && !target)
        faults << QString("box %1 has no button %2").arg(seen.size()).arg(answer);
    // Advanced before the click, which runs the connected slots at once: the answer is used up
    // whatever they do.
    ++next_;
    if (target)
        target->click();
    else
        QTest::keyClick(box, Qt::Key_Escape);
}

} // namespace calvex::test
