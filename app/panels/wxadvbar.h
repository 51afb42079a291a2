#pragma once
// The stitch / depth-of-field tool bar: one action per live processing mode, only one mode at a
// time, each start or stop request reported through process(). GUI thread only.

#include <QToolBar>

#include "app/wxtypes.h"

class QAction;

class WxAdvBar : public QToolBar
{
    Q_OBJECT
public:
    explicit WxAdvBar(QWidget *parent = nullptr);

    // Ends whichever mode the bar believes is running (stitching first).
    void reset();
    void enableAdv(bool enabled);

    bool isStitching() const { return stitching_; }
    bool isEdf() const { return edf_; }
    QAction *stitchAction() const { return stitchAction_; }
    QAction *edfAction() const { return edfAction_; }

signals:
    void process(eAdvMode mode);

private slots:
    void onEVFActionClicked();
    void onEDFActionClicked();

private:
    QAction *stitchAction_;
    QAction *edfAction_;
    bool stitching_ = false;
    bool edf_ = false;
};
