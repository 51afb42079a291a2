/*
 * Puts the histogram drawing above a channel list and two level buttons and relays their signals.
 * Histograms, levels and channels set from outside go straight to the drawing. A choice in the
 * list is only emitted: the listener has to set the drawing's channel in response.
 */
#include "app/panels/wxhistpanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QThread>

#include "app/app_globals.h"
#include "app/panels/panel_controls.h"
#include "app/panels/wxhistwidget.h"

using namespace calvex::panels;

WxHistPanel::WxHistPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxHistPanel::initNavBar()
{
    makeNavBar(":/images/histogram.png", "ids_histogram", parent_);
}

void WxHistPanel::initGroupBox()
{
    widget_ = new WxHistWidget;
    widget_->setFixedHeight(DpiScale(120));
    connect(widget_, &WxHistWidget::levelChanged, this, &WxHistPanel::levelChanged);
    channels_ = new QComboBox;
    // Filled before the connect below, so this first fill does not emit currentIndexChanged.
    fillColourChannels();
    connect(channels_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxHistPanel::currentIndexChanged);
    auto *dft = button("ids_defaults");
    auto *autoBtn = button("ids_auto");
    connect(dft, &QPushButton::clicked, this, &WxHistPanel::clickedHisDft);
    connect(autoBtn, &QPushButton::clicked, this, &WxHistPanel::clickedHisAuto);
    auto *grid = new QGridLayout;
    // Eight columns: the drawing spans them all, the row below splits them 2 + 3 + 3.
    grid->addWidget(widget_, 0, 0, 7, 8);
    grid->addWidget(channels_, 7, 0, 1, 2);
    grid->addWidget(dft, 7, 2, 1, 3);
    grid->addWidget(autoBtn, 7, 5, 1, 3);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);
}

void WxHistPanel::fillColourChannels()
{
    // The order matters: an entry's index is the drawing's channel number, 0 to 3.
    for (const char *id : {"ids_red", "ids_green", "ids_blue", "ids_rgb"})
        channels_->addItem(text(id));
    channels_->setCurrentIndex(3);
    widget_->setHistogramChannel(3);
}

void WxHistPanel::setHistogram(const float (*hist)[256])
{
    Q_ASSERT(QThread::currentThread() == thread());
    widget_->setHistogram(hist);
}

// The refill's index changes reach the camera like the user's choices.
void WxHistPanel::setHistMode(int mode)
{
    // Clearing a list with a selection emits index -1, and the first entry added then emits 0. A
    // mode other than 0 or 1 leaves the list empty.
    channels_->clear();
    if (mode == 1) {
        channels_->addItem(text("ids_gray"));
        // Grey is entry 0 of its list but channel 4 of the drawing, so the index cannot be used
        // here.
        widget_->setHistogramChannel(4);
    } else if (mode == 0) {
        fillColourChannels();
    }
}

void WxHistPanel::setHistogramChannel(unsigned char channel)
{
    widget_->setHistogramChannel(channel);
}

void WxHistPanel::setLevel(const unsigned short *low, const unsigned short *high)
{
    widget_->setLevel(low, high);
}
