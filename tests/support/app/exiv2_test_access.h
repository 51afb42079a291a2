#pragma once
// What the maker-note stand-in was asked, and scripted save failures.

#include "app/measure/wxexiv2manager.h"

struct WxExiv2ManagerTestAccess {
    static QList<QString> &loadCalls() { return WxExiv2Manager::sharedInstance()->loadCalls_; }
    static int saveCount() { return WxExiv2Manager::sharedInstance()->saveCalls_.size(); }
    static void failSaves(bool on) { WxExiv2Manager::sharedInstance()->failSaves_ = on; }
    // "<path> <resolution> <shape count>" of the last save asked, empty before any.
    static QString lastSave()
    {
        const auto &calls = WxExiv2Manager::sharedInstance()->saveCalls_;
        if (calls.isEmpty())
            return QString();
        return QString("%1 %2 %3")
            .arg(calls.last().path)
            .arg(calls.last().resolution)
            .arg(calls.last().shapeCount);
    }
};
