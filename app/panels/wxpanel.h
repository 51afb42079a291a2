#pragma once
// Base of the control panels: a header bar (WxNavBar) above a body (a group box), collapsible
// from the header. In bar mode, while the panels are reached from the side dock bar, the body
// is always shown, the panel cannot collapse and it is half as wide. Subclasses set the icon
// path and title, build the header in initNavBar and the body in initGroupBox, and call
// initPanel() as the last step of their constructor. GUI thread only.

#include <QIcon>
#include <QString>
#include <QWidget>

class QGroupBox;
class QVBoxLayout;
class WxNavBar;

class WxPanel : public QWidget
{
    Q_OBJECT
    friend struct WxPanelTestAccess;

public:
    explicit WxPanel(QWidget *parent = nullptr);

    virtual bool isCollapse() const { return collapsed_; }

    // Toggles the collapsed state, as a click on the header does; nothing in bar mode.
    void changePanelStatus() { hideGroupBox(); }
    // Enters or leaves bar mode explicitly, or toggles it.
    void reset(bool barMode);
    void switchNavBar();
    bool isBarMode() const { return barMode_; }
    // Enables the body only: a disabled panel can still be collapsed and expanded.
    void setEnable(bool enable);

    // Header icon: the file registered for the Normal and Disabled modes so that it never
    // greys out.
    static QIcon initIcon(const QString &path);

    WxNavBar *navBar() const { return navBar_; }
    QGroupBox *groupBox() const { return groupBox_; }

    // Resource path of the header icon and the localised header text, set by the subclass.
    QString iconPath;
    QString title;

protected:
    // Builds header, body and layout; the subclass's constructor calls it last.
    void initPanel();
    // The header: icon path and title set, then makeNavBar. A plain WxPanel (the tool bars
    // and the dock-bar tests use one) has neither header nor body.
    virtual void initNavBar() {}
    virtual void initGroupBox() {}
    // Called after every collapse or expand.
    virtual void hideStatusChanged() {}
    // Sets both text fields and creates the header with the parent the subclass was given.
    void makeNavBar(const QString &icon, const char *titleId, QWidget *parent);

    WxNavBar *navBar_ = nullptr;
    QGroupBox *groupBox_ = nullptr;

private slots:
    void hideGroupBox();

private:
    void applyBarMode();

    QVBoxLayout *bodyLayout_ = nullptr;
    bool collapsed_ = false;
    bool barMode_ = false;
};
