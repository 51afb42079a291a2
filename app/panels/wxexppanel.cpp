/*
 * Builds the shared body of the exposure panels and keeps the auto-exposure box in step with what
 * may be operated and reported. User input leaves as signals, and the camera's answers come back
 * through the setters and enable operations. The box decides both ways: it selects which sliders
 * are enabled and which slider changes are emitted. Each control pointer stays null until
 * buildBody creates it, and the optional ones stay null for good, which is why the operations test
 * for null.
 */
#include "app/panels/wxexppanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"
#include "app/shell_helpers.h"

using namespace calvex::panels;

namespace
{
QSlider *expSlider()
{
    auto *s = new QSlider(Qt::Horizontal);
    s->setMaximumHeight(16);
    return s;
}
} // namespace

// No controls are built here: initGroupBox is pure virtual at this level, so a concrete class has
// to start the building from its own constructor.
WxExpPanel::WxExpPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent) {}

void WxExpPanel::initNavBar()
{
    makeNavBar(":/images/exposure.png", "ids_expandgain", parent_);
}

void WxExpPanel::buildBody(bool withTarget, bool withLowLight)
{
    // One grid of eight columns: captions at the left, values at the right, sliders across.
    // Row 1 holds the low-light box, rows 2 and 3 the target.
    auto *grid = new QGridLayout;
    autoExp_ = checkBox("ids_autoe");
    grid->addWidget(autoExp_, 0, 0, 1, 8, Qt::AlignLeft);
    defBtn_ = button("ids_defaults");
    if (withLowLight) {
        llc_ = checkBox("IDD_CAMERAEXPOSURE.ll");
        llc_->setEnabled(false);
        grid->addWidget(llc_, 1, 0, 1, 8, Qt::AlignLeft);
    }
    if (withTarget) {
        grid->addWidget(label(text("ids_expta")), 2, 0, Qt::AlignLeft);
        target_ = expSlider();
        // The range comes before the value, because QSlider's default maximum of 99 would cut 120
        // down to 99.
        target_->setRange(16, 220);
        target_->setValue(120);
        grid->addWidget(target_, 3, 0, 1, 8);
        targetLabel_ = label("120");
        grid->addWidget(targetLabel_, 2, 7, Qt::AlignRight);
    }
    grid->addWidget(label(text("ids_expti")), 4, 0, Qt::AlignLeft);
    time_ = expSlider();
    grid->addWidget(time_, 5, 0, 1, 8);
    timeBtn_ = new QPushButton("10ms");
    grid->addWidget(timeBtn_, 4, 7, Qt::AlignRight);
    grid->addWidget(label(text("ids_gain")), 6, 0, Qt::AlignLeft);
    gain_ = expSlider();
    grid->addWidget(gain_, 7, 0, 1, 8);
    gainLabel_ = label("1.00");
    grid->addWidget(gainLabel_, 6, 7, Qt::AlignRight);
    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    column->addWidget(defBtn_);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);

    // The box's own state is the auto-exposure state; a click only reports it, and the
    // container answers with the enable operations.
    connect(autoExp_, &QCheckBox::stateChanged, this, &WxExpPanel::stateAEChanged);
    if (llc_)
        connect(llc_, &QCheckBox::stateChanged, this, &WxExpPanel::stateLLCChanged);
    connect(defBtn_, &QPushButton::clicked, this, &WxExpPanel::clickedExpDft);
    connect(timeBtn_, &QPushButton::clicked, this, &WxExpPanel::valueExpTimeEdit);
    if (target_)
        connect(target_, &QSlider::valueChanged, this, &WxExpPanel::onValueChangedAETgt);
    connect(time_, &QSlider::valueChanged, this, &WxExpPanel::onValueChangedExpTime);
    connect(gain_, &QSlider::valueChanged, this, &WxExpPanel::onValueChangedExpGain);
    // target_ is null in a panel built without the target rows, hence the test inside the loop.
    for (QSlider *s : {target_, time_, gain_}) {
        if (!s)
            continue;
        connect(s, &QSlider::sliderPressed, this, &WxExpPanel::sliderPressed);
        connect(s, &QSlider::sliderReleased, this, &WxExpPanel::sliderReleased);
    }
    // After the generic release, so the camera has ended its drag before the container snaps
    // the time to its step.
    connect(time_, &QSlider::sliderReleased, this, &WxExpPanel::expTimeSliderReleased);
}

void WxExpPanel::onValueChangedAETgt(int value)
{
    // The target matters to the camera only under auto exposure, but the label follows the slider
    // in either mode.
    if (isAutoExp())
        emit valueAETgtChanged(value);
    setTargetLabel(value);
}

