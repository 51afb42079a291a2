#pragma once
// Base of the views shown in the main window's tabs (live video, stills, processing results).
// This is the part the tab widget relies on; the views themselves extend it.

#include <QWidget>

class WxView : public QWidget
{
    Q_OBJECT
public:
    explicit WxView(QWidget *parent = nullptr) : QWidget(parent) {}

    // Whether the view holds something unsaved.
    virtual bool saveEnabled() const { return false; }
    // Called once right before the view's tab is removed, with whether to save. Returns false
    // when a requested save failed or was cancelled: the view then stays open.
    virtual bool closeView(bool save)
    {
        (void)save;
        return true;
    }
};
