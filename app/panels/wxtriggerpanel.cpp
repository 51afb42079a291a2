/*
 * Runs the capture controls of a camera that can stream video or wait for a trigger: the two radio
 * buttons decide which group is enabled, and edits go out as signals. The container pushes camera
 * state back through the setters, many of which move live widgets and so can raise the same
 * signals as a user's edit. The trigger source decides which run buttons, time boxes and count can
 * be used, and it is recognised by its position in the list. initTriggerSource builds that list
 * and connects it, so a source change is reported only after it has run.
 */
#include "app/panels/wxtriggerpanel.h"

#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"
#include "app/shell_helpers.h"

using namespace calvex::panels;

namespace
{

// Entries of the camera's parameter block read here.
constexpr int kTriggerTimeEntry = 41;
constexpr int kTriggerSourceEntry = 42;

// Capability bits of the model flags handed to initTriggerSource.
constexpr unsigned kSoftwareTrigger = 0x80000;
constexpr unsigned kExternalTrigger = 0x100000;

// With I/O lines: the external sources, then software at index 5.
constexpr int kSourceCounter = 3;
constexpr int kSourcePwm = 4;
constexpr int kSourceSoftwareIo = 5;
// A name's position here becomes its index in the source list, so the counter and PWM entries must
// stay at 3 and 4, and software follows at 5.
const char *const kIoSources[] = {"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco",
                                  "ids_ioctrlpw"};

constexpr int kSliderHeight = 16;

QSlider *thinSlider()
{
    auto *s = new QSlider(Qt::Horizontal);
    s->setMaximumHeight(kSliderHeight);
    return s;
}

// h, m, s, ms, us of a time in microseconds; a negative time counts as 0.
void splitUs(long long us, uint parts[5])
{
    // formatTime takes an unsigned count, where a negative time would wrap to a huge one.
    formatTime(quint64(qMax(0LL, us)), parts[0], parts[1], parts[2], parts[3], parts[4]);
}

} // namespace

WxTriggerPanel::WxTriggerPanel(QWidget *parent) : WxCapturePanel(parent)
{
    initPanel();
}

void WxTriggerPanel::initGroupBox()
{
    groupBox_ = new QGroupBox;
    // The mode groups are the body's first children: whatever walks the panel's sliders in
    // child order (the container's tests among them) meets target, time and then gain, as it
    // always has.
    videoGroup_ = new QGroupBox(groupBox_);
    triggerGroup_ = new QGroupBox(groupBox_);
    auto *layout = new QVBoxLayout(groupBox_);
    layout->addLayout(buildButtonRow());

    QGridLayout *grid = buildResolutionGrid(7);
    gain_ = thinSlider();
    gain_->setRange(100, 300);
    // Connected after setRange, which moves the value from 0 to 100: the slot reads autoExp_ and
    // triggerMode_, which are not built yet.
    connect(gain_, &QSlider::valueChanged, this, &WxTriggerPanel::onExpGainValueChanged);
    gainValue_ = label("1.00");
    grid->addWidget(label(text("ids_gain")), 2, 0, Qt::AlignLeft);
    grid->addWidget(gainValue_, 2, 7, Qt::AlignRight);
    grid->addWidget(gain_, 3, 0, 1, 8);
    layout->addLayout(grid);

    videoMode_ = radio("IDD_CAMERATRIGGER.vm");
    videoMode_->setChecked(true);
    // Only clicked is connected, which setChecked does not emit, so setVideoModeOn can check a
    // button without calling itself again.
    connect(videoMode_, &QRadioButton::clicked, this, &WxTriggerPanel::onVideoModeClicked);
    buildVideoGroup();
    triggerMode_ = radio("IDD_CAMERATRIGGER.tr");
    connect(triggerMode_, &QRadioButton::clicked, this, &WxTriggerPanel::onTriggerModeClicked);
    buildTriggerGroup();

    // Both radios are children of the body, which makes them mutually exclusive.
    layout->addWidget(videoMode_);
    layout->addWidget(videoGroup_);
    layout->addWidget(triggerMode_);
    layout->addWidget(triggerGroup_);
}

