/*
 * Builds a two-tab dialog and moves values between its controls and two stored results, showMode_
 * and io_. The combo boxes steer which controls are enabled, in a chain from line to direction to
 * output mode. setIOParam loads io_ into the spin boxes, and onAccept copies the controls back
 * into io_ before it closes the dialog. The frame mode is stored as soon as a radio button is
 * clicked, while io_ changes only in those two methods. Combo indexes are themselves the stored
 * numbers, so the order of the items matters.
 */
#include "app/wxtriggeroptiondlg.h"

#include <initializer_list>

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/panels/wxsavepanel.h"

namespace
{

// Indexes into lineCombo_, so they must follow the order in which buildIOPage adds its items;
// index 0 is the isolated input.
constexpr int kLineIsoOut = 1;
constexpr int kLineGpio0 = 2;

// The combo has no parent until a layout takes it in. Its first item becomes current, so a new
// combo stands at index 0.
QComboBox *comboOf(std::initializer_list<const char *> ids)
{
    auto *combo = new QComboBox;
    for (const char *id : ids)
        combo->addItem(g_ml->value(id));
    return combo;
}

QSpinBox *spinOf(int min, int max, int value)
{
    auto *box = new QSpinBox;
    // The range goes first because setValue clamps to it: under the default range of 0 to 99 a
    // larger start value would be cut.
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

QLabel *labelOf(const char *id)
{
    return new QLabel(g_ml->value(id));
}

} // namespace

WxTriggerOptionDlg::WxTriggerOptionDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint),
      tabs_(new QTabWidget(this))
{
    // Both pages are built without a parent; addTab hands them to the tab widget, which then owns
    // them.
    QWidget *sequence = buildSequencePage();
    ioPage_ = buildIOPage();
    tabs_->addTab(sequence, g_ml->value("ids_ioctrlop"));
    tabs_->addTab(ioPage_, g_ml->value("ids_ioctrl"));

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    cancel->setObjectName("cancel");
    ok->setObjectName("ok");
    connect(ok, &QPushButton::released, this, &WxTriggerOptionDlg::onAccept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    bottom->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(bottom);
    // The size is fixed while both tabs are present, so the dialog keeps it when setIOSupp later
    // takes the IO page out.
    setFixedSize(sizeHint());
    // Comes last because it needs the button group and save panel that buildSequencePage made.
    setTriggerShowMode(TriggerShowVideo);
}

QWidget *WxTriggerOptionDlg::buildSequencePage()
{
    auto *page = new QWidget;
    modeGroup_ = new QButtonGroup(page);
    static const char *const kModes[] = {"IDD_AUTO.sv", "IDD_AUTO.sw", "IDD_AUTO.sd"};
    QRadioButton *buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new QRadioButton(g_ml->value(kModes[i]));
        // The button id equals the eTriggerShowMode value, which lets a click be cast straight to
        // a mode and a mode find its button.
        modeGroup_->addButton(buttons[i], i);
    }
    // idClicked reports user clicks only, so the setChecked in setTriggerShowMode does not come
    // back here.
    connect(modeGroup_, &QButtonGroup::idClicked, this, &WxTriggerOptionDlg::onTriggerModeClicked);
    savePanel_ = new WxSavePanel(false);

    auto *saveLayout = new QVBoxLayout;
    saveLayout->setSpacing(5);
    saveLayout->addWidget(buttons[2]);
    saveLayout->addWidget(savePanel_);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->addWidget(buttons[0]);
    layout->addWidget(buttons[1]);
    layout->addLayout(saveLayout);
    return page;
}

