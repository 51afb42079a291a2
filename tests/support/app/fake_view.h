/*
 * Replaces a real view in main-window tests: calls that change the view append a line of text to a
 * log, and queries return plain fields a test can set beforehand. The log belongs to the test and
 * is shared with the embedded measure manager, whose messages go into the same list, so a test can
 * check the order of calls across both objects. The list must outlive the view.
 */
#pragma once
// A view that logs what the main window does to it, with answers a test sets.

#include <QStringList>

#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxview.h"

namespace calvex::test
{

class FakeView : public WxView
{
public:
    // The lambda reads parentWidget() when the message arrives, so each manager line also tells
    // whether the view had a parent widget at that moment.
    FakeView(eViewType type, QStringList *log, QWidget *parent = nullptr)
        : WxView(parent), type_(type), log_(log)
    {
        // The log shows the manager's calls as well, in order with the view's own.
        QObject::connect(&manager_, &WxMeasureManager::postMeasureMsg, &manager_,
                         [this](eMMsg msg, int v1, int) {
                             *log_ << QString("manager msg %1 %2 tabs %3")
                                          .arg(int(msg))
                                          .arg(v1)
                                          .arg(parentWidget() ? "parented" : "none");
                         });
    }

    eViewType type() const override { return type_; }
    void present(void *, int, int) override {}
    WxMeasureManager *getMManager() override { return &manager_; }
    // Logs the manager's resolution as it stands at this call, which shows whether the resolution
    // was set before or after the size.
    void setInitSize(int w, int h) override
    {
        *log_ << QString("setInitSize %1 %2 res %3 tabs %4")
                     .arg(w)
                     .arg(h)
                     .arg(manager_.getResolution())
                     .arg(parentWidget() ? "parented" : "none");
    }
    void resetMManager() override { *log_ << "resetMManager"; }
    void setProcessing(const bool &on) override
    {
        // Sets the base class's own flag too, so code reading m_bProcessing sees the change.
        m_bProcessing = on;
        *log_ << QString("setProcessing %1").arg(on);
    }
    bool saveEnabled() const override { return saveEnabled_; }
    bool quickSaveEnabled() const override { return quickSave_; }
    QString getCanvSizeInfo() const override { return sizeText_; }
    QString getCanvResInfo() const override { return resText_; }
    QSize getFrameSize() const override { return QSize(400, 300); }
    QSize getWidgetSize() const override { return QSize(200, 150); }
    double getScale() const override { return scale_; }
    void setScale(const double &s) override
    {
        // Stored before logging, so getScale() returns the new value afterwards; 1.5 is logged as
        // "setScale 1.5".
        scale_ = s;
        *log_ << QString("setScale %1").arg(s);
    }
    bool saveWithFilePath(const QString &path, const bool &withLayer, QString *) override
    {
        *log_ << QString("saveWithFilePath %1 %2").arg(path).arg(withLayer);
        // Nothing is written to disk, and the third argument stays untouched even when a test sets
        // saveSucceeds_ to false.
        return saveSucceeds_;
    }
    QString getSavePath() override { return savePath_; }

    WxMeasureManager manager_;
    bool saveEnabled_ = false;
    bool quickSave_ = false;
    bool saveSucceeds_ = true;
    QString savePath_;
    QString sizeText_ = "size";
    QString resText_ = "res";
    double scale_ = 1.0;

private:
    eViewType type_;
    QStringList *log_;
};

} // namespace calvex::test