void WxTriggerPanel::buildVideoGroup()
{
    autoExp_ = checkBox("ids_autoe");
    connect(autoExp_, &QCheckBox::stateChanged, this, &WxCapturePanel::aexpStateChanged);
    target_ = thinSlider();
    target_->setRange(16, 220);
    target_->setValue(120);
    // Connected after the range and start value are set, because the slot writes to targetValue_,
    // which is created on the next line.
    connect(target_, &QSlider::valueChanged, this, &WxTriggerPanel::onExpTgtValueChanged);
    targetValue_ = label("120");
    time_ = thinSlider();
    connect(time_, &QSlider::valueChanged, this, &WxTriggerPanel::onExpTimeValueChanged);
    // The drag reports positions through valueChanged; the release is passed on separately so that
    // the final position can be handled once.
    connect(time_, &QSlider::sliderReleased, this, &WxCapturePanel::expTimeSliderReleased);
    timeBtn_ = new QPushButton("10ms");
    connect(timeBtn_, &QPushButton::clicked, this, &WxCapturePanel::valueExpTimeEdit);

    auto *grid = new QGridLayout(videoGroup_);
    grid->addWidget(autoExp_, 0, 0, 1, 8, Qt::AlignLeft);
    grid->addWidget(label(text("ids_expta")), 2, 0, Qt::AlignLeft);
    grid->addWidget(targetValue_, 2, 7, Qt::AlignRight);
    grid->addWidget(target_, 3, 0, 1, 8);
    grid->addWidget(label(text("ids_expti")), 4, 0, Qt::AlignLeft);
    grid->addWidget(timeBtn_, 4, 7, Qt::AlignRight);
    grid->addWidget(time_, 5, 0, 1, 8);
}

void WxTriggerPanel::buildTriggerGroup()
{
    source_ = new QComboBox;
    // Filled like a camera with I/O lines until initTriggerSource; connected only there.
    for (const char *id : kIoSources)
        source_->addItem(text(id));
    source_->addItem(text("ids_sw"));

    // Minutes and seconds go up to 99, not 59, so 90 seconds can be typed as such;
    // getTriggerTimeValue simply adds the parts.
    static const int kMaxima[5] = {99, 99, 99, 999, 999};
    // The hour and second symbols come from the string table, where a language has its own;
    // minutes and milliseconds have no entry there.
    const QString units[5] = {text("ids_sshr"), "m", text("ids_ssec"), "ms", text("ids_us")};
    auto *times = new QGridLayout;
    for (int i = 0; i < 5; ++i) {
        timeBoxes_[i] = new QSpinBox;
        timeBoxes_[i]->setRange(0, kMaxima[i]);
        // The slot sums all five boxes, so no box may change its value before the loop has made
        // the last one.
        connect(timeBoxes_[i], QOverload<int>::of(&QSpinBox::valueChanged), this,
                &WxTriggerPanel::onTriggerTimeChanged);
        // Each box spans three columns and its unit stands over the middle one: the seconds box
        // takes columns 6 to 8, its label column 7.
        times->addWidget(label(units[i]), 0, 3 * i + 1);
        times->addWidget(timeBoxes_[i], 1, 3 * i, 1, 3);
    }

    single_ = button("ids_si");
    loop_ = button("IDD_CAMERATRIGGER.lp");
    sequence_ = button("ids_sq");
    option_ = button("ids_option");
    // pressed, not clicked: a run starts as the button goes down.
    connect(single_, &QPushButton::pressed, this, &WxTriggerPanel::onBtnSingleClicked);
    connect(loop_, &QPushButton::pressed, this, &WxTriggerPanel::onBtnLoopClicked);
    connect(sequence_, &QPushButton::pressed, this, &WxTriggerPanel::onBtnSeqClicked);
    connect(option_, &QPushButton::clicked, this, &WxCapturePanel::btnOptionClicked);
    number_ = new QSpinBox;
    number_->setRange(1, 65534);
    connect(number_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &WxCapturePanel::triggerNumberChange);

    auto *grid = new QGridLayout(triggerGroup_);
    grid->addWidget(label(text("IDD_CAMERATRIGGER.ts")), 0, 0, Qt::AlignLeft);
    grid->addWidget(source_, 0, 2, Qt::AlignRight);
    grid->addWidget(label(text("ids_expti")), 1, 0, Qt::AlignLeft);
    grid->addLayout(times, 2, 0, 1, 3, Qt::AlignCenter);
    grid->addWidget(single_, 3, 0, Qt::AlignLeft);
    grid->addWidget(loop_, 3, 2, Qt::AlignRight);
    grid->addWidget(sequence_, 4, 0, Qt::AlignLeft);
    grid->addWidget(number_, 4, 1, Qt::AlignLeft);
    grid->addWidget(option_, 4, 2, Qt::AlignRight);
}