QWidget *WxTriggerOptionDlg::buildIOPage()
{
    auto *page = new QWidget;
    lineCombo_ = comboOf({"ids_ioctrlii", "ids_ioctrlio", "ids_ioctrlg0", "ids_ioctrlg1"});
    gpioModeCombo_ = comboOf({"ids_ioctrlip", "ids_ioctrlop"});
    inputActCombo_ = comboOf({"ids_ioctrlpo", "ids_ioctrlne", "ids_ioctrlhl", "ids_ioctrlll"});
    outInverterCombo_ = comboOf({"ids_no", "ids_yes"});
    // setOutputMode switches on these positions: 2 and 5 use the strobe controls, 3 the user
    // value, 4 is counter output. Moving an item changes both that choice and the number stored in
    // outputMode.
    outModeCombo_ = comboOf({"ids_ioctrlft", "ids_ioctrlea", "ids_ioctrlsb", "ids_ioctrluo",
                             "ids_ioctrlct", "ids_ioctrlto"});
    strobeDelayModeCombo_ = comboOf({"ids_ioctrlpd", "ids_ioctrldl"});
    counterSourceCombo_ = comboOf({"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1"});
    pulseSourceCombo_ = comboOf({"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1"});
    debounceBox_ = spinOf(0, 20000, 0);
    triggerDelayBox_ = spinOf(0, 15000000, 0);
    strobeDelayBox_ = spinOf(0, 15000000, 0);
    strobeDurationBox_ = spinOf(0, 15000000, 0);
    userValueBox_ = new QSpinBox; // the spin box's own range, 0 to 99
    counterValueBox_ = spinOf(1, 1023, 1);
    formatLabel_ = labelOf("ids_ioctrloc");
    resetBtn_ = new QPushButton(g_ml->value("ids_reset"));
    connect(resetBtn_, &QPushButton::clicked, this, &WxTriggerOptionDlg::counterReset);

    const QString us = g_ml->value("ids_us");
    // Range texts are separate from the limits given to spinOf, so a changed limit must be changed
    // in its text too.
    const QString longRange = QStringLiteral("[0,15000000]") + us;

    auto *grid = new QGridLayout(page);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(15);
    grid->setContentsMargins(10, 10, 10, 10);
    // Left half: label in columns 0-2, control in 3-6 (a spin box in 3-4, its range in 5-6).
    // Right half: label in 7-9, control in 10-13 (spin box 10-11, range 12-13).
    auto left = [grid](int row, QWidget *label, QWidget *control) {
        grid->addWidget(label, row, 0, 1, 3);
        grid->addWidget(control, row, 3, 1, 4);
    };
    auto leftSpin = [grid](int row, QWidget *label, QSpinBox *box, const QString &range) {
        grid->addWidget(label, row, 0, 1, 3);
        grid->addWidget(box, row, 3, 1, 2);
        grid->addWidget(new QLabel(range), row, 5, 1, 2);
    };
    auto right = [grid](int row, QWidget *label, QWidget *control) {
        grid->addWidget(label, row, 7, 1, 3);
        grid->addWidget(control, row, 10, 1, 4);
    };
    auto rightSpin = [grid](int row, QWidget *label, QSpinBox *box, const QString &range) {
        grid->addWidget(label, row, 7, 1, 3);
        grid->addWidget(box, row, 10, 1, 2);
        grid->addWidget(new QLabel(range), row, 12, 1, 2);
    };
    left(0, labelOf("IDD_IOCONTROL.ls"), lineCombo_);
    right(0, labelOf("IDD_IOCONTROL.om"), outModeCombo_);
    left(1, labelOf("IDD_IOCONTROL.gm"), gpioModeCombo_);
    rightSpin(1, labelOf("IDD_IOCONTROL.td"), triggerDelayBox_, longRange);
    left(2, new QLabel(g_ml->value("ids_format") + ":"), formatLabel_);
    right(2, labelOf("IDD_IOCONTROL.sdt"), strobeDelayModeCombo_);
    leftSpin(3, labelOf("IDD_IOCONTROL.dt"), debounceBox_, QStringLiteral("[0,20000]") + us);
    rightSpin(3, labelOf("IDD_IOCONTROL.sdm"), strobeDelayBox_, longRange);
    left(4, labelOf("IDD_IOCONTROL.ia"), inputActCombo_);
    rightSpin(4, labelOf("IDD_IOCONTROL.sd"), strobeDurationBox_, longRange);
    left(5, labelOf("IDD_IOCONTROL.oi"), outInverterCombo_);
    rightSpin(5, labelOf("IDD_IOCONTROL.uv"), userValueBox_, QString());
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    grid->addWidget(line, 6, 0, 1, 14);
    left(7, labelOf("IDD_IOCONTROL.cs"), counterSourceCombo_);
    right(7, labelOf("IDD_IOCONTROL.ps"), pulseSourceCombo_);
    leftSpin(8, labelOf("IDD_IOCONTROL.cv"), counterValueBox_, QStringLiteral("[1,1023]"));
    right(8, labelOf("IDD_IOCONTROL.cr"), resetBtn_);

    // Sets the first enabled states by hand: the line combo already stands at 0, so no index
    // change would announce it.
    setLineSelect(0);
    connect(lineCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxTriggerOptionDlg::onLsComboIndexChanged);
    connect(gpioModeCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxTriggerOptionDlg::onGmComboIndexChanged);
    connect(outModeCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxTriggerOptionDlg::onOmComboIndexChanged);
    return page;
}

void WxTriggerOptionDlg::setTriggerShowMode(const eTriggerShowMode &mode)
{
    // A stored mode may be anything; without a button of its own it is the video view.
    const bool known = mode >= TriggerShowVideo && mode <= TriggerSaveFile;
    showMode_ = known ? mode : TriggerShowVideo;
    modeGroup_->button(int(showMode_))->setChecked(true);
    // The save rules can be edited only while mode 2, saving to a file, is chosen.
    savePanel_->setEnabled(showMode_ == TriggerSaveFile);
}

void WxTriggerOptionDlg::setIOSupp(const bool &on)
{
    // Without this return a repeated true would add the page again, and a repeated false would
    // look for a tab that is gone.
    if (on == ioSupp_)
        return;
    if (ioSupp_)
        tabs_->removeTab(tabs_->indexOf(ioPage_));
    else
        tabs_->addTab(ioPage_, g_ml->value("ids_ioctrl"));
    ioSupp_ = on;
}

// Returns a reference into io_, so setIOParam can read through it and onAccept can assign through
// it.
qint32 &WxTriggerOptionDlg::debounceField()
{
    return lineCombo_->currentIndex() == kLineGpio0 ? io_.debounceGpio0 : io_.debounceIso;
}

