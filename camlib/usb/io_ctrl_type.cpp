/*
 * Classifies I/O-control types by constant comparison and finds their range rows by linear scan;
 * type 5, for example, has no row.
 */
#include "camlib/usb/io_ctrl_type.h"

bool IsLineFreeIoCtrlType(uint32_t type)
{
    return type == 9 || type == 10 || (type >= 17 && type <= 22) || type == 29 || type == 30 ||
           type == 47 || type == 48 || (type >= 51 && type <= 56);
}

const IoEntry *FindIoEntry(uint32_t type)
{
    for (const IoEntry &entry : kIoTable)
        if (entry.type == type)
            return &entry;
    return nullptr;
}
