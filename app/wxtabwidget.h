#pragma once
// The tab widget in the centre of the main window that holds the open views. Closing a view
// with unsaved content asks first; several views can be closed in one go with answers that
// apply to every remaining view. GUI thread only.

#include <QTabWidget>

class QMenu;
class QStringList;

class WxTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit WxTabWidget(QWidget *parent);

    // Closes every view except the one at index except (-1: all), asking as needed. False
    // when the user cancelled or a view could not be saved; the tabs not closed then stay.
    // With notSaved nobody is asked (nobody may be there to answer): a tab with unsaved content
    // closes unsaved and its title goes into notSaved.
    bool closeAll(int except, QStringList *notSaved = nullptr);
    // Marks ("*") or unmarks the title of the current tab.
    void setToSave(const bool &dirty);

public slots:
    void closeWidgetAt(int index);
    void onCloseAct();
    void onCloseOtherAct();

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    QMenu *menu_ = nullptr;
};
