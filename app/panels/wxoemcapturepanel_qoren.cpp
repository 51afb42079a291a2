#include "app/panels/wxoemcapturepanel_qoren.h"

#include <initializer_list>
#include <utility>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/appclock.h"
#include "app/camera/wxcamera.h"
#include "app/mainwindow.h"
#include "app/panels/panel_controls.h"
#include "app/panels/wxctrlpanel.h"
#include "app/wxmessagebox.h"

using namespace calvex::panels;

namespace
{

// The application's settings store; the panel's keys sit at its top level.
QSettings settingsStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLocal8Bit(get__APP_ORG_NAME()),
                     QString::fromLocal8Bit(get__CFG_NAME()));
}

// Button and type of the application's error box: OK only.
constexpr unsigned kOkButton = 128;

QSpinBox *spinBox(int min, int max)
{
    auto *box = new QSpinBox;
    box->setRange(min, max);
    return box;
}

QPushButton *stepButton(const char *caption)
{
    auto *b = new QPushButton(QString::fromLatin1(caption));
    b->setFixedSize(DpiScale(28), DpiScale(28));
    return b;
}

// A caption with stretch 3 and two step buttons with stretch 1 each.
QHBoxLayout *stepRow(const char *captionId, QPushButton *plus, QPushButton *minus)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    row->addWidget(label(text(captionId)), 3);
    row->addWidget(plus, 1);
    row->addWidget(minus, 1);
    return row;
}

} // namespace

WxOemCapturePanel_QOREN::WxOemCapturePanel_QOREN(QWidget *parent) : WxOemCapturePanel(parent)
{
    initPanel();
    loadCapParams();
    startInfoTimer(true);
}

WxOemCapturePanel_QOREN::~WxOemCapturePanel_QOREN()
{
    startInfoTimer(false);
    saveCapParams();
}

void WxOemCapturePanel_QOREN::initGroupBox()
{
    groupBox_ = new QGroupBox;
    auto *layout = new QVBoxLayout(groupBox_);
    layout->addLayout(buildButtonRow());
    layout->addLayout(buildResolutionGrid(5));
    layout->addWidget(initFocusGrpBox());
    layout->addWidget(initLightGrpBox());
    layout->addWidget(initCapGrpBox());
    layout->addWidget(initInfoGrpBox());
}

QGroupBox *WxOemCapturePanel_QOREN::initFocusGrpBox()
{
    coarseAdd_ = stepButton("+");
    coarseReduce_ = stepButton("-");
    fineAdd_ = stepButton("+");
    fineReduce_ = stepButton("-");
    connect(coarseAdd_, &QPushButton::clicked, this,
            &WxOemCapturePanel_QOREN::onCoarseAddCkbClicked);
    connect(coarseReduce_, &QPushButton::clicked, this,
            &WxOemCapturePanel_QOREN::onCoarseReduceCkbClicked);
    connect(fineAdd_, &QPushButton::clicked, this, &WxOemCapturePanel_QOREN::onFineAddCkbClicked);
    connect(fineReduce_, &QPushButton::clicked, this,
            &WxOemCapturePanel_QOREN::onFineReduceCkbClicked);
    focusMax_ = label(QString());
    focusMin_ = label(QString());
    focus_ = new QSlider(Qt::Vertical);
    // The motor moves when the slider is let go, not at every step of a drag.
    connect(focus_, &QSlider::sliderReleased, this,
            &WxOemCapturePanel_QOREN::onFocusSliderReleased);

    auto *steps = new QVBoxLayout;
    steps->setContentsMargins(0, 0, 0, 0);
    steps->addLayout(stepRow("IDD_CAMERAMOTOR.c", coarseAdd_, coarseReduce_));
    steps->addLayout(stepRow("IDD_CAMERAMOTOR.f", fineAdd_, fineReduce_));
    auto *ends = new QVBoxLayout;
    ends->setContentsMargins(0, 0, 0, 0);
    ends->addWidget(focusMax_);
    ends->addStretch();
    ends->addWidget(focusMin_);

    auto *box = new QGroupBox(buttonText("ids_focus"));
    auto *row = new QHBoxLayout(box);
    row->addLayout(steps);
    row->addStretch(1);
    row->addLayout(ends);
    row->addWidget(focus_);
    return box;
}

QGroupBox *WxOemCapturePanel_QOREN::initLightGrpBox()
{
    lightValue_ = label("0");
    light_ = new QSlider(Qt::Horizontal);
    // Only the user's drags reach the camera; keyboard steps stay on the panel.
    connect(light_, &QSlider::sliderMoved, this, &WxOemCapturePanel_QOREN::onLightSliderMoved);

    auto *box = new QGroupBox(buttonText("ids_lightsource"));
    auto *column = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label(text("ids_off")));
    row->addStretch();
    row->addWidget(lightValue_);
    row->addStretch();
    row->addWidget(label(text("ids_high")));
    column->addLayout(row);
    column->addWidget(light_);
    return box;
}

