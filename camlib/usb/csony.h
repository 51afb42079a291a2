#pragma once
// The Sony sensor family: the common base of the Sony CCD and Sony CMOS classes.

#include "camlib/usb/cusb.h"

class CSony : public CUsb
{
public:
    using CUsb::CUsb;
};
