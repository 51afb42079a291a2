/*
 * Gives the white-balance forms their shared pieces: the navigation bar, the value rows and the
 * slider update. A form makes its rows and places those it shows in a grid. Once that layout is
 * set on groupBox_, adoptUnplaced can take the rest.
 */
#include "app/panels/wxwbpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxWBPanel::WxWBPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent) {}

void WxWBPanel::initNavBar()
{
    makeNavBar(":/images/wb.png", "ids_whitebalance", parent_);
}

WxWBPanel::Row WxWBPanel::makeRow(const char *captionId, int min, int max, int position)
{
    Row r;
    r.caption = label(text(captionId));
    r.slider = slider(min, max, position);
    r.slider->setMaximumHeight(16);
    r.value = label(QString::number(position));
    connect(r.slider, &QSlider::sliderPressed, this, &WxWBPanel::sliderPressed);
    connect(r.slider, &QSlider::sliderReleased, this, &WxWBPanel::sliderReleased);
    return r;
}

void WxWBPanel::placeRow(QGridLayout *grid, int row, const Row &r)
{
    grid->addWidget(r.caption, row, 0, Qt::AlignLeft);
    grid->addWidget(r.value, row, 7, Qt::AlignRight);
    grid->addWidget(r.slider, row + 1, 0, 1, 8);
}

void WxWBPanel::adoptUnplaced(std::initializer_list<QWidget *> widgets)
{
    // Placed widgets get their parent when the layout is set on groupBox_; called earlier, this
    // would hide them too. The explicit hide() keeps a widget hidden when the body is shown.
    for (QWidget *w : widgets)
        if (!w->parent()) {
            w->setParent(groupBox_);
            w->hide();
        }
}

// For example, 4294967295 becomes -1, so negative numbers survive the unsigned parameters.
void WxWBPanel::setSlider(QSlider *s, unsigned int value, unsigned int min, unsigned int max)
{
    // The camera's numbers are 32-bit and reach the slider as signed values.
    setRange(s, static_cast<int>(value), static_cast<int>(min), static_cast<int>(max));
}
