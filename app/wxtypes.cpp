/*
 * Names seven enumerations and one record to Qt's meta-type system at run time, which queued
 * connections need to copy arguments.
 */
#include "app/wxtypes.h"

void registerWxTypes()
{
    qRegisterMetaType<eViewType>("eViewType");
    qRegisterMetaType<eAuxRectType>("eAuxRectType");
    qRegisterMetaType<eTriggerType>("eTriggerType");
    qRegisterMetaType<eAdvMode>("eAdvMode");
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    qRegisterMetaType<eEvent>("eEvent");
    qRegisterMetaType<IOParam>("IOParam");
}
