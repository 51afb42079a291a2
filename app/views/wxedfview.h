#pragma once
// The extended-depth-of-field result view. Until its canvas lands it keeps what it is given.

#include <QByteArray>

#include "app/views/wxproview.h"

class WxEdfView : public WxProView
{
    Q_OBJECT
public:
    WxEdfView(QWidget *parent, ePOS pos);

    void presentResult(void *data, int width, int height);

    ePOS insetCorner() const { return pos_; }
    struct Result {
        QByteArray bytes; // width * 3 bytes per row, rows padded to 4 bytes
        int width = 0;
        int height = 0;
    };
    const Result &lastResult() const { return result_; }

private:
    ePOS pos_;
    Result result_;
};
