/*
 * Runs two toggle actions that exclude each other: a click flips that mode's flag, enables or
 * disables the other action and emits the mode. The signal does not say start or stop, so a
 * receiver has to read isStitching() or isEdf(), which change before the emit. Both actions stay
 * disabled until enableAdv() turns them on.
 */
#include "app/panels/wxadvbar.h"

#include <QAction>
#include <QIcon>

#include "app/app_globals.h"
#include "app/map_loader.h"

WxAdvBar::WxAdvBar(QWidget *parent) : QToolBar(parent)
{
    setStyleSheet(";");
    setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);
    stitchAction_ =
        new QAction(QIcon(":/images/evf.svg"), escapeMnemonic(g_ml->value("ids_stitch")), this);
    connect(stitchAction_, &QAction::triggered, this, &WxAdvBar::onEVFActionClicked);
    edfAction_ =
        new QAction(QIcon(":/images/edf.svg"), escapeMnemonic(g_ml->value("ids_edf")), this);
    connect(edfAction_, &QAction::triggered, this, &WxAdvBar::onEDFActionClicked);
    addAction(stitchAction_);
    addAction(edfAction_);
    stitchAction_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_T));
    edfAction_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F));
    enableAdv(false);
}

void WxAdvBar::onEVFActionClicked()
{
    const bool old = stitching_;
    stitching_ = !stitching_;
    // The old state doubles as the other action's enable flag: starting passes false, stopping
    // passes true.
    edfAction_->setEnabled(old);
    emit process(eAdvStitch);
}

void WxAdvBar::onEDFActionClicked()
{
    const bool old = edf_;
    edf_ = !edf_;
    stitchAction_->setEnabled(old);
    emit process(eAdvEdf);
}

void WxAdvBar::reset()
{
    // At most one mode is ended per call, and neither action's enabled state is changed here.
    if (stitching_) {
        stitching_ = false;
        emit process(eAdvStitch);
    } else if (edf_) {
        edf_ = false;
        emit process(eAdvEdf);
    }
}

void WxAdvBar::enableAdv(bool enabled)
{
    stitchAction_->setEnabled(enabled);
    edfAction_->setEnabled(enabled);
}
