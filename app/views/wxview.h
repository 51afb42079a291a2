#pragma once
// Base of the views shown in the main window's tabs: live video, still images and processing
// results. It turns zoom steps into scales, picks the step that fits the frame into the tab
// and runs the save procedure; everything that depends on a canvas is virtual and answered
// neutrally here. GUI thread only.

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/measure/measure_types.h"
#include "app/wxtypes.h"

class QHBoxLayout;
class QScrollBar;
class WxMeasureManager;

class WxView : public QWidget
{
    Q_OBJECT
public:
    explicit WxView(QWidget *parent = nullptr);

    virtual void setInitSize(int width, int height);
    virtual void resetMManager();
    virtual WxMeasureManager *getMManager();
    virtual QPointF getCenter2Image() const;
    virtual double getWidth2Image() const;
    virtual QString getCanvSizeInfo() const;
    virtual QString getCanvResInfo() const;
    // Whether the view holds something unsaved.
    virtual bool saveEnabled() const;
    virtual bool quickSaveEnabled() const;
    virtual void setProcessing(const bool &on);
    virtual double getScale() const;
    // A 24-bit frame, rows padded to 4 bytes.
    virtual void present(void *data, int width, int height) = 0;
    virtual eViewType type() const = 0;
    virtual QImage getCurImage();
    virtual bool supportMeasure() const;
    // Called once right before the view's tab is removed, with whether to save. Returns false
    // when a requested save failed or was cancelled: the view then stays open.
    virtual bool closeView(bool save);
    virtual void setWatermark(const QString &text);
    virtual QString getWatermark() const;
    virtual QString getSavePath();
    virtual void setScale(const double &scale);
    virtual QSize getWidgetSize() const;
    virtual QSize getCanvasSize() const;
    virtual QSize getFrameSize() const;
    // why (when given) gets the reason of a failure in the system's words.
    virtual bool saveWithFilePath(const QString &path, const bool &withLayer,
                                  QString *why = nullptr);
    virtual void setOffsetY(const int &y);
    virtual void setOffsetX(const int &x);
    virtual QPoint getOffsetPt() const;

    // Picks the largest zoom step strictly below the fit ratio, never above 100 %.
    void fitWindow();
    // Index of the current scale in the zoom table; the 100 % index when it is no step.
    int getScaleIndex() const;
    // Sets the scale to percent / 100; 0 or less is ignored.
    void updateScale(const int &percent);
    void updateScrollBar(const double &scale);
    // Saves (automatic name, or a file dialog) and returns the file name for the tab, empty
    // when nothing was saved.
    QString saveImage(bool autoName, bool withLayer);

    bool m_bFitted = false;
    bool m_bProcessing = false;

signals:
    void customMeasureMsg(eMMsg msg, int value);
    void profileMsg(int *data, int row, bool gray);
    void close(eViewType type);
    void scaleIndexChanged(int index);
    void canvChanged();
    void canUndoChanged(bool canUndo);

protected:
    void resizeEvent(QResizeEvent *event) override;

    // What a save to path would leave out (string-table ids), for the shape mode of the save
    // in progress; the dialog asks before such a save.
    QStringList saveLosses(const QString &path);

    // Each kind inserts its canvas at index 0, left of the vertical bar.
    QHBoxLayout *m_rowLayout;
    QScrollBar *m_vBar;
    QScrollBar *m_hBar;

    // The shape mode of the save in progress (saveImage's withLayer).
    bool m_saveWithLayer = true;

private slots:
    // A bar value v stands for an offset of 10 * v canvas pixels.
    void onVerScrollBarChanged(int y);
    void onHorScrollBarChanged(int x);
};
