#include "app/measure/wxexiv2manager.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include "app/measure/wxshape.h"

namespace
{
constexpr int kCalibrationShape = 24; // the calibration segment is never burned in
}

WxExiv2Manager *WxExiv2Manager::sharedInstance()
{
    static WxExiv2Manager *instance = new WxExiv2Manager; // lives for the process
    return instance;
}

void WxExiv2Manager::burnWatermark(const QString &text, QImage &image)
{
    if (text.isEmpty() || image.isNull())
        return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing); // the high-quality hint is obsolete in Qt 5.15
    painter.setPen(Qt::darkGreen);
    QFont font = painter.font();
    font.setWeight(75);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, image.width() - 20, image.height() - 20),
                     Qt::AlignRight | Qt::AlignBottom, text);
}

void WxExiv2Manager::burn(QList<WxShape *> shapes, QImage &image)
{
    if (shapes.isEmpty() || image.isNull())
        return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing); // the high-quality hint is obsolete in Qt 5.15
    WxShape::m_offset = QPointF(0, 0);
    for (WxShape *s : shapes) {
        if (!s)
            continue;
        s->setFocused(false);
        if (s->getType() != kCalibrationShape)
            s->paintShape(painter);
    }
}

bool WxExiv2Manager::save(const QString &path, const double &resolution, QList<WxShape *> shapes)
{
    saveCalls_.append({path, resolution, int(shapes.size())});
    return !failSaves_;
}

QList<WxShape *> WxExiv2Manager::load(const QString &path, double &)
{
    loadCalls_.append(path);
    return {};
}
