#pragma once
// The application's one question and notice dialog: a word-wrapped text above a separator and
// a row of buttons chosen by a bit mask. Button ids (one bit each): 1 no, 2 yes, 4 no to all,
// 8 yes to all, 16 continue, 32 reset, 64 cancel (also the result of Escape or the close
// button), 128 OK. GUI thread only.

#include <QDialog>
#include <QPushButton>

class QHBoxLayout;

// The notice kind of a failed stitching or depth-of-field run, whichever part tells it (the
// engine's report, a build that failed, a result that could not be made): one box a failure.
inline constexpr char kLiveProcessingNotice[] = "live processing";

class WxMessageButton : public QPushButton
{
    Q_OBJECT
public:
    WxMessageButton(unsigned id, QWidget *parent);
    unsigned id() const { return id_; }

private:
    unsigned id_;
};

class WxMessageBox : public QDialog
{
    Q_OBJECT
public:
    WxMessageBox(QWidget *parent, QString text, unsigned buttons, unsigned defaultButton);

    // Runs the box modally; the id of the pressed button, or 64 when closed without one.
    // Never from a frame, timer or engine handler: its event loop would run the next frame
    // inside this one (or hold the capture that waits for the handler); use notify there.
    unsigned display();
    // Tells text in an OK box without waiting for it: the box opens once control is back in
    // the event loop, window-modal over parent's window, and goes when closed, so frames and
    // timers run on while it is up. While a notice of kind waits or is open another of that
    // kind is dropped: a failure that repeats frame after frame is told once.
    static void notify(QWidget *parent, const QString &text, const QString &kind);
    // Opens every notice that waits and returns once each has been answered: for a program
    // that ends, after which no notice would open.
    static void finishNotices();
    // Takes every notice that waits or is open off the list and gives its text, for a program
    // that ends with nobody to answer a box (its boxes are left as they are).
    static QStringList takeNotices();
    // Whether a notice of kind waits to open or is open; how many of any kind do.
    static bool isNoticeUp(const QString &kind);
    static int noticesUp();
    // Places the box beside w's window (below it, else above, right or left, on w's screen)
    // rather than centred over it, so that the fields a message is about stay in view.
    void keepClearOf(const QWidget *w);

private slots:
    void messageBtnClicked();

private:
    void addHandleBtns(unsigned id, QString text);
    void initHandleBtns(const unsigned &buttons);

    unsigned result_ = 64;
    unsigned defaultButton_;
    QHBoxLayout *buttonRow_ = nullptr;
};
