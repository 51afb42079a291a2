#pragma once
// Mouse input on a slider as a user gives it: a drag of the handle (pressed, moved, released
// with the left button held) and a left click on the groove beside the handle. The slider's
// window must be shown and laid out.

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace calvex::test
{

inline QRect sliderHandle(QSlider *s)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = s->orientation();
    opt.maximum = s->maximum();
    opt.minimum = s->minimum();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.upsideDown = s->invertedAppearance();
    opt.direction = s->layoutDirection();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

inline void sendMouse(QSlider *s, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, s->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(s, &e);
}

// Drags the handle of a horizontal slider by dx pixels in steps of 5.
inline void dragSlider(QSlider *s, int dx)
{
    const QPoint start = sliderHandle(s).center();
    sendMouse(s, QEvent::MouseButtonPress, start, Qt::LeftButton);
    const int step = dx < 0 ? -5 : 5;
    for (int x = step; (dx < 0 ? x >= dx : x <= dx); x += step)
        sendMouse(s, QEvent::MouseMove, start + QPoint(x, 0), Qt::LeftButton);
    sendMouse(s, QEvent::MouseMove, start + QPoint(dx, 0), Qt::LeftButton);
    sendMouse(s, QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::NoButton);
}

// A left click on the groove right of the handle (a page step, not a drag).
inline void clickGroove(QSlider *s)
{
    const QRect h = sliderHandle(s);
    const QPoint at((h.right() + s->width()) / 2, h.center().y());
    sendMouse(s, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(s, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

} // namespace calvex::test
