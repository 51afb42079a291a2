#pragma once
// The narrow vertical tool bar that replaces the camera dock while it is folded away: one
// checkable action per control panel. Triggering an action shows its panel in a pop-up beside
// the bar (the panel moves into the pop-up until the main window puts the panels back into the
// dock); triggering it again closes the pop-up. The bar does not own the panels. GUI thread
// only.

#include <QList>
#include <QToolBar>

class QAction;
class QActionGroup;
class QVBoxLayout;
class WxPanel;

class WxDockBar : public QToolBar
{
    Q_OBJECT
    friend struct WxDockBarTestAccess;

public:
    explicit WxDockBar(QWidget *parent = nullptr);

    // Adds the action of one panel in front of the end marker (null is ignored).
    void addItem(WxPanel *panel);
    // Removes every panel action and forgets the panels; the show action stays.
    void resetBar();

    const QList<WxPanel *> &panels() const { return panels_; }

signals:
    void sideBarHidden(bool bFolder);

private slots:
    void onHide();
    void onActionTriggered(QAction *action);

private:
    void createToolBar();

    QAction *endAction_ = nullptr;
    QWidget *popup_ = nullptr;
    WxPanel *current_ = nullptr;
    QActionGroup *group_ = nullptr;
    QVBoxLayout *popupLayout_ = nullptr;
    QList<WxPanel *> panels_;
};
