#pragma once
// The exposure panel of cameras with low-light compensation: no target, a low-light box that
// stays disabled until the container enables it, times always in microseconds and the gain
// shown as the camera's own number.

#include "app/panels/wxexppanel.h"

class WxLLExpPanel : public WxExpPanel
{
    Q_OBJECT
public:
    explicit WxLLExpPanel(QWidget *parent = nullptr);

    void setGainLabel(int gain) override;

protected:
    void initGroupBox() override { buildBody(false, true); }
};
