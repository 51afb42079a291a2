#pragma once
// The exposure panel of most cameras; it can show times given in milliseconds.

#include "app/panels/wxexppanel.h"

class WxNExpPanel : public WxExpPanel
{
    Q_OBJECT
public:
    explicit WxNExpPanel(QWidget *parent = nullptr);

protected:
    unsigned int labelMicroseconds(unsigned int time) const override
    {
        return expTimeInMs ? time * 1000 : time;
    }
};
