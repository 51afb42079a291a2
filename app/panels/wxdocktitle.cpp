/*
 * Builds a title bar with one button at the right, whose click leaves as hideDock; the closing
 * slot closes a parent that is a dock and then emits closeDock.
 */
#include "app/panels/wxdocktitle.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

WxDockTitle::WxDockTitle(eDockType type, QWidget *parent) : QWidget(parent), type_(type)
{
    setStyleSheet(";");
    initTitleBar();
}

void WxDockTitle::initTitleBar()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QPushButton(this);
    button->setMinimumSize(20, 20);
    button->setIcon(QIcon(":/images/hide.png"));
    button->setStyleSheet("border: 0px");
    layout->addWidget(button, 0, Qt::AlignRight);
    // Signal to signal: the title bar folds nothing itself and leaves that to the receiver.
    connect(button, &QPushButton::clicked, this, &WxDockTitle::hideDock);
}

void WxDockTitle::onClickClose()
{
    if (auto *dock = qobject_cast<QDockWidget *>(parentWidget()))
        dock->close();
    emit closeDock(type_);
}