// Switches this panel's own controls for a code, then passes every code on to the base class,
// including those not handled here.
void WxTriggerPanel::enableUI(int code, bool on)
{
    switch (code) {
    case 4:
        videoMode_->setEnabled(on);
        triggerMode_->setEnabled(on);
        // Enabling must not open both groups: only the one of the selected mode follows, while
        // disabling closes both.
        videoGroup_->setEnabled(on && !triggerMode_->isChecked());
        triggerGroup_->setEnabled(on && triggerMode_->isChecked());
        break;
    case 6:
        target_->setEnabled(on);
        break;
    case 7:
        time_->setEnabled(on);
        // The button opens the typed entry of the time, so it also needs expTimeEditable; the
        // slider does not.
        timeBtn_->setEnabled(on && expTimeEditable);
        break;
    case 8:
        gain_->setEnabled(on);
        break;
    case 11:
        single_->setEnabled(on);
        break;
    case 12:
        loop_->setEnabled(on);
        break;
    case 13:
        sequence_->setEnabled(on);
        break;
    default:
        break;
    }
    WxCapturePanel::enableUI(code, on);
}

// Auto exposure and manual control exclude each other: with it on, the target can be set while
// time and gain are locked, and the reverse with it off.
void WxTriggerPanel::setAutoExp(bool on)
{
    autoExp_->setChecked(on);
    enableUI(7, !on);
    enableUI(8, !on);
    enableUI(6, on);
}

bool WxTriggerPanel::isAutoExp() const
{
    return autoExp_->isChecked();
}

bool WxTriggerPanel::isTriggerMode() const
{
    return triggerMode_->isChecked();
}

void WxTriggerPanel::setExpTgtValue(int value, int min, int max)
{
    setRange(target_, value, min, max);
}

void WxTriggerPanel::setExpGainValue(int value, int min, int max)
{
    setRange(gain_, value, min, max);
}

// With the slider at 50, a reported 51 leaves it alone and 52 moves it. The range goes first
// because setValue clamps to it; 0 for both limits keeps the present range.
void WxTriggerPanel::setExpTimeValue(int position, int min, int max)
{
    if (min != 0 || max != 0)
        time_->setRange(min, max);
    // The camera reports the time it set, which maps back to a neighbouring position: a step
    // of one is the mapping's rounding and must not move the slider under the user.
    if (std::abs(position - time_->value()) > 1)
        time_->setValue(position);
}

void WxTriggerPanel::setExpTgtLabel(int value)
{
    targetValue_->setText(QString::number(value));
}

// Below a minute everything is given in milliseconds: 1500 us reads "1.50ms" and 2.5 s reads
// "2500.00ms". From a minute up the parts are split and the microseconds dropped, so 90 s reads
// "01m30s0.00ms".
void WxTriggerPanel::setExpTimeLabel(unsigned int microseconds)
{
    uint h = 0, m = 0, s = 0, ms = 0, us = 0;
    formatTime(microseconds, h, m, s, ms, us);
    QString t;
    if (h > 0)
        t = QString::asprintf("%.2dh%.2dm%.2ds%.2fms", int(h), int(m), int(s), double(ms));
    else if (m > 0)
        t = QString::asprintf("%.2dm%.2ds%.2fms", int(m), int(s), double(ms));
    else
        t = QString::asprintf("%.2fms", s * 1000.0 + ms + us / 1000.0);
    timeBtn_->setText(t);
}

// The gain comes in hundredths and is shown with one decimal: 256 reads "2.6".
void WxTriggerPanel::setExpGainLabel(int gain)
{
    gainValue_->setText(QString("%1").arg(gain / 100.0, 2, 'f', 1));
}

// Judges the source by the camera's stored value, not by the list's current entry. Single and loop
// need the software source.
void WxTriggerPanel::enableTriggerPanel(bool on, const CameraParam &param)
{
    const bool sw = isSoftware(int(param[kTriggerSourceEntry].value));
    videoMode_->setEnabled(on);
    triggerMode_->setEnabled(on);
    single_->setEnabled(on && sw);
    loop_->setEnabled(on && sw);
    sequence_->setEnabled(on);
    option_->setEnabled(on);
    // Kept even when the panel is being disabled, since onTriggerSourceChanged uses it later to
    // decide which time boxes to open.
    timeMaxUs_ = param[kTriggerTimeEntry].max;
    if (on) {
        source_->setEnabled(param[kTriggerSourceEntry].supported);
        number_->setEnabled(true);
        enableTriggerTimeSpinbox(timeMaxUs_);
    } else {
        source_->setEnabled(false);
        number_->setEnabled(false);
        // A maximum of 0 has no non-zero part, so all five boxes are disabled.
        enableTriggerTimeSpinbox(0);
    }
    repaint();
}

