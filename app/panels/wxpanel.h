#pragma once
// Base of the control panels: a header above a body, collapsible, with a bar mode used while
// the panels are reached from the side dock bar. This is the part the main window and the dock
// bar use; the header, the body and collapsing come with the control container.

#include <QIcon>
#include <QString>
#include <QWidget>

class WxPanel : public QWidget
{
    Q_OBJECT
public:
    explicit WxPanel(QWidget *parent = nullptr);

    // Enters or leaves bar mode explicitly, or toggles it.
    void reset(bool barMode);
    void switchNavBar();
    bool isBarMode() const { return barMode_; }

    // Header icon: the file registered for the Normal and Disabled modes so that it never
    // greys out.
    static QIcon initIcon(const QString &path);

    // Resource path of the header icon and the localised header text, set by the subclass.
    QString iconPath;
    QString title;

private:
    bool barMode_ = false;
};
