#pragma once
// The measurement shapes of one canvas: the ordered shape list, the current shape and the
// selection, the calibration segment, default names, the direct mutators (names beginning with
// "_") and the undoable edits on the manager's own undo stack, and the mouse half that turns
// presses, moves, releases and double clicks into shapes, selections, drags and cursors. Every
// change is reported through postMeasureMsg. GUI thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>

#include "app/measure/measure_types.h"
#include "app/shape_vocabulary.h"

class QMouseEvent;
class QPainter;
class QUndoStack;
class WxShape;
struct tagShapeItem;

// Multi-select keys held now: bit 0 Ctrl, bit 1 Shift (kept by the result table).
extern int g_iMulti;

class WxMeasureManager : public QObject
{
    Q_OBJECT
public:
    WxMeasureManager();
    ~WxMeasureManager() override;

    QUndoStack *undoStack() const { return m_undoStack; }
    eMMode getMeasureMode() const { return m_mode; }
    // Ends any placement; entering selection (1) tells the tool bar through message 3.
    void setMeasureMode(eMMode mode);
    int getPointState() const { return m_pointState; }
    double getResolution() const { return m_resolution; }
    void setResolution(double resolution) { m_resolution = resolution; }

    // --- Mouse (virtual so that a canvas's routing can be observed with a logging manager) ---
    virtual void mousePress(QMouseEvent *event, const QPointF &imagePoint);
    virtual void mouseMove(const QPointF &imagePoint);
    virtual void mouseRelease(QMouseEvent *event, const QPointF &imagePoint);
    // True when a shape was hit and its property dialog shown.
    virtual bool mouseDoubleClick(QMouseEvent *event, const QPointF &imagePoint);
    // Paints the calibration segment (reporting its length), then every shape in list order.
    virtual void paint(QPainter &painter);

    void setMeasureCursor(const QPointF &p);
    // Qt cursor shape for the resize handle of a shape under p.
    int getCursor(WxShape *shape, const QPointF &p) const;
    bool isMoved(const QPointF &p) const;
    bool isLabelMoved(const QPointF &p) const;
    bool isResized(const QPointF &p) const;
    // Adds s to the selection while Ctrl is held; true when it did.
    bool appendShape(WxShape *shape);

    // --- Lists ---
    int indexOf(WxShape *shape) const { return m_shapes.indexOf(shape); }
    WxShape *getCurShape() const { return m_curShape; }
    WxShape *calibrationShape() const { return m_calibration; }
    QList<WxShape *> getShapeListRef() const { return m_shapes; }
    // Replaces list by deep copies of all shapes; the caller owns them.
    void getShapeList(QList<WxShape *> &list) const;
    void getShapeItemList(QList<tagShapeItem> &list) const;
    // The calibration segment or the oldest shape whose body or label is under p.
    WxShape *shapeAt(const QPointF &p) const;
    QString assignDftName(eShapeType type) const;
    // The current shape's label offset when the label drag began.
    QPointF labelOffsetAtPress() const { return m_labelOffsetAtPress; }

    // --- Current shape and selection ---
    void setCurShape(WxShape *shape);
    void clearFocus();
    void choseShape(const int &index, const bool &keep);
    void choseShape(const int &from, const int &to);

    // --- Adding and removing, undoable ---
    void addShape(WxShape *shape);
    void rmShape();
    void rmAllShapes();
    void reSetMMager();

    // --- Adding and removing, direct ---
    void _addShape(WxShape *shape, int index);
    void _rmShape(WxShape *shape);
    void _rmShape(QList<int> indices);
    void _rmAllShapes();
    void _addAllShapes(const QList<WxShape *> &shapes);
    // Takes over shapes read from a file or copied from another canvas.
    void addExifShapes(const QList<WxShape *> &shapes);
    // Deletes the calibration segment and every shape at once, with the history.
    void rmAllObjects();

    // --- Edits, undoable (pushed only on a change) ---
    void setVisible(WxShape *s, const bool &on);
    void setLock(WxShape *s, const bool &on);
    void setName(WxShape *s, const QString &name);
    void setColor(WxShape *s, const QColor &color);
    void setWidth(WxShape *s, const int &width);
    void setStyle(WxShape *s, const ePenStyle &style);
    void setText(WxShape *s, const QString &text);
    void setPts(WxShape *s, const QList<QPointF> &pts);
    void setLabelDiff(WxShape *s, const QPointF &offset);

    // --- Edits, direct (each posts message 1) ---
    void _setVisible(WxShape *s, const bool &on);
    void _setLock(WxShape *s, const bool &on);
    void _setName(WxShape *s, const QString &name);
    void _setColor(WxShape *s, const QColor &color);
    void _setWidth(WxShape *s, const int &width);
    void _setStyle(WxShape *s, const ePenStyle &style);
    void _setText(WxShape *s, const QString &text);
    void _setPt(WxShape *s, int i, const QPointF &p);
    void _setPts(WxShape *s, const QList<QPointF> &pts);
    void _setLabelDiff(WxShape *s, const QPointF &offset);
    void _movePts(WxShape *s, const QPointF &d);
    void _moveLabelPts(WxShape *s, const QPointF &d);
    void _resize(WxShape *s, int handle, const QPointF &p);

    // --- Other ---
    void updateShape(WxShape *s, bool all = false);
    // The table refreshes every row (message 1 with 0).
    void updateAll();
    void updateShapeWithInfo(const tagShapeItem &item);
    void move(eDirection direction, int step);
    void hFlip();
    void vFlip();
    void enableCalibration(bool on);
    void setScaleBar(float length, eUnit unit);
    void updateProfile();

    // Undo commands hold the shapes they point at; a shape out of the list is freed when the
    // last command holding it goes.
    void holdShape(WxShape *s);
    void releaseShape(WxShape *s);

signals:
    void currentShapeChanged(const QString &shapeName);
    void calibrationLengthChanged(double length);
    void singleDeleteClicked();
    void colorClicked();
    void rowColOfGridsChanged(int row, int col);
    void showErrorDlg(QString info);
    void parametersOfGridsChanged();
    void postMeasureMsg(eMMsg msg, int value1 = -1, int value2 = -1);
    void postProfileMsg(QPointF startPt = QPointF(), QPointF endPt = QPointF());

private:
    friend struct WxMeasureManagerTestAccess;

    bool editable(const WxShape *s) const;
    void leavePlacement(const WxShape *leaving);
    void pressShapeMode(const QPointF &p);
    void pressRight();
    void pushEdit(class QUndoCommand *cmd);

    QUndoStack *m_undoStack;
    QList<WxShape *> m_shapes;
    WxShape *m_curShape = nullptr;
    WxShape *m_calibration = nullptr;
    eMMode m_mode = eMModeSelect;
    int m_pointState = 0;
    int m_pointsPlaced = 0;
    QPointF m_lastMovePt;
    QPointF m_lastLabelPt;
    QPointF m_labelOffsetAtPress;
    bool m_moving = false;
    bool m_resizing = false;
    bool m_labelDragging = false;
    bool m_ptsChanged = false;
    bool m_labelChanged = false;
    int m_handle = -1;
    double m_resolution = 0;
    QHash<WxShape *, int> m_holds;
    bool m_dying = false;
};
