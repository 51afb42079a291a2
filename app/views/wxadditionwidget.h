#pragma once
// The live inset of the depth-of-field view: the running camera image, scaled into the widget.
// The user drags it by a corner region of its parent canvas: while a button is held the inset
// reports the corner region under the pointer (regionWillChange), and on release the corner
// it was last over (regionDidChange); it never moves itself. GUI thread only.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "app/wxtypes.h"

class WxAdditionWidget : public QWidget
{
    Q_OBJECT
public:
    WxAdditionWidget(QWidget *parent, ePOS pos);

    // A new RGB888 image of that size, filled with grey; none when it gets no memory.
    void initSize(int width, int height);
    // A live frame: packed RGB rows padded to 4 bytes, of any size. A frame that gets no image
    // (no memory) is not shown.
    void present(void *data, int width, int height);

signals:
    void regionWillChange(QRect rect);
    void regionDidChange(ePOS position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    friend struct WxAdditionWidgetTestAccess;

    // The corner region under the pointer during a drag; -1 when none.
    ePOS m_position;
    QImage m_image;
    QSize m_imageSize{-1, -1};
};
