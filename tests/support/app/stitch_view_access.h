#pragma once
// Test access to the stitching view's canvas.

#include <QColor>
#include <QImage>
#include <QRect>

#include "app/views/wxstitchwidget.h"

struct WxStitchWidgetTestAccess {
    static QRect region(const WxStitchWidget &w) { return w.m_viewRegion; }
    static const QImage &viewImage(const WxStitchWidget &w) { return w.m_viewImage; }
    static const QImage &liveImage(const WxStitchWidget &w) { return w.m_liveImage; }
    static QRect frameRect(const WxStitchWidget &w)
    {
        return QRect(w.m_frameX, w.m_frameY, w.m_frameWidth, w.m_frameHeight);
    }
    static QColor colour(const WxStitchWidget &w) { return w.m_frameColor; }
    static float score(const WxStitchWidget &w) { return w.m_score; }
    static bool active(const WxStitchWidget &w) { return w.m_active; }
    // Every later result image fails to allocate.
    static void failAllocations(WxStitchWidget &w)
    {
        w.m_makeImage = [](const cv::Mat &) { return QImage(); };
    }
    // Every later result image is made by maker, which may call result() for the real one.
    static void makeResultsWith(WxStitchWidget &w, QImage (*maker)(const cv::Mat &))
    {
        w.m_makeImage = maker;
    }
    static QImage result(const cv::Mat &pixels) { return WxStitchWidget::resultImage(pixels); }
};
