#pragma once
// The CSony family: the common base of the CSonyCcd and CSonyCmos classes.

#include "camlib/usb/cusb.h"

class CSony : public CUsb
{
public:
    using CUsb::CUsb;
};
