/*
 * Assembles the options dialog from five panels in a tab widget whose tab bar is hidden, with a
 * column of exclusive buttons in its place. A click travels from the button group as an id, which
 * is used directly as the tab index. The panels are filled from the main window once, during
 * construction, and OK or Cancel here only closes the dialog with its result.
 */
#include "app/wxsetdlg.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/wxcalibmanager.h"
#include "app/panels/wxoptionpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/panels/wxshapesetpanel.h"
#include "app/wxlangpanel.h"

// The panels and frames start without a parent; the layouts and the tab widget take them over
// below, so the dialog ends up owning them all.
WxSetDlg::WxSetDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint),
      buttons_(new QButtonGroup(this)), pages_(new QTabWidget), rightFrame_(new QFrame),
      savePanel_(new WxSavePanel(true)), langPanel_(new WxLangPanel),
      optionPanel_(new WxOptionPanel), shapeSetPanel_(new WxShapeSetPanel),
      calibManagerPanel_(new WxCalibManagerPanel(nullptr))
{
    setStyleSheet(";");

    // Left column: the page buttons, one checked at a time.
    auto *leftFrame = new QFrame;
    leftFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *leftLayout = new QVBoxLayout(leftFrame);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    static const char *const kTitles[] = {"ids_save", "ids_misclang", "ids_measurelist",
                                          "ids_object", "ids_beilv"};
    for (int id = 0; id < 5; ++id) {
        auto *button = new QPushButton(g_ml->value(kTitles[id]));
        button->setCheckable(true);
        button->setChecked(id == 0);
        // The id has to be given: Qt's automatic ids are negative, and none of them would match a
        // tab index.
        buttons_->addButton(button, id);
        leftLayout->addWidget(button);
    }
    leftLayout->addStretch(1);
    buttons_->setExclusive(true);
    connect(buttons_, &QButtonGroup::idClicked, this, &WxSetDlg::onButtonClicked);

    // Right column: the pages, switched by the buttons only.
    rightFrame_->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *rightLayout = new QVBoxLayout(rightFrame_);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(pages_);
    pages_->tabBar()->hide();
    // The order must stay that of kTitles, since position is the only link between a button and
    // its page: button 2, "ids_measurelist", opens optionPanel_, the third tab. Button 0 starts
    // checked because the first tab added becomes the current one.
    QWidget *const pages[] = {savePanel_, langPanel_, optionPanel_, shapeSetPanel_,
                              calibManagerPanel_};
    for (QWidget *page : pages)
        pages_->addTab(page, QString());

    auto *top = new QHBoxLayout;
    top->addWidget(leftFrame);
    top->addWidget(rightFrame_);
    top->setSpacing(5);

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    cancel->setObjectName("cancel");
    ok->setObjectName("ok");
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    bottom->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    // The widgets in top get the dialog as their parent only here, when their layout joins one
    // that is installed on it.
    layout->addLayout(top);
    layout->addLayout(bottom);
    setFixedWidth(640);
    setFixedHeight(480);
    rightFrame_->setFocus();

    // Without a main window the pages keep the state their constructors gave them. A language code
    // that is not in the table leaves the language page's choice unchanged.
    if (g_mw) {
        savePanel_->setParams(g_mw->saveParams);
        langPanel_->setLanguage(g_mw->language);
        optionPanel_->setStates(g_mw->measureStates);
        calibManagerPanel_->setCalibrations(g_mw->calibrations);
    }
}

// Runs on clicks only: idClicked is not emitted when code checks a button, so a page chosen by
// code needs its button checked and its index set.
void WxSetDlg::onButtonClicked(int id)
{
    pages_->setCurrentIndex(id);
}
