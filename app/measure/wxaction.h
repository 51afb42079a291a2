#pragma once
// The action of one measurement tool, and the drop-down action of a family of alternative tools
// whose icon-only menu picks the tool the action stands for; IconProxyStyle draws that menu.

#include <memory>

#include <QAction>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QProxyStyle>

#include "app/measure/measure_types.h"

class QMenu;

class WxAction : public QAction
{
    Q_OBJECT
public:
    WxAction(eActType type, QWidget *parent);
    // A drop-down action standing for current, with one checkable, exclusive entry per type.
    // The action owns its menu, the menu's style and the entries: all go with it.
    WxAction(eActType current, const QList<eActType> &types, const QList<QIcon> &icons,
             QWidget *parent);
    ~WxAction() override;

    eActType actType() const { return m_type; }

private slots:
    void onTriggered(QAction *action);

private:
    eActType m_type;
    // The drop-down menu (a QAction does not own the menu it shows); the entries are its
    // children. Destroyed before the style, a child of this action, that draws it.
    std::unique_ptr<QMenu> menu_;
};

// Menu entries as icons only (24 pixels) on a blue (selected) or grey (checked) background.
class IconProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    IconProxyStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;

private:
    // The application's style when this style was made; not owned (a proxy would take it).
    QPointer<QStyle> appStyle_;
};
