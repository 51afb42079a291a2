/*
 * Offers two ways to set the speed, a coarse level slider or a bandwidth slider with a frame-rate
 * slider, and shows one of them at a time. Both sets are built together into one grid, and
 * showRows swaps them by visibility alone, so values and connections survive a switch. Changes of
 * level and bandwidth leave as signals.
 */
#include "app/panels/wxframepanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxFramePanel::WxFramePanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxFramePanel::initNavBar()
{
    makeNavBar(":/images/speed.png", "ids_framerate", parent_);
}

namespace
{
// name, stretch, value, stretch, end: one caption row above a slider.
QHBoxLayout *captionRow(QLabel *name, QLabel *value, QLabel *end)
{
    auto *row = new QHBoxLayout;
    row->addWidget(name);
    row->addStretch();
    row->addWidget(value);
    row->addStretch();
    row->addWidget(end);
    return row;
}
} // namespace

void WxFramePanel::initGroupBox()
{
    speedSlider = slider(0, 3, 0);
    speedSlider->setTickInterval(1);
    speedSlider->setTickPosition(QSlider::TicksAbove);
    // Gets neither a range nor a connection in this method, unlike the other two sliders.
    frameRateSlider = new QSlider(Qt::Horizontal);
    bandWidthSlider = slider(0, 100, 100);
    bandWidthSlider->setTickInterval(1);
    lowLabel_ = label(text("IDD_CAMERASPEED.low"));
    highLabel_ = label(text("IDD_CAMERASPEED.high"));
    bandWidthNameLabel_ = label(text("ids_bandw"));
    bandWidthValueLabel = label("100%");
    bandWidthMaxLabel_ = label("100%");
    frameRateNameLabel_ = label(text("ids_framerate"));
    frameRateValueLabel = label(QString());
    frameRateRangeLabel = label(QString());
    auto *comment = label(text("IDD_CAMERASPEED.com"));
    comment->setWordWrap(true);

    // Connected after the sliders have their starting values, so building the panel reports no
    // change.
    connect(speedSlider, &QSlider::valueChanged, this,
            &WxFramePanel::onValueChangedFrameSpeedLevel);
    connect(bandWidthSlider, &QSlider::valueChanged, this, &WxFramePanel::valueBandWidthChanged);

    auto *grid = new QGridLayout;
    grid->addWidget(lowLabel_, 0, 0, Qt::AlignLeft);
    grid->addWidget(highLabel_, 0, 7, Qt::AlignRight);
    grid->addWidget(speedSlider, 1, 0, 1, 8);
    // Rows 0 and 1 belong to the coarse set, rows 2 to 5 to the precise one. Hidden widgets take
    // no room in the grid, so the set in use closes up above the comment.
    grid->addLayout(captionRow(bandWidthNameLabel_, bandWidthValueLabel, bandWidthMaxLabel_), 2, 0,
                    1, 8);
    grid->addWidget(bandWidthSlider, 3, 0, 1, 8);
    grid->addLayout(captionRow(frameRateNameLabel_, frameRateValueLabel, frameRateRangeLabel), 4, 0,
                    1, 8);
    grid->addWidget(frameRateSlider, 5, 0, 1, 8);
    grid->addWidget(comment, 6, 0, 4, 8);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);
}

void WxFramePanel::onValueChangedFrameSpeedLevel(int value)
{
    emit valueFrameSpeedChanged(value);
}

void WxFramePanel::showRows(bool precise)
{
    // A widget added to either set must also be entered in the matching array, or it stays visible
    // in both modes. Building hides nothing, so one of the two methods below has to be called to
    // choose a set.
    QWidget *const speed[] = {speedSlider, lowLabel_, highLabel_};
    for (QWidget *w : speed)
        w->setVisible(!precise);
    QWidget *const rows[] = {frameRateSlider,     bandWidthSlider,    bandWidthNameLabel_,
                             bandWidthValueLabel, bandWidthMaxLabel_, frameRateNameLabel_,
                             frameRateValueLabel, frameRateRangeLabel};
    for (QWidget *w : rows)
        w->setVisible(precise);
}

void WxFramePanel::showPreciseFramerate()
{
    showRows(true);
}

void WxFramePanel::showFramrate()
{
    showRows(false);
}

void WxFramePanel::setFrameSpeedValue(unsigned int value, unsigned int min, unsigned int max)
{
    // The slider works in int, so the three numbers must not exceed its largest value.
    setRange(speedSlider, static_cast<int>(value), static_cast<int>(min), static_cast<int>(max));
}