// Shared by both radio buttons and the container. The signal goes out last, when the buttons and
// groups already show the new mode.
void WxTriggerPanel::setVideoModeOn(bool video)
{
    const bool sw = isSoftware(source_->currentIndex());
    (video ? videoMode_ : triggerMode_)->setChecked(true);
    single_->setEnabled(sw);
    loop_->setEnabled(sw);
    videoGroup_->setEnabled(video);
    triggerGroup_->setEnabled(!video);
    // Locked only in video mode with auto exposure on, matching the test in onExpGainValueChanged.
    gain_->setEnabled(!video || !isAutoExp());
    emit captureModeChanged(video);
}

// Ends a run from outside. It is not told which button started it, so all three get their idle
// text back, and the stop is emitted even if nothing was running.
void WxTriggerPanel::triggerDone()
{
    running_ = false;
    single_->setText(buttonText("ids_si"));
    sequence_->setText(buttonText("ids_sq"));
    loop_->setText(buttonText("IDD_CAMERATRIGGER.lp"));
    emit trigger(eTriggerStop);
}

// 3661002003 us fills the boxes with 1, 1, 1, 2 and 3. Each box that changes emits
// triggerTimeChange with a mix of old and new parts until the last one is set.
void WxTriggerPanel::setTriggerTimeValue(long value, long max)
{
    timeMaxUs_ = max;
    enableTriggerTimeSpinbox(max);
    uint parts[5];
    splitUs(value, parts);
    // Not blocked: the camera object ignores the intermediate totals while it loads.
    for (int i = 0; i < 5; ++i)
        timeBoxes_[i]->setValue(int(parts[i]));
}

void WxTriggerPanel::initTriggerSource(unsigned int modelFlags, unsigned int hasIoLines)
{
    hasIoLines_ = hasIoLines != 0;
    // Clearing and refilling change the current index, the first added entry moving it from -1 to
    // 0. While connected, that would be reported as a user's choice of source.
    connectSource(false);
    source_->clear();
    const bool software = modelFlags & kSoftwareTrigger;
    const bool external = modelFlags & kExternalTrigger;
    if (hasIoLines_) {
        if (external)
            for (const char *id : kIoSources)
                source_->addItem(text(id));
        if (software)
            source_->addItem(text("ids_sw"));
    } else {
        if (software)
            source_->addItem(text("ids_sw"));
        if (external)
            source_->addItem(text("ids_extrigger"));
    }
    // A single entry leaves nothing to choose.
    source_->setEnabled(source_->count() > 1);
    connectSource(true);
}

// The unique connection keeps a source change from being reported twice if this is turned on again
// without being turned off.
void WxTriggerPanel::connectSource(bool on)
{
    const auto signal = QOverload<int>::of(&QComboBox::currentIndexChanged);
    if (on)
        connect(source_, signal, this, &WxTriggerPanel::onTriggerSourceChanged,
                Qt::UniqueConnection);
    else
        disconnect(source_, signal, this, &WxTriggerPanel::onTriggerSourceChanged);
}

// An index that differs from the current one runs onTriggerSourceChanged, and so emits
// triggerSourceChange as a user's choice does.
void WxTriggerPanel::setTriggerSourceValue(int index, bool enabled)
{
    source_->setCurrentIndex(index);
    source_->setEnabled(enabled);
}

// A changed number is passed on to triggerNumberChange, and the box clamps it to 1 to 65534. The
// enabled state given here replaces the one onTriggerSourceChanged chose.
void WxTriggerPanel::setTriggerNumberValue(int number, bool enabled)
{
    number_->setValue(number);
    number_->setEnabled(enabled);
}

int WxTriggerPanel::getExpTimeSliderPos() const
{
    return time_->value();
}

int WxTriggerPanel::getExpGainSliderPos() const
{
    return gain_->value();
}