QGroupBox *WxOemCapturePanel_QOREN::initCapGrpBox()
{
    intervalMin_ = spinBox(0, 999);
    // 60 s is accepted as a second count: 0 min 60 s is a valid minute.
    intervalSec_ = spinBox(0, 60);
    continuous_ = radio("IDD_CAMERATRIGGER.lp");
    numberMode_ = radio("ids_capnum");
    totalMode_ = radio("ids_captt");
    for (QRadioButton *r : {continuous_, numberMode_, totalMode_})
        connect(r, &QRadioButton::clicked, this, &WxOemCapturePanel_QOREN::onCapModeRadioClicked);
    number_ = spinBox(1, 9999);
    totalHours_ = spinBox(0, 199);
    totalMinutes_ = spinBox(0, 59);
    lightComp_ = checkBox("ids_capls");
    connect(lightComp_, &QCheckBox::clicked, this, &WxOemCapturePanel_QOREN::onCapCompCkbClicked);
    lightCompTime_ = spinBox(1, 3600);
    start_ = new QPushButton(QIcon(":/images/qorenstart.svg"), buttonText("ids_strtdspz"));
    start_->setFixedHeight(ICONBUTTONHEIGHT);
    connect(start_, &QPushButton::clicked, this, &WxOemCapturePanel_QOREN::onCapBtnClicked);

    auto *box = new QGroupBox(buttonText("ids_dspz"));
    auto *column = new QVBoxLayout(box);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(label(text("ids_capspan")), 0, 0, 1, 8);
    grid->addWidget(intervalMin_, 0, 8, 1, 2);
    grid->addWidget(label(text("ids_ssmi")), 0, 10);
    grid->addWidget(intervalSec_, 0, 11, 1, 2);
    grid->addWidget(label(text("ids_ssec")), 0, 13);
    grid->addWidget(continuous_, 1, 0, 1, 8);
    grid->addWidget(numberMode_, 2, 0, 1, 8);
    grid->addWidget(number_, 2, 8, 1, 6);
    grid->addWidget(totalMode_, 3, 0, 1, 8);
    grid->addWidget(totalHours_, 3, 8, 1, 2);
    grid->addWidget(label(text("ids_sshr")), 3, 10);
    grid->addWidget(totalMinutes_, 3, 11, 1, 2);
    grid->addWidget(label(text("ids_ssmi")), 3, 13);
    grid->addWidget(lightComp_, 4, 0, 1, 8);
    grid->addWidget(lightCompTime_, 4, 8, 1, 5);
    grid->addWidget(label(text("ids_ssec")), 4, 13);
    column->addLayout(grid);
    column->addWidget(start_);
    return box;
}

QGroupBox *WxOemCapturePanel_QOREN::initInfoGrpBox()
{
    dateValue_ = label(QString());
    timeValue_ = label(QString());
    tempValue_ = label(QString());
    dateBox_ = checkBox("ids_date");
    timeBox_ = checkBox("ids_time");
    tempBox_ = checkBox("ids_stemp");
    for (QCheckBox *b : {dateBox_, timeBox_, tempBox_})
        connect(b, &QCheckBox::clicked, this, &WxOemCapturePanel_QOREN::onInfoCkbClicked);

    auto *box = new QGroupBox;
    auto *column = new QVBoxLayout(box);
    auto *values = new QHBoxLayout;
    const std::pair<const char *, QLabel *> items[] = {
        {"ids_date", dateValue_}, {"ids_time", timeValue_}, {"ids_stemp", tempValue_}};
    for (const auto &item : items) {
        values->addStretch();
        values->addWidget(label(text(item.first) + ":"));
        values->addWidget(item.second);
    }
    values->addStretch();
    column->addLayout(values);
    column->addWidget(label(text("ids_watermark")));
    auto *boxes = new QHBoxLayout;
    for (QCheckBox *b : {dateBox_, timeBox_, tempBox_}) {
        boxes->addStretch();
        boxes->addWidget(b);
    }
    boxes->addStretch();
    column->addLayout(boxes);
    return box;
}

void WxOemCapturePanel_QOREN::enableUI(int code, bool on)
{
    if (code == 15) {
        for (QWidget *w : std::initializer_list<QWidget *>{
                 coarseAdd_, coarseReduce_, fineAdd_, fineReduce_, focus_, light_, intervalMin_,
                 intervalSec_, continuous_, numberMode_, totalMode_, lightComp_, start_, dateBox_,
                 timeBox_, tempBox_})
            w->setEnabled(on);
        number_->setEnabled(on && numberMode_->isChecked());
        totalHours_->setEnabled(on && totalMode_->isChecked());
        totalMinutes_->setEnabled(on && totalMode_->isChecked());
        lightCompTime_->setEnabled(on && lightComp_->isChecked());
    }
    WxCapturePanel::enableUI(code, on);
}

