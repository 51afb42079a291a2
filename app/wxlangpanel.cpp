#include "app/wxlangpanel.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"

namespace
{
constexpr int kRows = int(sizeof g_langarr / sizeof g_langarr[0]);
}

WxLangPanel::WxLangPanel(QWidget *parent) : QWidget(parent)
{
    auto *group = new QGroupBox(this);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(10, 5, 10, 5);
    // One parent for all buttons: Qt's auto-exclusivity makes them one choice.
    for (int i = 0; i < kRows; ++i) {
        const LangEntry &row = g_langarr[i];
        const QString text = QLatin1String(row.code) == QLatin1String("def")
                                 ? g_ml->value("ids_default")
                                 : QString::fromWCharArray(row.name);
        auto *button = new QRadioButton(text, group);
        groupLayout->addWidget(button);
        buttons_.append(button);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(g_ml->value("ids_miscte"), this));
    layout->addWidget(group);
    layout->addSpacing(10);
    layout->addStretch(1);
}

void WxLangPanel::setLanguage(const QString &code)
{
    for (int i = 0; i < buttons_.size(); ++i) {
        if (code == QLatin1String(g_langarr[i].code)) {
            buttons_[i]->setChecked(true);
            return;
        }
    }
}

QString WxLangPanel::getLanguage() const
{
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return QLatin1String(g_langarr[i].code);
    return QString();
}
