#pragma once
// The header bar of a control panel: the panel's icon and title at the left, an arrow at the
// right. A mouse release anywhere on it asks the panel to collapse or expand (switchHideStatus);
// the panel decides and tells the bar which arrow to show. In the narrow arrangement of the dock
// the title is centred, the arrow is gone and clicks are ignored. GUI thread only.

#include <QIcon>
#include <QString>
#include <QToolBar>

class QHBoxLayout;
class QPushButton;
class WxToolButton;

class WxNavBar : public QToolBar
{
    Q_OBJECT
    friend struct WxNavBarTestAccess;

public:
    WxNavBar(const QIcon &icon, const QString &title, QWidget *parent = nullptr);

    void reset(bool narrow);
    void switchNavBar();
    void swithIcon(bool collapsed);
    bool isNarrow() const { return narrow_; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void switchHideStatus();

private slots:
    void initBar(QIcon icon, QString label);

private:
    void setBarStyle(bool narrow);

    QWidget *barWidget_ = nullptr;
    QHBoxLayout *barLayout_ = nullptr;
    WxToolButton *titleButton_ = nullptr;
    QPushButton *arrowButton_ = nullptr;
    bool narrow_ = false;
};