void WxOemCapturePanel_QOREN::setFocusValue(int value, int min, int max)
{
    if (min != 0 || max != 0)
        focus_->setRange(min, max);
    focus_->setValue(switchFocusVal(value));
    focusMax_->setText(QString::number(max));
    focusMin_->setText(QString::number(min));
}

void WxOemCapturePanel_QOREN::setLightSourceValue(int value, int min, int max)
{
    if (min >= max)
        return;
    light_->setRange(min, max);
    if (lightVal_ < 0) {
        lightVal_ = value;
    } else {
        lightVal_ = qBound(min, lightVal_, max);
        // The camera takes over the level the user left last time.
        if (lightVal_ != value)
            emit lightValueChanged(lightVal_);
    }
    lightValue_->setText(QString::number(lightVal_));
    light_->setValue(lightVal_);
}

void WxOemCapturePanel_QOREN::setAutoCapStatus(const bool &running)
{
    if (running_ == running)
        return;
    running_ = running;
    enableUI(15, !running);
    // The start button doubles as the stop button while a run goes.
    start_->setEnabled(true);
    start_->setText(buttonText(running ? "ids_stopdspz" : "ids_strtdspz"));
    start_->setIcon(QIcon(running ? ":/images/qorenstop.svg" : ":/images/qorenstart.svg"));
}

int WxOemCapturePanel_QOREN::getCapTime() const
{
    return intervalMin_->value() * 60 + intervalSec_->value();
}

int WxOemCapturePanel_QOREN::getCapNum() const
{
    return capMode_ == 1 ? number_->value() : 0;
}

int WxOemCapturePanel_QOREN::getCapTotalTime() const
{
    return capMode_ == 2 ? totalHours_->value() * 3600 + totalMinutes_->value() * 60 : 0;
}

int WxOemCapturePanel_QOREN::getLightCompTime() const
{
    return lightComp_->isChecked() ? lightCompTime_->value() : 0;
}

void WxOemCapturePanel_QOREN::setCapMode(int mode)
{
    capMode_ = mode;
    if (mode == 1) {
        numberMode_->setChecked(true);
        number_->setEnabled(numberMode_->isEnabled());
        totalHours_->setEnabled(false);
        totalMinutes_->setEnabled(false);
    } else if (mode == 2) {
        totalMode_->setChecked(true);
        number_->setEnabled(false);
        totalHours_->setEnabled(totalMode_->isEnabled());
        totalMinutes_->setEnabled(totalMode_->isEnabled());
    } else {
        continuous_->setChecked(true);
        number_->setEnabled(false);
        totalHours_->setEnabled(false);
        totalMinutes_->setEnabled(false);
    }
}

void WxOemCapturePanel_QOREN::startInfoTimer(bool on)
{
    if (on) {
        if (!infoTimer_) {
            infoTimer_ = new QTimer(this);
            infoTimer_->setInterval(1000);
            connect(infoTimer_, &QTimer::timeout, this, &WxOemCapturePanel_QOREN::onInfoTimeout);
        }
        infoTimer_->start();
    } else if (infoTimer_) {
        infoTimer_->stop();
        delete infoTimer_;
        infoTimer_ = nullptr;
    }
}

void WxOemCapturePanel_QOREN::showInfo()
{
    const QDateTime now = AppClock::now();
    const QString date = now.toString("yyyy.MM.dd");
    const QString time = now.toString("hh:mm:ss");
    QString temp;
    auto *container = qobject_cast<WxCtrlPanel *>(parent_);
    if (container && container->curCamera())
        temp = container->curCamera()->tempInfo(false);
    dateValue_->setText(date);
    timeValue_->setText(time);
    tempValue_->setText(temp);

    QString mark;
    if (dateBox_->isChecked())
        mark += date;
    // The separator goes before each later part whenever something precedes it, even when
    // that part turns out empty (no temperature).
    if (timeBox_->isChecked())
        mark += (mark.isEmpty() ? QString() : QString(" ")) + time;
    if (tempBox_->isChecked())
        mark += (mark.isEmpty() ? QString() : QString(" ")) + temp;
    emit showWatermark(mark);
}

int WxOemCapturePanel_QOREN::switchFocusVal(int v) const
{
    return focus_->maximum() - v;
}

