/*
 * Stands in for the application's measurement host: measurement code that asks the current host
 * gets the plain values stored here. A test creates the object, sets the public fields directly or
 * through the small setters, runs the code under test, then reads the call counters and the last
 * item passed in. The two dialog methods never open a window; they answer at once from what the
 * test stored.
 */
#pragma once
// A measurement host with settable answers, installed for the lifetime of the object.

#include <QMap>
#include <QStringList>

#include "app/measure/shape_item.h"

#include "app/measure/measure_host.h"

namespace calvex::test
{

class FakeMeasureHost : public MeasureHost
{
public:
    // Only the address is registered and an earlier host is not remembered, so nothing is restored
    // later.
    FakeMeasureHost() { MeasureHost::install(this); }
    // Uninstalls only itself: if fake B was installed after fake A, destroying A leaves B current,
    // and destroying B then leaves no host, not A.
    ~FakeMeasureHost() override
    {
        if (MeasureHost::current() == this)
            MeasureHost::install(nullptr);
    }
    // The installed pointer is this object's address; a copy would hold the same answers without
    // being installed.
    FakeMeasureHost(const FakeMeasureHost &) = delete;
    FakeMeasureHost &operator=(const FakeMeasureHost &) = delete;

    double resolution() const override { return resolution_; }
    int unit() const override { return unit_; }
    bool hasView() const override { return hasView_; }
    double zoom() const override { return zoom_; }
    tagShapeProperty defaultProperty(int type) const override
    {
        // A type without a row falls back to the base class, so a test sets only the rows it cares
        // about.
        return rows_.contains(type) ? rows_[type] : MeasureHost::defaultProperty(type);
    }

    double visibleWidth() const override { return visibleWidth_; }
    QPointF visibleCentre() const override { return visibleCentre_; }
    // Answers from the queues; an empty queue rejects. Every call is counted.
    bool runTextDialog(QString *text) override
    {
        // Counted before the queue is looked at, so rejected calls count too.
        ++textDialogs_;
        if (textAnswers_.isEmpty())
            return false;
        const QString a = textAnswers_.takeFirst();
        // Null and empty differ: QString() rejects and leaves *text alone, while "" is accepted as
        // an empty text. Both use up their entry.
        if (a.isNull())
            return false;
        *text = a;
        return true;
    }
    bool runInfoDialog(const tagShapeItem &item, tagShapeItem *edited) override
    {
        ++infoDialogs_;
        // Kept even when the dialog is then rejected, so a test can check what was offered.
        lastInfo_ = item;
        if (!infoEdit_)
            return false;
        *edited = item;
        // The edit starts from a full copy of the item, so fields it does not touch keep their
        // values.
        infoEdit_(edited);
        return true;
    }

    // "0.5 µm/px": 2,000,000 px/m in micrometres.
    void calibrateHalfMicron()
    {
        // 2,000,000 px/m is 2 px per micrometre, hence 0.5 µm for each pixel.
        resolution_ = 2000000;
        unit_ = 2;
    }
    void setRow(int type, int width, int style, const QColor &color)
    {
        rows_[type] = tagShapeProperty{type, width, style, color};
    }

    double resolution_ = 0;
    int unit_ = 0;
    bool hasView_ = false;
    double zoom_ = 1.0;
    QMap<int, tagShapeProperty> rows_;
    double visibleWidth_ = 0;
    QPointF visibleCentre_;
    QStringList textAnswers_; // a null entry rejects
    int textDialogs_ = 0;
    // A plain function pointer: a lambda given here cannot capture.
    void (*infoEdit_)(tagShapeItem *) = nullptr; // null rejects
    tagShapeItem lastInfo_;
    int infoDialogs_ = 0;
};

} // namespace calvex::test
