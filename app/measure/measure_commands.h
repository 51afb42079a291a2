#pragma once
// The undoable edits of a measurement manager. Each command keeps the value before and after
// its change and applies it through the manager's direct mutators; the manager creates and
// pushes every command. A command holds the shapes it points at through the manager, which
// frees a shape out of its list when the last command holding it is destroyed.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUndoCommand>

#include "app/measure/measure_types.h"

class WxMeasureManager;
class WxShape;

class WxCommand : public QUndoCommand
{
public:
    WxCommand(WxMeasureManager *manager, WxShape *shape, QUndoCommand *parent);
    WxCommand(WxMeasureManager *manager, QList<WxShape *> shapes, QUndoCommand *parent);
    ~WxCommand() override;
    void undo() override = 0;
    void redo() override = 0;

protected:
    WxMeasureManager *manager;
    WxShape *shape;
    QList<WxShape *> shapes;
};

class AddShapeCommand : public WxCommand
{
public:
    AddShapeCommand(WxMeasureManager *manager, WxShape *shape, QUndoCommand *parent);
    void undo() override;
    void redo() override;
};

class RemoveShapeCommand : public WxCommand
{
public:
    RemoveShapeCommand(WxMeasureManager *manager, QList<WxShape *> shapes, QList<int> indices,
                       QUndoCommand *parent);
    void undo() override;
    void redo() override;

private:
    QList<int> indices;
};

class RemoveAllShapesCommand : public WxCommand
{
public:
    RemoveAllShapesCommand(WxMeasureManager *manager, QList<WxShape *> shapes,
                           QUndoCommand *parent);
    void undo() override;
    void redo() override;
};

// One command per property: the old value is read from the shape (or, for points and the
// label offset, from what the manager saved at the start of the edit) when it is made.
#define CALVEX_SET_COMMAND(Cls, T)                                                               \
    class Cls : public WxCommand                                                                 \
    {                                                                                            \
    public:                                                                                      \
        Cls(WxMeasureManager *manager, WxShape *shape, T value, QUndoCommand *parent);           \
        void undo() override;                                                                    \
        void redo() override;                                                                    \
                                                                                                 \
    private:                                                                                     \
        T oldValue;                                                                              \
        T newValue;                                                                              \
    };

CALVEX_SET_COMMAND(SetVisibleCommand, bool)
CALVEX_SET_COMMAND(SetLockCommand, bool)
CALVEX_SET_COMMAND(SetNameCommand, QString)
CALVEX_SET_COMMAND(SetColorCommand, QColor)
CALVEX_SET_COMMAND(SetWidthCommand, int)
CALVEX_SET_COMMAND(SetStyleCommand, ePenStyle)
CALVEX_SET_COMMAND(SetTextCommand, QString)
CALVEX_SET_COMMAND(SetPtsCommand, QList<QPointF>)
CALVEX_SET_COMMAND(SetLabelDiffCommand, QPointF)

#undef CALVEX_SET_COMMAND
