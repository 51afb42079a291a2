#pragma once
// The exposure panel of most cameras: auto exposure with its target, time and gain. Times may
// be handed over in milliseconds (expTimeInMs), for the camera kinds that count in them.

#include "app/panels/wxexppanel.h"

class WxNExpPanel : public WxExpPanel
{
    Q_OBJECT
public:
    explicit WxNExpPanel(QWidget *parent = nullptr);

    void setExpTimeLabel(unsigned int time) override;
    // The camera's gain in hundredths: 100 shows "1.00".
    void setGainLabel(int gain) override;

protected:
    void initGroupBox() override { buildBody(true, false); }
};