// The inverse of splitUs. It must stay 64-bit: two hours are already 7200000000 us, beyond a
// 32-bit integer.
qint64 WxTriggerPanel::getTriggerTimeValue() const
{
    static const qint64 kUnitUs[5] = {3600000000LL, 60000000LL, 1000000LL, 1000LL, 1LL};
    qint64 total = 0;
    for (int i = 0; i < 5; ++i)
        total += timeBoxes_[i]->value() * kUnitUs[i];
    return total;
}

// Enables the boxes from the largest unit the maximum reaches downwards. For 5000000 us the parts
// are 0, 0, 5, 0, 0, so hours and minutes are disabled while seconds, milliseconds and
// microseconds are open, even though the last two are 0.
void WxTriggerPanel::enableTriggerTimeSpinbox(long long max)
{
    uint parts[5];
    splitUs(max, parts);
    bool leading = true;
    for (int i = 0; i < 5; ++i) {
        leading = leading && parts[i] == 0;
        timeBoxes_[i]->setEnabled(!leading);
    }
}

// Goes by position alone, so it depends on the order in which initTriggerSource adds the entries
// and has to change with it.
bool WxTriggerPanel::isSoftware(int index) const
{
    return hasIoLines_ ? index == kSourceSoftwareIo : index == 0;
}

// The label follows every move, but the value is reported only while auto exposure, the user of
// the target, is on.
void WxTriggerPanel::onExpTgtValueChanged(int value)
{
    if (isAutoExp())
        emit expTgtValueChanged(value);
    setExpTgtLabel(value);
}

void WxTriggerPanel::onExpTimeValueChanged(int value)
{
    // Only a drag with the mouse sets the time; the container snaps it on release.
    if (time_->isSliderDown() && !isAutoExp())
        emit expTimeValueChanged(value);
}

void WxTriggerPanel::onExpGainValueChanged(int value)
{
    // Auto exposure owns the gain in video mode only: a triggered frame uses the set gain.
    if (!isAutoExp() || triggerMode_->isChecked())
        emit expGainValueChanged(value);
}

void WxTriggerPanel::onVideoModeClicked(bool)
{
    setVideoModeOn(true);
}

void WxTriggerPanel::onTriggerModeClicked(bool)
{
    setVideoModeOn(false);
}

// Runs for a user's choice and for setTriggerSourceValue alike. The controls are brought in line
// first, so the container meets a consistent panel when it answers the signal.
void WxTriggerPanel::onTriggerSourceChanged(int index)
{
    const bool sw = isSoftware(index);
    single_->setEnabled(sw);
    loop_->setEnabled(sw);
    sequence_->setEnabled(sw);
    // A PWM source times the exposure itself; a counter output fires one frame per count.
    if (hasIoLines_ && index == kSourcePwm) {
        for (QSpinBox *box : timeBoxes_)
            box->setEnabled(false);
    } else {
        enableTriggerTimeSpinbox(timeMaxUs_);
    }
    number_->setEnabled(!(hasIoLines_ && (index == kSourceCounter || index == kSourcePwm)));
    emit triggerSourceChange(index);
}

// Editing one box reports the total of all five, not just the part that changed.
void WxTriggerPanel::onTriggerTimeChanged(int)
{
    emit triggerTimeChange(qulonglong(getTriggerTimeValue()));
}

// Makes one button both start and stop. running_ is a single flag for the three buttons, so a
// press during a run emits a stop whatever type is passed; only an idle panel emits the type.
void WxTriggerPanel::pressTrigger(QPushButton *button, const char *idleId, eTriggerType type)
{
    // The flag changes before the signal: the container may answer a start at once with
    // triggerDone (time out of range), which must leave the panel idle.
    if (running_) {
        running_ = false;
        button->setText(buttonText(idleId));
        emit trigger(eTriggerStop);
        return;
    }
    running_ = true;
    button->setText(buttonText("ids_stop"));
    emit trigger(type);
}

void WxTriggerPanel::onBtnSingleClicked()
{
    pressTrigger(single_, "ids_si", eTriggerOne);
}

void WxTriggerPanel::onBtnLoopClicked()
{
    pressTrigger(loop_, "IDD_CAMERATRIGGER.lp", eTriggerCont);
}

// The source is checked only for a start: a press during a run always gets through, so the run can
// still be stopped after the source has changed.
void WxTriggerPanel::onBtnSeqClicked()
{
    // A sequence counts software triggers; a hardware source cannot be told how many.
    if (!running_ && !isSoftware(source_->currentIndex()))
        return;
    pressTrigger(sequence_, "ids_sq", eTriggerSeq);
}
