/*
 * Builds the buttons and resolution lists that capture panels share, and offers the calls that
 * fill, select and enable them. The button and list pointers are null until buildButtonRow and
 * buildResolutionGrid have run, and the other methods use them unchecked, so a derived panel must
 * build both first. User input leaves through signals connected straight to the panel's own
 * signals.
 */
#include "app/panels/wxcapturepanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/app_globals.h"
#include "app/panels/panel_controls.h"

using namespace calvex::panels;

int ICONBUTTONHEIGHT = 48;

// Nothing is built here, because a virtual call made during this constructor would not reach the
// overrides of a derived panel.
WxCapturePanel::WxCapturePanel(QWidget *parent) : WxPanel(nullptr), parent_(parent) {}

void WxCapturePanel::initNavBar()
{
    makeNavBar(":/images/res.png", "ids_capres", parent_);
}

QHBoxLayout *WxCapturePanel::buildButtonRow()
{
    // The container is the buttons' first parent; the layout moves them into the group box.
    auto makeButton = [this](const char *icon, const char *id) {
        auto *b = new QPushButton(QIcon(icon), buttonText(id), parent_);
        // Both buttons start disabled and become usable through enableUI, code 0 for snap and 1
        // for record.
        b->setEnabled(false);
        b->setFixedHeight(ICONBUTTONHEIGHT);
        b->setIconSize(QSize(DpiScale(45), DpiScale(45)));
        return b;
    };
    snapBtn_ = makeButton(":/images/capture.png", "ids_snap");
    connect(snapBtn_, &QPushButton::clicked, this, &WxCapturePanel::clickedBtnCapture);
    recordBtn_ = makeButton(":/images/record_start.png", "ids_reco");
    connect(recordBtn_, &QPushButton::clicked, this, &WxCapturePanel::clickedBtnRecord);
    snapBtn_->setShortcut(Qt::Key_F8);
    recordBtn_->setShortcut(Qt::Key_F9);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(snapBtn_);
    buttons->addWidget(recordBtn_);
    return buttons;
}

QGridLayout *WxCapturePanel::buildResolutionGrid(int listSpan)
{
    previewBox_ = new QComboBox;
    // This signal comes for changes made by code as well as by the user, so filling or clearing
    // the list also reaches curPrevResIndexChanged unless signals are blocked.
    connect(previewBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxCapturePanel::curPrevResIndexChanged);
    snapBox_ = new QComboBox;
    connect(snapBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxCapturePanel::curSnapResIndexChanged);
    auto *grid = new QGridLayout;
    auto *previewLabel = label(text("IDD_CAMERATRIGGER.live"));
    auto *snapLabel = label(text("ids_snap") + ":");
    previewLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    snapLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(previewLabel, 0, 0);
    // The list starts in column 1 and spans one row and listSpan columns. With a span of 3 it
    // covers columns 1 to 3.
    grid->addWidget(previewBox_, 0, 1, 1, listSpan);
    grid->addWidget(snapLabel, 1, 0);
    grid->addWidget(snapBox_, 1, 1, 1, listSpan);
    return grid;
}

// The codes do not follow the screen order: 2 is the snap list in row 1 and 3 the preview list in
// row 0. Other codes are ignored.
void WxCapturePanel::enableUI(int code, bool on)
{
    switch (code) {
    case 0:
        snapBtn_->setEnabled(on);
        break;
    case 1:
        recordBtn_->setEnabled(on);
        break;
    case 2:
        snapBox_->setEnabled(on);
        break;
    case 3:
        previewBox_->setEnabled(on);
        break;
    default:
        break;
    }
}

void WxCapturePanel::clearComBox()
{
    // Clearing a list that has a current item emits its index signal with -1.
    previewBox_->clear();
    snapBox_->clear();
}

void WxCapturePanel::appendPreviewRes(const QString &text)
{
    // The first item added to an empty list becomes current, so the index signal fires with 0.
    // Later additions leave the selection alone.
    previewBox_->addItem(text);
}

void WxCapturePanel::appendSnapRes(const QString &text)
{
    snapBox_->addItem(text);
}

void WxCapturePanel::setPreviewBoxIndex(int index)
{
    // Selecting the index that is already current emits nothing, and -1 leaves no entry selected.
    previewBox_->setCurrentIndex(index);
}

void WxCapturePanel::setSnapBoxIndex(int index)
{
    snapBox_->setCurrentIndex(index);
}

void WxCapturePanel::setRecordState(bool recording)
{
    // The button shows what a click would do next, so a running recording gets the stop icon and
    // text. Only the look changes here; no signal is emitted.
    recordBtn_->setIcon(
        QIcon(recording ? ":/images/record_stop.png" : ":/images/record_start.png"));
    recordBtn_->setText(buttonText(recording ? "ids_stop" : "ids_reco"));
    // Setting the text can replace a mnemonic shortcut; F9 stays the record key.
    recordBtn_->setShortcut(Qt::Key_F9);
}
