/*
 * Gives tests static accessors to the internals of three view classes. A test usually starts from
 * the canvas of a view and passes that pointer on to reach the inset, layout and highlight.
 * Pointers passed in must not be null.
 */
#pragma once
// Test access to the depth-of-field view, its canvas and the live inset.

#include <QHBoxLayout>

#include "app/views/wxadditionwidget.h"
#include "app/views/wxedfview.h"
#include "app/views/wxedfwidget.h"

struct WxEdfViewTestAccess {
    static WxEdfWidget *canvas(WxEdfView &v) { return v.m_canvas; }
};

struct WxEdfWidgetTestAccess {
    static WxAdditionWidget *inset(WxEdfWidget *w) { return w->m_addition; }
    static QHBoxLayout *layout(WxEdfWidget *w) { return w->m_layout; }
    static QRect highlight(const WxEdfWidget &w) { return w.m_highlight; }
};

struct WxAdditionWidgetTestAccess {
    static const QImage &image(const WxAdditionWidget &w) { return w.m_image; }
    static ePOS position(const WxAdditionWidget &w) { return w.m_position; }
};
