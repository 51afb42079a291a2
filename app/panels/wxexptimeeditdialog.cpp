/*
 * Lets the user enter a time split over up to four boxes and hands it back in the caller's unit.
 * The constructor turns the given time into microseconds, splits it into the boxes and shows only
 * the units that the maximum needs. onAccepted puts the boxes together again, converts back to the
 * caller's unit and tests the range, so the dialog closes with acceptance only on a time inside
 * it. The caller finds the result in value.
 */
#include "app/panels/wxexptimeeditdialog.h"

#include <cmath>

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/shell_helpers.h"
#include "app/wxmessagebox.h"

namespace
{

struct Split {
    uint h = 0, m = 0, s = 0, ms = 0, us = 0;
};

// Names the five output arguments of formatTime, so that the given time, the maximum and the range
// texts are all divided the same way.
Split split(quint64 us)
{
    Split t;
    formatTime(us, t.h, t.m, t.s, t.ms, t.us);
    return t;
}

} // namespace

WxExpTimeEditDialog::WxExpTimeEditDialog(long v, long min, long max, bool ms, QWidget *parent)
    : QDialog(parent), value(v), minValue(min), maxValue(max), msUnit(ms),
      hours_(new QSpinBox(this)), minutes_(new QSpinBox(this)), seconds_(new QSpinBox(this)),
      millis_(new QDoubleSpinBox(this))
{
    setWindowTitle(g_ml->value("ids_expti"));
    setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint &
                    ~Qt::WindowContextHelpButtonHint) |
                   Qt::WindowStaysOnTopHint);
    // getExactTime reads msUnit, which the initializer list has already set. The texts are kept
    // because the out-of-range message needs them again.
    minText = getExactTime(unsigned(min));
    maxText = getExactTime(unsigned(max));
    auto *rangeTitle = new QLabel(g_ml->value("ids_range") + ":", this);
    auto *rangeLabel = new QLabel("[" + minText + "," + maxText + "]", this);
    rangeLabel->setObjectName("range");

    const struct {
        QSpinBox *box;
        int max;
    } ints[] = {{hours_, 24}, {minutes_, 59}, {seconds_, 59}};
    // The limits have to be in place before the boxes are filled below: a spin box clamps what it
    // is given, and with the default maximum of 99 a value of 500 ms would be lost.
    for (const auto &b : ints) {
        b.box->setRange(0, b.max);
        b.box->setSingleStep(1);
        b.box->setFixedWidth(100);
    }
    millis_->setDecimals(2);
    millis_->setRange(0.0, 1000.0);
    millis_->setSingleStep(0.01);
    millis_->setFixedWidth(100);

    const quint64 scale = msUnit ? 1000 : 1;
    // Splitting works in microseconds, so a millisecond time is scaled first: 1500 ms becomes
    // 1500000 µs, that is 1 s and 500 ms. A negative time is raised to 0, as it would wrap to a
    // huge number in quint64.
    const Split t = split(quint64(qMax<qint64>(0, value)) * scale);
    // The largest unit in use gets the selection, so typing replaces it at once. Boxes above it
    // keep their initial 0.
    if (t.h > 0) {
        hours_->setValue(int(t.h));
        minutes_->setValue(int(t.m));
        seconds_->setValue(int(t.s));
        millis_->setValue(t.ms);
        hours_->selectAll();
    } else if (t.m > 0) {
        minutes_->setValue(int(t.m));
        seconds_->setValue(int(t.s));
        millis_->setValue(t.ms);
        minutes_->selectAll();
    } else if (t.s > 0) {
        seconds_->setValue(int(t.s));
        millis_->setValue(t.ms);
        seconds_->selectAll();
    } else {
        // Below one second the microseconds become the fraction of the box: 1500 µs is shown as
        // 1.50.
        millis_->setValue(t.ms + t.us / 1000.0);
        millis_->selectAll();
    }

    // The boxes shown follow the largest unit the maximum reaches; the others stay hidden.
    const Split top = split(quint64(qMax<qint64>(0, max)) * scale);
    auto *grid = new QGridLayout;
    grid->setSpacing(5);
    auto unit = [this](const char *text) { return new QLabel(text, this); };
    // A hidden box still counts in onAccepted. It holds 0 as long as the given time does not
    // exceed the maximum.
    if (top.h > 0) {
        grid->addWidget(hours_, 0, 0);
        grid->addWidget(unit("(h)"), 0, 1);
        grid->addWidget(minutes_, 1, 0);
        grid->addWidget(unit("(min)"), 1, 1);
        grid->addWidget(seconds_, 2, 0);
        grid->addWidget(unit("(s)"), 2, 1);
        grid->addWidget(millis_, 3, 0);
        grid->addWidget(unit("(ms)"), 3, 1);
    } else if (top.m > 0) {
        hours_->hide();
        grid->addWidget(minutes_, 0, 0);
        grid->addWidget(seconds_, 0, 1);
        grid->addWidget(millis_, 0, 2);
        grid->addWidget(unit("(min)"), 1, 0);
        grid->addWidget(unit("(s)"), 1, 1);
        grid->addWidget(unit("(ms)"), 1, 2);
    } else if (top.s > 0) {
        hours_->hide();
        minutes_->hide();
        grid->addWidget(seconds_, 0, 0);
        grid->addWidget(millis_, 0, 1);
        grid->addWidget(unit("(s)"), 1, 0);
        grid->addWidget(unit("(ms)"), 1, 1);
    } else {
        hours_->hide();
        minutes_->hide();
        seconds_->hide();
        grid->addWidget(millis_, 0, 0);
        grid->addWidget(unit("(ms)"), 0, 1);
    }

    auto *group = new QGroupBox(this);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setSpacing(20);
    auto *rangeRow = new QHBoxLayout;
    rangeRow->addWidget(rangeTitle);
    rangeRow->addStretch();
    rangeRow->addWidget(rangeLabel);
    auto *boxRow = new QHBoxLayout;
    boxRow->addStretch();
    boxRow->addLayout(grid);
    groupLayout->addLayout(rangeRow);
    groupLayout->addLayout(boxRow);

    auto *cancel = new QPushButton(g_ml->value("ids_cancel"), this);
    // Push buttons in a dialog are auto-default; without this, Enter could press Cancel instead of
    // OK.
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(g_ml->value("ids_ok"), this);
    ok->setObjectName("ok");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // This must follow the layout and the hiding above, because the size hint depends on which
    // boxes are shown.
    setFixedSize(sizeHint());

    connect(ok, &QPushButton::released, this, &WxExpTimeEditDialog::onAccepted);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
}

