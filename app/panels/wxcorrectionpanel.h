#pragma once
// What the dark-field, flat-field and fixed-pattern panels share: an enable check box, a frame
// count (1-99), a capture button and a progress line. Each panel names its own signals. The
// enable box starts unchecked and disabled: a correction can be switched on only once the
// container has enabled it at the end of a capture. The box reports `stateChanged`, so a
// change made by setCheckBoxChecked is reported too.

#include "app/panels/wxpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class WxCorrectionPanel : public WxPanel
{
    Q_OBJECT
public:
    int getCurrentNums() const;
    void setBtnText(const QString &text);
    void setProgressInfo(const QString &text);
    void setCheckBoxEnabled(bool on);
    void setCheckBoxChecked(bool on);
    bool isCheckBoxChecked() const;

protected:
    // tipId may be null: no tip line.
    WxCorrectionPanel(QWidget *parent, const char *icon, const char *titleId, const char *tipId);
    void initNavBar() override;
    void initGroupBox() override;

    QWidget *parent_;
    const char *icon_;
    const char *titleId_;
    const char *tipId_;
    QCheckBox *enable_ = nullptr;
    QSpinBox *frames_ = nullptr;
    QPushButton *capture_ = nullptr;
    QLabel *progress_ = nullptr;
};
