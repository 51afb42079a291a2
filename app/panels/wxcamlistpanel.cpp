/*
 * Keeps a list of camera entries in step with a column of clickable labels, with a separator line
 * after each. A label is given its entry's position in camList_, and a click brings that position
 * back to look up the entry and emit it whole. Entries are removed only all together, so the
 * positions stay valid until the list is cleared.
 */
#include "app/panels/wxcamlistpanel.h"

#include <QFrame>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/panels/wxlabel.h"

namespace
{
QFrame *separator()
{
    auto *line = new QFrame;
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    return line;
}
} // namespace

WxCamListPanel::WxCamListPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    // A queued connection can carry WXCamList only once the type is registered.
    qRegisterMetaType<WXCamList>("WXCamList");
    initPanel();
}

void WxCamListPanel::initNavBar()
{
    makeNavBar(":/images/camera.png", "ids_cameralist", parent_);
}

void WxCamListPanel::initGroupBox()
{
    listLayout_ = new QVBoxLayout;
    listLayout_->addWidget(separator());
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(listLayout_);
}

void WxCamListPanel::addCam(const QString &name, int type, int index)
{
    for (const WXCamList &e : camList_)
        if (e.type == type && e.name == name)
            return;
    camList_.append(WXCamList{type, name, index});
    // The entry is already appended, so size minus one is its own position, 0 for the first
    // camera.
    auto *label = new WxLabel(name, type, camList_.size() - 1);
    listLayout_->addWidget(label);
    listLayout_->addWidget(separator());
    connect(label, &WxLabel::onCamClicked, this, &WxCamListPanel::onCamClicked,
            Qt::DirectConnection);
}

void WxCamListPanel::remove(QLayout *layout)
{
    // Taking item 0 moves the rest down, so the loop ends when takeAt returns null. A layout item
    // does not own its widget, which is why the widget is deleted separately. A nested layout is
    // its own item, so it is emptied first and then deleted as item.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout())
            remove(inner);
        else if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
}

void WxCamListPanel::clearCamList()
{
    remove(listLayout_);
    // listLayout_ itself survives the removal, so only the leading separator has to be put back,
    // as initGroupBox did.
    listLayout_->addWidget(separator());
    camList_.clear();
}

void WxCamListPanel::onCamClicked(int index)
{
    if (index >= 0 && index < camList_.size())
        emit camClicked(camList_[index]);
}