QString WxExpTimeEditDialog::getExactTime(unsigned int time)
{
    const Split t = split(msUnit ? quint64(time) * 1000 : quint64(time));
    bool whole = true;
    float x = 0;
    // whole selects the format of the milliseconds. 1500 µs gives x = 1.5 and "1.50ms", 500 µs
    // gives "0.50ms", and 2005000 µs gives x = 5 and "02s05ms". From a minute upwards the
    // microseconds are left out of the text.
    if (t.ms != 0 || t.us != 0) {
        x = float(t.ms) + float(t.us) / 1000.0f;
        whole = x >= 1.0f && std::floor(x) == x;
    }
    if (t.h > 0)
        return QString::asprintf("%.2dh%.2dm%.2ds%.2dms", t.h, t.m, t.s, t.ms);
    if (t.m > 0)
        return QString::asprintf("%.2dm%.2ds%.2dms", t.m, t.s, t.ms);
    if (t.s > 0)
        return whole ? QString::asprintf("%.2ds%.2dms", t.s, t.ms)
                     : QString::asprintf("%.2ds%.2fms", t.s, double(x));
    return whole ? QString::asprintf("%.2dms", t.ms) : QString::asprintf("%.2fms", double(x));
}

void WxExpTimeEditDialog::onAccepted()
{
    // The millisecond box holds two decimals: its microseconds are rounded to the nearest
    // whole one, so that 1.01 ms is 1010 µs rather than a binary fraction below it.
    const qint64 whole = qint64(hours_->value()) * 3600000000LL +
                         qint64(minutes_->value()) * 60000000LL + qint64(seconds_->value()) * 1000000LL;
    // For 1 s and 250.50 ms this is 1000000 + 250500 = 1250500 µs. In millisecond mode the
    // division drops the rest, leaving 1250.
    qint64 result = whole + std::llround(millis_->value() * 1000.0);
    if (msUnit)
        result /= 1000;
    // value is written before the range test, so after a refusal it holds the refused time. Read
    // it only once the dialog has been accepted.
    value = result;
    // Both limits are themselves allowed. On a refusal the dialog stays open with the entries
    // untouched, ready to be corrected.
    if (result < minValue || result > maxValue) {
        WxMessageBox box(this,
                         formatIdText(g_ml->value("ids_exptimeoutofrange"), {minText, maxText}),
                         128, 128);
        box.keepClearOf(this);
        box.display();
        return;
    }
    accept();
}
