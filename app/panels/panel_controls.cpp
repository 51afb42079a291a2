/*
 * Builds Qt controls without a parent, which the caller must place in a layout or widget that
 * takes ownership, and sets values on existing ones.
 */
#include "app/panels/panel_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "app/app_globals.h"
#include "app/map_loader.h"

namespace calvex::panels
{

QString text(const char *id)
{
    // Without a string table the id itself becomes the text.
    return g_ml ? g_ml->value(id) : QString::fromLatin1(id);
}

QString buttonText(const char *id)
{
    return escapeMnemonic(text(id));
}

QSlider *slider(int min, int max, int value)
{
    auto *s = new QSlider(Qt::Horizontal);
    // Range first: a new slider spans 0 to 99, so setting 6503 before the range would leave it at
    // 99.
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

QLabel *label(const QString &s)
{
    return new QLabel(s);
}

QCheckBox *checkBox(const char *id)
{
    return new QCheckBox(buttonText(id));
}

QRadioButton *radio(const char *id)
{
    return new QRadioButton(buttonText(id));
}

QPushButton *button(const char *id)
{
    return new QPushButton(buttonText(id));
}

void setRange(QSlider *s, int value, int min, int max)
{
    if (min != 0 || max != 0)
        s->setRange(min, max);
    s->setValue(value);
}

void setRange(QSpinBox *s, int value, int min, int max)
{
    if (min != 0 || max != 0)
        s->setRange(min, max);
    s->setValue(value);
}

void selectSilently(QComboBox *box, int index)
{
    // The earlier blocked state is put back afterwards, so a box the caller had already blocked
    // stays blocked.
    const bool blocked = box->blockSignals(true);
    box->setCurrentIndex(index);
    box->blockSignals(blocked);
}

} // namespace calvex::panels
