#pragma once
// The canvas of the depth-of-field view: the fused result, measured and saved like a still,
// with the live inset held in one corner by the canvas's layout. While the inset is dragged
// the corner region under the pointer is shaded. GUI thread only.

#include <QRect>

#include "app/views/wxpresentwidget.h"
#include "app/wxtypes.h"

class QHBoxLayout;
class WxAdditionWidget;

class WxEdfWidget : public WxPresentWidget
{
    Q_OBJECT
public:
    WxEdfWidget(QWidget *parent, ePOS pos);
    ~WxEdfWidget() override;

    // 1 top-left, 3 top-right, 8 bottom-right, anything else bottom-left.
    void setAdditionPos(const ePOS &pos);
    // A live frame to the inset, whose height follows the frame's aspect ratio.
    void presentAddtionWidget(void *data, int width, int height);
    // The inset is shown while running; the undo history is cleared either way.
    void setProcessing(const bool &running);

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void onAdditionRegionWillChange(QRect rect);
    void onAdditionRegionDidChange(ePOS position);

private:
    friend struct WxEdfWidgetTestAccess;

    QHBoxLayout *m_layout;
    // In widget pixels; null (0, 0, -1, -1) when no drag offers a corner.
    QRect m_highlight;
    WxAdditionWidget *m_addition;
};
