#pragma once
// The application's one question and notice dialog: a word-wrapped text above a separator and
// a row of buttons chosen by a bit mask. Button ids (one bit each): 1 no, 2 yes, 4 no to all,
// 8 yes to all, 16 continue, 32 reset, 64 cancel (also the result of Escape or the close
// button), 128 OK. GUI thread only.

#include <QDialog>
#include <QPushButton>

class QHBoxLayout;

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
    unsigned display();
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
