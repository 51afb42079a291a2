#pragma once
// Base of the canvases: one image at a zoom and scroll offset, with its measurement manager
// and the manager's undo/redo actions (Ctrl+Z, Ctrl+Shift+Z). It maps widget points to image
// pixels and saves the image (PNG, JPEG, TIFF through Qt, FITS through CFits) with the shapes
// kept in the maker note or burned in. GUI thread only.

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "app/measure/measure_types.h"

class QAction;
class WxMeasureManager;

class WxWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WxWidget(QWidget *parent = nullptr);
    ~WxWidget() override;

    double getScale() const { return m_scale; }
    QPoint getOffsetPt() const { return QPoint(m_offsetX, m_offsetY); }
    WxMeasureManager *getMManager() { return m_manager; }
    QSize frameSize() const { return QSize(m_frameW, m_frameH); }
    // The image; the grey one that setBlank asked for is made here, when first read.
    const QImage &image() const;

    // The image point shown at the widget's centre.
    QPointF centerToImageCrood() const;
    // A widget point as a whole image pixel, limited to 0 .. the image size.
    QPointF mapToImageCoord(const QPointF &point);
    // Keeps the shapes within this canvas's image when it becomes current.
    void resetMManager();
    // Writes the image; false when the file (or its maker note) could not be written, and
    // then the canvas, its shapes and its undo history are as before. An existing file is
    // replaced only by a complete new one. why (when given) gets the reason of a failure in the
    // system's words. The encoding and the writes run on the save worker (SaveWorker::run):
    // the camera's frames keep coming meanwhile.
    bool saveImage(const QString &path, const bool &withLayer, QString *why = nullptr);

public slots:
    void onRecvMeasureMsg(eMMsg msg, int v1, int v2);
    void onRecvProfileMsg(QPointF startPt, QPointF endPt);

signals:
    void postCustomMsg(eMMsg msg, int value);
    void postProMsg(int *data, int row, bool gray);
    void postProMsg(int *data, int row);

protected:
    // out: the pixels a file of path's type gets where they differ from image, the canvas's
    // image as the save found it (before watermark and shapes), left null where they do not
    // differ. False when they cannot be made (a copy they need gets no memory). Runs on the
    // save worker: it reads image, never
    // m_image, and touches no member that this thread reads meanwhile.
    virtual bool fileImage(const QImage &image, const QString &path, QImage &out);

    // The image becomes a grey one of width x height, made only when something reads it before
    // another image takes its place: the tab of an opened file presents the file's image at
    // once, and a grey image of its size made and filled first (144 MB for 8000 x 6000) held
    // the GUI thread, which takes the camera's frames, for a tenth of a second for nothing.
    void setBlank(int width, int height);
    // Whether the image is that grey one, not made yet: the paint has nothing to draw over
    // the background, which is the same grey.
    bool blankPending() const { return m_image.isNull() && !m_blank.isEmpty(); }

    double m_scale = 1.0;
    WxMeasureManager *m_manager = nullptr;
    // Mutable for image(), which makes the pending grey image on first read.
    mutable QImage m_image;
    int m_frameW = -1;
    int m_frameH = -1;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_cx = 0;
    int m_cy = 0;
    QString m_watermark;

private:
    friend struct WxWidgetTestAccess;
    // Takes over manager (deleting the previous one) with its messages and undo actions.
    void adoptManager(WxMeasureManager *manager);

    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    // The size of the grey image setBlank asked for, pending while m_image is null; empty once
    // it is made.
    mutable QSize m_blank;
};
