#include "app/wxmessagebox.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"

namespace
{
// A notice from its asking to its answer: for whom and what (while it waits for the event
// loop), then its box.
struct Notice {
    QPointer<QWidget> owner;
    bool owned = false;
    QString text;
    const WxMessageBox *box = nullptr;
};

// The notices that wait for the event loop or are open, by kind. GUI thread only.
QHash<QString, Notice> &notices()
{
    static QHash<QString, Notice> byKind;
    return byKind;
}

// A notice is done when answered (its deletion comes a turn of the event loop later) or when
// it goes with its window unanswered; a later notice of its kind may open from then on.
void endNotice(const QString &kind, const WxMessageBox *box)
{
    const auto it = notices().find(kind);
    if (it != notices().end() && it->box == box)
        notices().erase(it);
}

// Opens the waiting notice of kind, window-modal, without waiting for it; null when it is no
// longer waiting (opened already, or its window went: nobody is left to tell).
WxMessageBox *openNotice(const QString &kind)
{
    const auto it = notices().find(kind);
    if (it == notices().end() || it->box)
        return nullptr;
    if (it->owned && !it->owner) {
        notices().erase(it);
        return nullptr;
    }
    auto *box = new WxMessageBox(it->owner, it->text, 128, 128);
    box->setAttribute(Qt::WA_DeleteOnClose);
    it->box = box;
    QObject::connect(box, &QDialog::finished, [kind, box] { endNotice(kind, box); });
    QObject::connect(box, &QObject::destroyed, [kind, box] { endNotice(kind, box); });
    box->open();
    return box;
}
} // namespace

WxMessageButton::WxMessageButton(unsigned id, QWidget *parent) : QPushButton(parent), id_(id)
{
    setMinimumWidth(80);
}

WxMessageBox::WxMessageBox(QWidget *parent, QString text, unsigned buttons, unsigned defaultButton)
    : QDialog(parent), defaultButton_(defaultButton)
{
    setWindowTitle(QString::fromLocal8Bit(get__APP_NAME()));
    setWindowFlags(windowFlags() &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowMaximizeButtonHint));

    auto *label = new QLabel(text, this);
    label->setMinimumWidth(320);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    label->setContentsMargins(4, 0, 4, 4);
    label->setIndent(2);
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(label);

    buttonRow_ = new QHBoxLayout;
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->addStretch(1);
    initHandleBtns(buttons);

    auto *line = new QFrame(this);
    line->setContentsMargins(4, 4, 4, 4);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 4);
    layout->setSpacing(4);
    layout->addLayout(textRow);
    layout->addStretch(1);
    layout->addWidget(line);
    layout->addLayout(buttonRow_);
    setFixedSize(sizeHint());
}

unsigned WxMessageBox::display()
{
    if (exec() == QDialog::Accepted)
        return result_;
    result_ = 64;
    return result_;
}

void WxMessageBox::notify(QWidget *parent, const QString &text, const QString &kind)
{
    if (notices().contains(kind))
        return;
    notices().insert(kind, Notice{parent, parent != nullptr, text, nullptr});
    QTimer::singleShot(0, QCoreApplication::instance(), [kind] { openNotice(kind); });
}

void WxMessageBox::finishNotices()
{
    // Each answer may raise another notice (a window closing on it): until none is left.
    while (!notices().isEmpty()) {
        const QString kind = notices().begin().key();
        const Notice &n = notices().begin().value();
        WxMessageBox *opened = n.box ? const_cast<WxMessageBox *>(n.box) : openNotice(kind);
        if (!opened)
            continue; // its window went: it is gone from the list
        const QPointer<WxMessageBox> box(opened);
        QEventLoop answered;
        connect(box, &QDialog::finished, &answered, &QEventLoop::quit);
        connect(box, &QObject::destroyed, &answered, &QEventLoop::quit);
        if (box->isVisible())
            answered.exec();
        endNotice(kind, opened);
    }
}

QStringList WxMessageBox::takeNotices()
{
    QStringList texts;
    for (const Notice &n : notices())
        texts << n.text;
    notices().clear();
    return texts;
}

bool WxMessageBox::isNoticeUp(const QString &kind)
{
    return notices().contains(kind);
}

int WxMessageBox::noticesUp()
{
    return notices().size();
}

void WxMessageBox::keepClearOf(const QWidget *w)
{
    if (!w)
        return;
    const QWidget *win = w->window();
    const QRect avoid = win->frameGeometry();
    const QScreen *screen = win->screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect();
    // The box's frame is not known before it is shown: take it to be the window's.
    const QRect inner = win->geometry();
    const QSize frame(avoid.width() - inner.width(), avoid.height() - inner.height());
    const QSize outer = size() + frame;
    const int gap = 8;
    const auto clampX = [&](int x) {
        return avail.isEmpty()
                   ? x
                   : std::max(avail.left(), std::min(x, avail.right() + 1 - outer.width()));
    };
    const auto clampY = [&](int y) {
        return avail.isEmpty()
                   ? y
                   : std::max(avail.top(), std::min(y, avail.bottom() + 1 - outer.height()));
    };
    const int cx = clampX(avoid.center().x() - outer.width() / 2);
    const int cy = clampY(avoid.center().y() - outer.height() / 2);
    const QPoint places[] = {
        {cx, avoid.bottom() + 1 + gap},
        {cx, avoid.top() - gap - outer.height()},
        {avoid.right() + 1 + gap, cy},
        {avoid.left() - gap - outer.width(), cy},
    };
    for (const QPoint &p : places)
        if (avail.isEmpty() || avail.contains(QRect(p, outer))) {
            move(p);
            return;
        }
    // No side has room: below, as far as the screen allows.
    move(cx, clampY(places[0].y()));
}

void WxMessageBox::messageBtnClicked()
{
    if (auto *b = qobject_cast<WxMessageButton *>(sender()))
        result_ = b->id();
    accept();
}

void WxMessageBox::addHandleBtns(unsigned id, QString text)
{
    auto *b = new WxMessageButton(id, this);
    b->setText(text);
    b->setAutoDefault(id == defaultButton_);
    connect(b, &QPushButton::clicked, this, &WxMessageBox::messageBtnClicked);
    buttonRow_->addWidget(b);
}

void WxMessageBox::initHandleBtns(const unsigned &buttons)
{
    struct Btn {
        unsigned id;
        const char *textId;
    };
    // Left to right, whatever the order of the bits.
    static const Btn kOrder[] = {
        {2, "ids_yes"},      {1, "ids_no"},      {8, "IDD_PROMTSAVE.yes"}, {4, "IDD_PROMTSAVE.no"},
        {16, "IDD_SFT.con"}, {64, "ids_cancel"}, {128, "ids_ok"},          {32, "IDD_SFT.res"},
    };
    for (const Btn &b : kOrder)
        if (buttons & b.id)
            addHandleBtns(b.id, g_ml->value(b.textId));
}
