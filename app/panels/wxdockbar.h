#pragma once
// The narrow vertical tool bar that replaces the camera dock while it is folded away: one
// action per control panel. The pop-up that shows a panel next to the bar comes with the
// parameter panels. GUI thread only.

#include <QList>
#include <QToolBar>

class QAction;
class QActionGroup;
class WxPanel;

class WxDockBar : public QToolBar
{
    Q_OBJECT
public:
    explicit WxDockBar(QWidget *parent = nullptr);

    // Adds the action of one panel in front of the end marker (null is ignored).
    void addItem(WxPanel *panel);
    // Removes every panel action and forgets the panels.
    void resetBar();

    const QList<WxPanel *> &panels() const { return panels_; }

signals:
    void sideBarHidden(bool bFolder);

private slots:
    void onHide();
    void onActionTriggered(QAction *action);

private:
    QAction *endAction_ = nullptr;
    QActionGroup *group_;
    QList<WxPanel *> panels_;
};