void WxExpPanel::onValueChangedExpTime(int value)
{
    // Only a drag by the user reaches the camera: positions set from the camera's answer, from
    // the keyboard or by a click on the groove would start another exchange.
    if (time_->isSliderDown() && !isAutoExp())
        emit valueExpTimeChanged(value);
}

void WxExpPanel::onValueChangedExpGain(int value)
{
    // There is no drag test as for the time: with auto exposure off, a keyboard step is reported
    // too. With it on, only the label follows.
    if (!isAutoExp())
        emit valueExpGainChanged(value);
    setGainLabel(value);
}

void WxExpPanel::enableTarget(bool on)
{
    if (target_)
        target_->setEnabled(on && isAutoExp());
}

void WxExpPanel::enableExpTime(bool on)
{
    if (!time_)
        return;
    // The caller's flag can only narrow the rule of the box. The button follows the slider and
    // also needs expTimeEditable; changing that flag takes effect at the next call of this method.
    time_->setEnabled(on && !isAutoExp());
    timeBtn_->setEnabled(time_->isEnabled() && expTimeEditable);
}

void WxExpPanel::enableGain(bool on)
{
    if (gain_)
        gain_->setEnabled(on && !isAutoExp());
}

void WxExpPanel::enableLLC(bool on)
{
    if (llc_)
        llc_->setEnabled(on);
}

void WxExpPanel::enableAE(bool on)
{
    if (autoExp_)
        autoExp_->setEnabled(on);
}

void WxExpPanel::enableDefBtn(bool on)
{
    if (defBtn_)
        defBtn_->setEnabled(on);
}

void WxExpPanel::setAutoExp(bool on)
{
    if (!autoExp_)
        return;
    // The box must change first, since the three calls below read it through isAutoExp. With on =
    // true, time and gain get false and the target gets true. stateAEChanged goes out during
    // setChecked, before these calls, so they have the last word over a directly connected
    // handler.
    autoExp_->setChecked(on);
    enableExpTime(!on);
    enableGain(!on);
    enableTarget(on);
}

void WxExpPanel::setLLC(bool on)
{
    if (llc_)
        llc_->setChecked(on);
}

bool WxExpPanel::isAutoExp()
{
    return autoExp_ && autoExp_->isChecked();
}

void WxExpPanel::setTargetValue(int value, int min, int max)
{
    if (target_)
        setRange(target_, value, min, max);
}

void WxExpPanel::setGainValue(int value, int min, int max)
{
    if (gain_)
        setRange(gain_, value, min, max);
}

void WxExpPanel::setExpTimeValue(int position, int min, int max)
{
    if (!time_)
        return;
    // 0, 0 means that the caller has no new range, so the present one stays.
    if (min != 0 || max != 0)
        time_->setRange(min, max);
    // The difference is taken in 64 bits so that distant int positions cannot overflow. With the
    // slider at 500, an answer of 501 leaves it alone and 502 moves it.
    const long long diff = static_cast<long long>(position) - time_->value();
    if (diff > 1 || diff < -1)
        time_->setValue(position);
}

int WxExpPanel::getExpSliderPos()
{
    return time_ ? time_->value() : 0;
}

int WxExpPanel::getGainSliderPos()
{
    return gain_ ? gain_->value() : 0;
}

void WxExpPanel::setTargetLabel(int value)
{
    if (targetLabel_)
        targetLabel_->setText(QString::number(value));
}

void WxExpPanel::setExpTimeLabel(unsigned int time)
{
    // The number is taken as microseconds here, whatever expTimeInMs says.
    if (timeBtn_)
        timeBtn_->setText(expTimeText(time));
}

// The base leaves the label as it is. onValueChangedExpGain calls this virtual method on each
// change, so an override can supply the text.
void WxExpPanel::setGainLabel(int) {}

QString WxExpPanel::expTimeText(quint64 us)
{
    uint h = 0, m = 0, s = 0, ms = 0, rest = 0;
    formatTime(us, h, m, s, ms, rest);
    if (h > 0)
        return QString::asprintf("%.2uh%.2um%.2us%.2fms", h, m, s, double(ms));
    if (m > 0)
        return QString::asprintf("%.2um%.2us%.2fms", m, s, double(ms));
    // Below a minute the seconds are folded into the milliseconds, and only this form keeps the
    // microseconds: 1234567 µs gives 1 * 1000 + 234 + 0.567, shown as "1234.57ms".
    return QString::asprintf("%.2fms", s * 1000.0 + ms + rest / 1000.0);
}