void WxOemCapturePanel_QOREN::stepFocus(int step)
{
    // The emitted position belongs to the unclamped value: at the ends of the range it lies
    // outside, and the camera ignores it.
    const int v = focus_->value() + step;
    focus_->setValue(v);
    emit focusValueChanged(switchFocusVal(v));
}

void WxOemCapturePanel_QOREN::onCoarseAddCkbClicked()
{
    stepFocus(coarseStep_);
}

void WxOemCapturePanel_QOREN::onCoarseReduceCkbClicked()
{
    stepFocus(-coarseStep_);
}

void WxOemCapturePanel_QOREN::onFineAddCkbClicked()
{
    stepFocus(fineStep_);
}

void WxOemCapturePanel_QOREN::onFineReduceCkbClicked()
{
    stepFocus(-fineStep_);
}

void WxOemCapturePanel_QOREN::onFocusSliderReleased()
{
    emit focusValueChanged(switchFocusVal(focus_->value()));
}

void WxOemCapturePanel_QOREN::onLightSliderMoved(int val)
{
    lightValue_->setText(QString::number(val));
    emit lightValueChanged(val);
}

void WxOemCapturePanel_QOREN::onCapModeRadioClicked()
{
    const QObject *from = sender();
    setCapMode(from == continuous_ ? 0 : from == numberMode_ ? 1 : 2);
}

void WxOemCapturePanel_QOREN::onCapCompCkbClicked()
{
    lightCompTime_->setEnabled(lightComp_->isChecked());
}

void WxOemCapturePanel_QOREN::onCapBtnClicked()
{
    // The checks guard a start only. The container re-enables the controls when the live
    // view comes back to the front, so the boxes may have been edited during a run; a stop
    // must never be refused for them.
    if (running_) {
        setAutoCapStatus(false);
        emit startCapture(false);
        return;
    }
    const int t = getCapTime();
    const char *error = nullptr;
    if (t < 1)
        error = "ids_capspanerr";
    else if (totalMode_->isChecked())
        error = getCapTotalTime() < 1 ? "ids_captterr" : nullptr;
    // The light is on for twice the compensation time in every interval.
    else if (lightComp_->isChecked() && 2 * getLightCompTime() >= t)
        error = "ids_capstless";
    if (error) {
        WxMessageBox(g_mw, text(error), kOkButton, kOkButton).display();
        return;
    }
    setAutoCapStatus(true);
    emit startCapture(true);
}

void WxOemCapturePanel_QOREN::onInfoCkbClicked()
{
    showInfo();
}

void WxOemCapturePanel_QOREN::onInfoTimeout()
{
    showInfo();
}

void WxOemCapturePanel_QOREN::loadCapParams()
{
    QSettings s = settingsStore();
    dateBox_->setChecked(s.value("OemCaptureWatermarkDate", false).toBool());
    timeBox_->setChecked(s.value("OemCaptureWatermarkTime", false).toBool());
    tempBox_->setChecked(s.value("OemCaptureWatermarkTemp", false).toBool());
    const int capTime = s.value("OemCaptureTime", defCapTime_).toInt();
    intervalMin_->setValue(capTime / 60);
    intervalSec_->setValue(capTime % 60);
    number_->setValue(s.value("OemCaptureNumber", defCapNum_).toInt());
    const int total = s.value("OemCaptureTotalTime", defCapTotalTime_).toInt();
    totalHours_->setValue(total / 3600);
    totalMinutes_->setValue(total % 3600 / 60);
    lightCompTime_->setValue(s.value("OemCaptureLightComp", defLightComp_).toInt());
    setCapMode(s.value("OemCaptureMode", 0).toInt());
    lightComp_->setChecked(s.value("OemCaptureLight", 0).toInt() != 0);
    lightVal_ = s.value("OemCaptureLightVal", -1).toInt();
}

void WxOemCapturePanel_QOREN::saveCapParams() const
{
    QSettings s = settingsStore();
    s.setValue("OemCaptureWatermarkDate", dateBox_->isChecked());
    s.setValue("OemCaptureWatermarkTime", timeBox_->isChecked());
    s.setValue("OemCaptureWatermarkTemp", tempBox_->isChecked());
    s.setValue("OemCaptureTime", getCapTime());
    s.setValue("OemCaptureNumber", number_->value());
    s.setValue("OemCaptureTotalTime", totalHours_->value() * 3600 + totalMinutes_->value() * 60);
    s.setValue("OemCaptureLightComp", lightCompTime_->value());
    s.setValue("OemCaptureMode", continuous_->isChecked() ? 0 : numberMode_->isChecked() ? 1 : 2);
    s.setValue("OemCaptureLight", lightComp_->isChecked() ? 1 : 0);
    s.setValue("OemCaptureLightVal", light_->value());
}
