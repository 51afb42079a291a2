#include "app/wxlangpanel.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/map_loader.h"

namespace
{
constexpr int kRows = int(sizeof g_langarr / sizeof g_langarr[0]);
}

WxLangPanel::WxLangPanel(QWidget *parent) : QWidget(parent)
{
    auto *group = new QGroupBox;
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

    // The 21 rows need more height than the fixed-size options dialog has, the more so in the
    // scripts whose fallback fonts are taller: each row keeps the height its text needs and
    // the list scrolls, instead of the layout squeezing rows into each other.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(group);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(g_ml->value("ids_miscte"), this));
    layout->addWidget(scroll_, 1);
    layout->addSpacing(10);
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

void WxLangPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    for (QRadioButton *button : buttons_) {
        if (button->isChecked()) {
            scroll_->ensureWidgetVisible(button, 0, 0);
            break;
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
