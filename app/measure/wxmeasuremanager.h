#pragma once
// The measurement shapes of one canvas. This keeps the list, the current shape, the measure
// mode, the resolution and the undo stack, and answers what the shell and the views ask; the
// interactive editing and the undoable commands come with the measurement work. GUI thread.

#include <QList>
#include <QObject>
#include <QPointF>

#include "app/measure/measure_types.h"

class QMouseEvent;
class QPainter;
class QUndoStack;
class WxShape;
struct tagShapeItem;

class WxMeasureManager : public QObject
{
    Q_OBJECT
public:
    WxMeasureManager();
    ~WxMeasureManager() override;

    QUndoStack *undoStack() const { return m_undoStack; }
    eMMode getMeasureMode() const { return m_mode; }
    // Entering selection (1) tells the tool bar through message 3.
    void setMeasureMode(eMMode mode);
    int getPointState() const { return m_pointState; }
    double getResolution() const { return m_resolution; }
    void setResolution(double resolution) { m_resolution = resolution; }

    // Virtual so that a canvas's routing can be observed with a logging manager.
    virtual void mousePress(QMouseEvent *event, const QPointF &imagePoint);
    virtual void mouseMove(const QPointF &imagePoint);
    virtual void mouseRelease(QMouseEvent *event, const QPointF &imagePoint);
    virtual bool mouseDoubleClick(QMouseEvent *event, const QPointF &imagePoint);
    // Paints every visible shape in list order.
    virtual void paint(QPainter &painter);

    void move(eDirection direction, int step);
    void rmShape();
    void rmAllShapes();
    void reSetMMager();
    void rmAllObjects();
    // Recomputes every shape's values; the table refreshes every row (message 1 with 0).
    void updateAll();
    void updateProfile();
    void enableCalibration(bool on);
    void setScaleBar(float length, int unit);
    void hFlip();
    void vFlip();

    int indexOf(WxShape *shape) const { return m_shapes.indexOf(shape); }
    WxShape *getCurShape() const { return m_curShape; }
    void setCurShape(WxShape *shape) { m_curShape = shape; }
    QList<WxShape *> getShapeListRef() const { return m_shapes; }
    // Replaces list by deep copies of all shapes; the caller owns them.
    void getShapeList(QList<WxShape *> &list) const;
    void getShapeItemList(QList<tagShapeItem> &list) const;
    void updateShapeWithInfo(const tagShapeItem &item);
    void choseShape(const int &index, const bool &multi);
    void choseShape(const int &first, const int &last);
    bool appendShape(WxShape *shape);
    // Takes over shapes read from a file; the last one becomes current.
    void addExifShapes(const QList<WxShape *> &shapes);

signals:
    void postMeasureMsg(eMMsg msg, int value1 = -1, int value2 = -1);
    void postProfileMsg(QPointF startPt = QPointF(), QPointF endPt = QPointF());
    void calibrationLengthChanged(double length);

private:
    friend struct WxMeasureManagerTestAccess;

    QUndoStack *m_undoStack;
    QList<WxShape *> m_shapes;
    WxShape *m_curShape = nullptr;
    eMMode m_mode = eMModeSelect;
    int m_pointState = 0;
    double m_resolution = 0;
};
