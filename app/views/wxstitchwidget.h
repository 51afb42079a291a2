#pragma once
// The canvas of the stitching view. While a run feeds it, it shows the part of the engine's
// panorama around the newest frame (or around where the user scrolled to), rendered by the
// engine at screen resolution, with the newest live frame drawn over it at its place, outlined
// in the colour of its registration grade, and a bar for its sharpness. When the run ends it
// fetches the cropped panorama at full resolution and behaves like a still image; the canvas
// no frame covered shows the engine's checkerboard on screen, and saved files hold it as black
// (transparent where the type has alpha). GUI thread only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include "app/views/wxwidget.h"

class CWxProcessor;
namespace cv
{
class Mat;
}

class WxStitchWidget : public WxWidget
{
    Q_OBJECT
public:
    explicit WxStitchWidget(QWidget *parent = nullptr);

    // The engine whose canvas is shown; not owned. A new engine is a new run: no preview of
    // it has been skipped yet.
    void installProcessor(CWxProcessor *processor)
    {
        m_processor = processor;
        m_skippedPreviews = 0;
    }
    CWxProcessor *processor() const { return m_processor; }
    // The previews of the panorama this run could not show for lack of memory: a view image
    // or a read-out of the canvas into it that got none. The panorama itself is not affected.
    int skippedPreviews() const { return m_skippedPreviews; }

    // The canvas frame size; while a run goes on the offsets centre the newest frame.
    void setInitSize(int width, int height);
    void setScale(const double &scale);
    void setXOffset(int x);
    void setYOffset(int y);
    void setTrack(const bool &track);
    bool track() const { return m_track; }

    // A live frame (RGB rows padded to 4 bytes), drawn at its place while a run goes on.
    void present(void *data, int width, int height);
    // One stitch report of the engine.
    void present(void *outData, int outW, int outH, int curW, int curH, int posX, int posY,
                 int quality, float sharpness, int bupdate, int bsize);
    // The view region for the frame rectangle (x, y, width, height).
    void calcRoiRect(const int &x, const int &y, const int &width, const int &height);
    // Renders the view region into the view image when forced, dirty or tracking.
    void updateRoiImage(int force);
    // Halts the engine (without waiting for its threads or its canvas) and keeps the painted
    // part of its panorama as the image; a run that painted nothing leaves no image.
    void endStitch();

    // Set while the engine enlarges its canvas.
    bool m_bExpanding = false;

signals:
    void canvasSizeChanged(double scale);
    void trackModeChanged(bool track);
    void changeVerScrollValue(int value);
    void changeHorScrollValue(int value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool fileImage(const QImage &image, const QString &path, QImage &out) override;

private:
    friend struct WxStitchWidgetTestAccess;

    QPointF imagePoint(QMouseEvent *event);
    static QImage resultImage(const cv::Mat &pixels);

    QImage m_liveImage;
    int m_frameX = 0;
    int m_frameY = 0;
    int m_frameWidth = -1;
    int m_frameHeight = -1;
    QImage m_viewImage;
    QRect m_viewRegion;
    bool m_track = false;
    bool m_dirty = false;
    bool m_active = false;
    QColor m_frameColor{0, 255, 0};
    float m_score = 0;
    CWxProcessor *m_processor = nullptr;
    int m_skippedPreviews = 0;
    QFont m_noticeFont;
    // Makes the result image over the crop's pixels, which the engine's canvas leaves in its
    // own memory (h rows of w pixels in the canvas's layout); a null image stands for a
    // failure.
    QImage (*m_makeImage)(const cv::Mat &pixels) = &WxStitchWidget::resultImage;
    // Which pixels of the result hold content (non-zero) rather than empty canvas; null
    // before a result. m_maskedImage is the result image the mask was last brought up to:
    // whatever a save has drawn into the canvas since is content too.
    QImage m_painted;
    QImage m_maskedImage;
};
