#pragma once
// The camera list: one clickable line per camera the control container found, or one line
// saying that none was. It never enumerates or opens anything; the container fills it and opens
// what camClicked reports. GUI thread only.

#include <QList>
#include <QMetaType>
#include <QString>

#include "app/panels/wxpanel.h"

class QLayout;
class QVBoxLayout;

// One entry: kind (0 no device, 1 camera library, 2 network library, 3 Video4Linux2), the text
// shown and the position in that kind's enumeration.
struct WXCamList {
    int type = 0;
    QString name;
    int index = 0;
};
Q_DECLARE_METATYPE(WXCamList)

class WxCamListPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxCamListPanelTestAccess;

public:
    explicit WxCamListPanel(QWidget *parent = nullptr);

    // Appends an entry unless one of the same kind and name is listed.
    void addCam(const QString &name, int type, int index);
    void clearCamList();
    QList<WXCamList> getCamList() const { return camList_; }

signals:
    void camClicked(WXCamList entry);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private slots:
    void onCamClicked(int index);

private:
    static void remove(QLayout *layout);

    QWidget *parent_;
    QVBoxLayout *listLayout_ = nullptr;
    QList<WXCamList> camList_;
};
