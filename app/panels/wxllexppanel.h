#pragma once
// The exposure panel of cameras with low-light compensation; times always in microseconds.

#include "app/panels/wxexppanel.h"

class WxLLExpPanel : public WxExpPanel
{
    Q_OBJECT
public:
    explicit WxLLExpPanel(QWidget *parent = nullptr);
};
