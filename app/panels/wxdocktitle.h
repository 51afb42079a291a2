#pragma once
// Title bar of the camera dock, with the button that folds the dock away.

#include <QWidget>

enum eDockType : int { eDockCamera = 1 };

class WxDockTitle : public QWidget
{
    Q_OBJECT
public:
    WxDockTitle(eDockType type, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override { return QSize(250, 20); }
    QSize sizeHint() const override { return minimumSizeHint(); }

signals:
    void hideDock();
    void closeDock(int index);

private slots:
    void onClickClose();

private:
    void initTitleBar();

    eDockType type_;
};