void WxTriggerOptionDlg::setIOParam(const IOParam &param)
{
    io_ = param;
    // The box shows the field OK writes it back to, so a value is neither lost nor moved to
    // the other line's field.
    debounceBox_->setValue(debounceField());
    triggerDelayBox_->setValue(io_.triggerDelay);
    strobeDelayBox_->setValue(io_.strobeDelayTime);
    strobeDurationBox_->setValue(io_.strobeDuration);
    userValueBox_->setValue(io_.userValue);
    // Each box clamps what it is given: a counterValue of 0 shows as 1, and OK then stores 1.
    counterValueBox_->setValue(io_.counterValue);
}

void WxTriggerOptionDlg::onTriggerModeClicked(int index)
{
    setTriggerShowMode(eTriggerShowMode(index));
}

void WxTriggerOptionDlg::onLsComboIndexChanged(int index)
{
    setLineSelect(index);
}

void WxTriggerOptionDlg::onGmComboIndexChanged(int index)
{
    setGpioMode(index);
}

void WxTriggerOptionDlg::onOmComboIndexChanged(int index)
{
    setOutputMode(index);
}

// Enables the strobe and user value controls that the output mode uses. Mode 5, for example, turns
// the three strobe controls on and the user value off.
void WxTriggerOptionDlg::setOutputMode(int mode)
{
    bool strobe, user;
    switch (mode) {
    case 0:
    case 1:
        strobe = user = false;
        break;
    case 2:
    case 5:
        strobe = true;
        user = false;
        break;
    case 3:
        strobe = false;
        user = true;
        break;
    default:
        return; // counter output: the controls stay as the previous mode left them
    }
    strobeDelayModeCombo_->setEnabled(strobe);
    strobeDelayBox_->setEnabled(strobe);
    strobeDurationBox_->setEnabled(strobe);
    userValueBox_->setEnabled(user);
}

// Mode 0 is input and 1 is output; each enables its own controls and disables those of the other
// direction.
void WxTriggerOptionDlg::setGpioMode(int mode)
{
    if (mode == 0 || mode == 1) {
        const bool input = mode == 0;
        debounceBox_->setEnabled(input);
        inputActCombo_->setEnabled(input);
        triggerDelayBox_->setEnabled(input);
        outInverterCombo_->setEnabled(!input);
        outModeCombo_->setEnabled(!input);
    }
    // All four start disabled, and setOutputMode turns back on what an output needs. With counter
    // output it returns early, so on this path they stay disabled.
    strobeDelayModeCombo_->setEnabled(false);
    strobeDelayBox_->setEnabled(false);
    strobeDurationBox_->setEnabled(false);
    userValueBox_->setEnabled(false);
    if (outModeCombo_->isEnabled())
        setOutputMode(outModeCombo_->currentIndex());
}

void WxTriggerOptionDlg::setLineSelect(int line)
{
    if (line == 0 || line == kLineIsoOut) {
        gpioModeCombo_->setEnabled(false);
        setGpioMode(line);
        formatLabel_->setText(g_ml->value("ids_ioctrloc"));
        outInverterCombo_->setCurrentIndex(0);
        // Refilled from io_, so a value typed but not yet accepted is replaced when the line
        // changes.
        debounceBox_->setValue(line == 0 ? io_.debounceIso : 0);
    } else if (line == kLineGpio0) {
        gpioModeCombo_->setEnabled(true);
        setGpioMode(0);
        formatLabel_->setText(QStringLiteral("TTL"));
        // Each line choice presets the inverter, here to yes and on the isolated lines to no,
        // replacing what was selected.
        outInverterCombo_->setCurrentIndex(1);
        debounceBox_->setValue(io_.debounceGpio0);
    }
    // Any other line keeps the page as the previous line left it.
}

// Reads disabled controls as well as enabled ones. The reserved field has no control and keeps
// what setIOParam brought.
void WxTriggerOptionDlg::onAccept()
{
    io_.lineSelect = lineCombo_->currentIndex();
    io_.gpioMode = gpioModeCombo_->currentIndex();
    io_.outputInverter = outInverterCombo_->currentIndex();
    io_.inputActivation = inputActCombo_->currentIndex();
    // The isolated output has no debouncer: its box shows 0 and must not overwrite the
    // isolated input's value.
    if (io_.lineSelect != kLineIsoOut)
        debounceField() = debounceBox_->value();
    io_.triggerDelay = triggerDelayBox_->value();
    io_.strobeDelayTime = strobeDelayBox_->value();
    io_.strobeDuration = strobeDurationBox_->value();
    io_.userValue = userValueBox_->value();
    io_.counterValue = counterValueBox_->value();
    io_.outputMode = outModeCombo_->currentIndex();
    io_.strobeDelayMode = strobeDelayModeCombo_->currentIndex();
    io_.counterSource = counterSourceCombo_->currentIndex();
    io_.pulseSource = pulseSourceCombo_->currentIndex();
    // Closes only after io_ is complete, since whoever reacts to the acceptance reads it through
    // getIOParam.
    accept();
}
