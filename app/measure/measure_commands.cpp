/*
 * Makes edits of measurements undoable by pairing calls to the manager's direct mutators. A
 * command holds its shapes from construction to destruction, so a removed shape can still be put
 * back. Property commands store the old and the new value when constructed; pushing a command on a
 * QUndoStack runs redo() at once, which is what applies the new value.
 */
#include "app/measure/measure_commands.h"

#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"

WxCommand::WxCommand(WxMeasureManager *m, WxShape *s, QUndoCommand *parent)
    : QUndoCommand(parent), manager(m), shape(s)
{
    manager->holdShape(shape);
}

WxCommand::WxCommand(WxMeasureManager *m, QList<WxShape *> list, QUndoCommand *parent)
    : QUndoCommand(parent), manager(m), shape(nullptr), shapes(list)
{
    for (WxShape *s : shapes)
        manager->holdShape(s);
}

WxCommand::~WxCommand()
{
    // Balances the holds of both constructors; commands made from a list carry a null shape here.
    manager->releaseShape(shape);
    for (WxShape *s : shapes)
        manager->releaseShape(s);
}

AddShapeCommand::AddShapeCommand(WxMeasureManager *m, WxShape *s, QUndoCommand *parent)
    : WxCommand(m, s, parent)
{
}

void AddShapeCommand::undo()
{
    manager->_rmShape(shape);
}

void AddShapeCommand::redo()
{
    manager->_addShape(shape, -1);
}

RemoveShapeCommand::RemoveShapeCommand(WxMeasureManager *m, QList<WxShape *> list,
                                       QList<int> idx, QUndoCommand *parent)
    : WxCommand(m, list, parent), indices(idx)
{
}

void RemoveShapeCommand::undo()
{
    // shapes and indices are parallel lists. With ascending indices such as 1 and 3, the shape for
    // 1 goes back before the one for 3.
    for (int i = 0; i < shapes.size() && i < indices.size(); ++i)
        manager->_addShape(shapes[i], indices[i]);
}

void RemoveShapeCommand::redo()
{
    // A copy is passed so the recorded indices remain intact for undo().
    manager->_rmShape(QList<int>(indices));
}

RemoveAllShapesCommand::RemoveAllShapesCommand(WxMeasureManager *m, QList<WxShape *> list,
                                               QUndoCommand *parent)
    : WxCommand(m, list, parent)
{
}

void RemoveAllShapesCommand::undo()
{
    manager->_addAllShapes(shapes);
}

void RemoveAllShapesCommand::redo()
{
    manager->_rmAllShapes();
}

// oldExpr is evaluated in the constructor and refers to its parameters m and s by name. For a
// width changed from 2 to 5, redo() passes 5 and undo() passes 2.
#define CALVEX_SET_COMMAND_BODY(Cls, T, oldExpr, setter)                                         \
    Cls::Cls(WxMeasureManager *m, WxShape *s, T value, QUndoCommand *parent)                     \
        : WxCommand(m, s, parent), oldValue(oldExpr), newValue(value)                            \
    {                                                                                            \
    }                                                                                            \
    void Cls::undo() { manager->setter(shape, oldValue); }                                       \
    void Cls::redo() { manager->setter(shape, newValue); }

CALVEX_SET_COMMAND_BODY(SetVisibleCommand, bool, s->visible_, _setVisible)
CALVEX_SET_COMMAND_BODY(SetLockCommand, bool, s->locked_, _setLock)
CALVEX_SET_COMMAND_BODY(SetNameCommand, QString, s->name_, _setName)
CALVEX_SET_COMMAND_BODY(SetColorCommand, QColor, s->color_, _setColor)
CALVEX_SET_COMMAND_BODY(SetWidthCommand, int, s->penWidth_, _setWidth)
CALVEX_SET_COMMAND_BODY(SetStyleCommand, ePenStyle, ePenStyle(s->penStyle_), _setStyle)
CALVEX_SET_COMMAND_BODY(SetTextCommand, QString, s->getText(), _setText)
CALVEX_SET_COMMAND_BODY(SetPtsCommand, QList<QPointF>, s->savedPts_, _setPts)
// The offset the manager recorded when the label drag began.
CALVEX_SET_COMMAND_BODY(SetLabelDiffCommand, QPointF, m->labelOffsetAtPress(), _setLabelDiff)
