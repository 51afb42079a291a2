#include "app/wxtabwidget.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStringList>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTextDocument>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/views/wxview.h"
#include "app/wxmessagebox.h"

namespace
{

// The title of tab index without the unsaved marker.
QString tabTitle(const QTabWidget *tabs, int index)
{
    QString name = tabs->tabText(index);
    if (name.endsWith('*'))
        name.chop(1);
    return name;
}

// The question for an unsaved view: it names the tab, whichever one is current. The name is a
// file name and may hold anything, so the text goes to the box as escaped rich text.
QString unsavedQuestion(const QTabWidget *tabs, int index)
{
    return Qt::convertFromPlainText(
        formatIdText(g_ml->value("ids_promptsavetab"), {tabTitle(tabs, index)}));
}

// Closes the view of tab index with the given save choice; false (tab kept) when the view
// reports that the save failed or was cancelled.
bool closeTab(QTabWidget *tabs, int index, WxView *view, bool save)
{
    if (!view->closeView(save))
        return false;
    tabs->removeTab(index);
    delete view;
    return true;
}

// Draws the number that ends a tab title, with the unsaved marker after it ("1*", "Stitch2*"),
// as a left-to-right isolate. In right-to-left text the marker would otherwise be set apart
// from its number: an Arabic stitch title read "*1" at its end where "1*" was meant. Only the
// drawing changes: the titles themselves are the tabs' identities.
class TabTitleStyle : public QProxyStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        static const QRegularExpression kNumbered("[0-9]+\\*?$");
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        const int at = element == CE_TabBarTabLabel && tab ? tab->text.indexOf(kNumbered) : -1;
        if (at < 0) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionTab isolated(*tab);
        isolated.text = tab->text.left(at) + QChar(0x2066) + tab->text.mid(at) + QChar(0x2069);
        QProxyStyle::drawControl(element, &isolated, painter, widget); // LRI ... PDI
    }
};

} // namespace

WxTabWidget::WxTabWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabsClosable(true);
    setStyleSheet("QStackedWidget{background-color:rgb(171,171,171);border:none;}");
    setUsesScrollButtons(true);
    tabBar()->installEventFilter(this);
    // Made after the tab bar, so it is deleted after it.
    auto *titleStyle = new TabTitleStyle;
    titleStyle->setParent(this);
    tabBar()->setStyle(titleStyle);
    connect(this, &QTabWidget::tabCloseRequested, this, &WxTabWidget::closeWidgetAt);

    menu_ = new QMenu(tabBar());
    connect(menu_->addAction(g_ml->value("nccls")), &QAction::triggered, this,
            &WxTabWidget::onCloseAct);
    connect(menu_->addAction(g_ml->value("nccla")), &QAction::triggered, this,
            &WxTabWidget::onCloseOtherAct);
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &) { menu_->popup(QCursor::pos()); });
}

void WxTabWidget::closeWidgetAt(int index)
{
    auto *view = qobject_cast<WxView *>(widget(index));
    if (!view)
        return;
    bool save = false;
    if (view->saveEnabled()) {
        WxMessageBox box(this, unsavedQuestion(this, index), 67, 2);
        const unsigned answer = box.display();
        if (answer == 64)
            return;
        save = answer == 2;
    }
    closeTab(this, index, view, save);
}

void WxTabWidget::onCloseAct()
{
    closeWidgetAt(currentIndex());
}

void WxTabWidget::onCloseOtherAct()
{
    closeAll(currentIndex());
}

bool WxTabWidget::closeAll(int except, QStringList *notSaved)
{
    unsigned standing = notSaved ? 4 : 0; // 8 yes to all, 4 no to all
    for (int i = count() - 1; i >= 0; --i) {
        if (i == except)
            continue;
        auto *view = qobject_cast<WxView *>(widget(i));
        if (!view)
            continue;
        if (notSaved && view->saveEnabled())
            notSaved->prepend(tabTitle(this, i));
        bool save = standing == 8;
        if (standing == 0 && view->saveEnabled()) {
            WxMessageBox box(this, unsavedQuestion(this, i), i > 0 ? 79 : 67, 2);
            const unsigned answer = box.display();
            if (answer == 64)
                return false; // this tab and every lower one stay
            if (answer == 8 || answer == 4)
                standing = answer;
            save = answer == 2 || answer == 8;
        }
        if (!closeTab(this, i, view, save))
            return false; // a failed or cancelled save ends the run as Cancel would
    }
    return true;
}

void WxTabWidget::setToSave(const bool &dirty)
{
    QString title = tabText(currentIndex());
    if (title.isEmpty())
        return;
    if (dirty) {
        if (!title.endsWith('*'))
            title += '*';
    } else {
        title.remove('*');
    }
    setTabText(currentIndex(), title);
}

bool WxTabWidget::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == tabBar() && event->type() == QEvent::MouseButtonDblClick) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            closeWidgetAt(tabBar()->tabAt(me->localPos().toPoint()));
            return true;
        }
    }
    return QTabWidget::eventFilter(obj, event);
}
