#pragma once
// Answers the modal WxMessageBox dialogs a test provokes, from a script: each answer is the
// id of the button to click, or kEscape to press Escape. Every box shown is recorded (its
// text, title, flags and buttons). A box that stays invisible for 50 polls, a scripted button
// the box lacks, or a box beyond the script is recorded as a fault and closed with Escape, so
// a wrong test never hangs.

#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace calvex::test
{

class MessageBoxScript : public QObject
{
public:
    static constexpr unsigned kEscape = 0;

    struct Seen {
        QString text;
        QString title;
        Qt::WindowFlags flags;
        std::vector<unsigned> ids;         // buttons left to right
        QStringList texts;                 // their texts
        std::vector<unsigned> autoDefault; // ids of the auto-default buttons
        bool fixedSize = false;
        QRect frame; // where the box was shown, its frame included
    };

    explicit MessageBoxScript(std::vector<unsigned> answers);

    std::vector<Seen> seen;
    QStringList faults;

    // Holds each box open, the event loop running, until cond holds (at most about 30 s, then
    // a fault), before answering it: a failure message the user reads while the camera streams.
    void holdUntil(std::function<bool()> cond) { hold_ = std::move(cond); }
    // The most boxes that were shown at one time.
    int mostShown = 0;

    // Runs the event loop until every notice (WxMessageBox::notify) has opened and been
    // answered, at most about 10 s: the boxes of frame and engine handlers open only once
    // those have returned. False when one is still up.
    bool settle();

private:
    void poll();

    std::vector<unsigned> answers_;
    size_t next_ = 0;
    int waitPolls_ = 0;
    std::function<bool()> hold_;
    QElapsedTimer held_; // since the box now up was first polled
    QTimer timer_;
};

// How many windows of type T are shown now (boxes that wait for the event loop are not).
template <typename T> int shownCount()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<T *>(w) && w->isVisible())
            ++n;
    return n;
}

} // namespace calvex::test
