#include "app/panels/wxoptionpanel.h"

#include <QHBoxLayout>
#include <QListWidget>

#include "app/app_globals.h"
#include "app/map_loader.h"
#include "app/shape_vocabulary.h"

WxOptionPanel::WxOptionPanel(QWidget *parent) : QWidget(parent), m_list(new QListWidget)
{
    m_list->setAlternatingRowColors(true);
    const QStringList fixed = {g_ml->value("ids_layer0"), g_ml->value("ids_lock"),
                               g_ml->value("ids_type")};
    for (const QString &name : getInfoList(true)) {
        auto *item = new QListWidgetItem(name, m_list);
        if (fixed.contains(name))
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        else
            item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, &WxOptionPanel::onItemClicked);
}

void WxOptionPanel::setStates(const QList<bool> &states)
{
    if (states.size() != m_list->count())
        return;
    for (int i = 0; i < states.size(); ++i)
        m_list->item(i)->setCheckState(states[i] ? Qt::Checked : Qt::Unchecked);
}

QList<bool> WxOptionPanel::getStates() const
{
    QList<bool> states;
    for (int i = 0; i < m_list->count(); ++i)
        states << (m_list->item(i)->checkState() == Qt::Checked);
    return states;
}

void WxOptionPanel::onItemClicked(QListWidgetItem *item)
{
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
