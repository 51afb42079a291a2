#include "app/views/wxview.h"

#include <algorithm>
#include <cmath>

#include "app/app_globals.h"
#include "app/filedialogs.h"
#include "app/format_id_text.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/shell_helpers.h"
#include "app/wxmessagebox.h"

namespace
{
int hundredPercentIndex()
{
    for (int i = 0; i < g_zoomcnt; ++i)
        if (g_zoom[i] == 100)
            return i;
    return 0;
}
} // namespace

WxView::WxView(QWidget *parent) : QWidget(parent) {}

void WxView::setInitSize(int, int) {}
void WxView::resetMManager() {}
WxMeasureManager *WxView::getMManager()
{
    return nullptr;
}
QPointF WxView::getCenter2Image() const
{
    return QPointF(0, 0);
}
double WxView::getWidth2Image() const
{
    const double s = getScale();
    const double w = s > 0 ? width() / s : width();
    return std::min<double>(getCanvasSize().width(), w);
}
QString WxView::getCanvSizeInfo() const
{
    const QSize c = getCanvasSize();
    if (c.width() <= 0 || c.height() <= 0)
        return QString();
    return QString("%1 x %2").arg(c.width()).arg(c.height());
}
QString WxView::getCanvResInfo() const
{
    return QString();
}
bool WxView::saveEnabled() const
{
    return false;
}
bool WxView::quickSaveEnabled() const
{
    return false;
}
void WxView::setProcessing(const bool &on)
{
    m_bProcessing = on;
}
double WxView::getScale() const
{
    return 1.0;
}
QImage WxView::getCurImage()
{
    return QImage();
}
bool WxView::supportMeasure() const
{
    return true;
}
bool WxView::closeView(bool)
{
    return true;
}
void WxView::setWatermark(const QString &) {}
QString WxView::getWatermark() const
{
    return QString();
}
QString WxView::getSavePath()
{
    const QString filter =
        QString("*.png;;*.jpg;;*.tif;;*.tiff;;*.fits;;") + g_ml->value("ids_allsupported");
    QString selected = g_mw ? g_mw->imgFmt : QString();
    const QString dir = g_mw ? g_mw->workDir : QString();
    const QString path = FileDialogs::getSaveFileName(this, QString(), dir, filter, &selected,
                                                      QFileDialog::HideNameFilterDetails);
    auto keepFilter = [&] {
        if (g_mw)
            g_mw->imgFmt = selected;
    };
    if (path.isEmpty() || saveSupportFormat(path, selected)) {
        keepFilter();
        return path;
    }
    // Another extension: the writer may not know it, so the user decides.
    const QString text = g_ml->value("IDD_SFT.com") + "<p>  JPEG(*.jpg;*.jpeg)" +
                         "<p>  PNG(*.png)" + "<p>  TIFF(*.tif;*.tiff)";
    WxMessageBox box(g_mw, text, 16 | 32 | 64, 16);
    switch (box.display()) {
    case 32:
        return getSavePath();
    case 16:
        keepFilter();
        return path;
    default:
        return QString();
    }
}
void WxView::setScale(const double &) {}
QSize WxView::getWidgetSize() const
{
    return QSize(-1, -1);
}
QSize WxView::getCanvasSize() const
{
    return QSize(-1, -1);
}
QSize WxView::getFrameSize() const
{
    return getCanvasSize();
}
bool WxView::saveWithFilePath(const QString &, const bool &)
{
    return false;
}
void WxView::setOffsetY(const int &) {}
void WxView::setOffsetX(const int &) {}
QPoint WxView::getOffsetPt() const
{
    return QPoint(0, 0);
}

void WxView::fitWindow()
{
    const QSize f = getFrameSize();
    if (f.width() == 0 || f.height() == 0)
        return;
    const QSize w = getWidgetSize();
    const double r =
        100.0 * std::min(double(w.width()) / f.width(), double(w.height()) / f.height());
    int index = 0;
    for (int i = 0; i < g_zoomcnt; ++i)
        if (r > g_zoom[i])
            index = i;
    index = std::min(index, hundredPercentIndex());
    m_bFitted = true;
    updateScale(g_zoom[index]);
    emit scaleIndexChanged(index);
}

int WxView::getScaleIndex() const
{
    if (g_zoomcnt <= 0)
        return 0;
    const int p = int(getScale() * 100);
    for (int i = g_zoomcnt - 1; i >= 0; --i)
        if (g_zoom[i] == p)
            return i;
    return hundredPercentIndex();
}

void WxView::updateScale(const int &percent)
{
    if (percent <= 0)
        return;
    const double s = percent / 100.0;
    setScale(s);
    updateScrollBar(s);
}

void WxView::updateScrollBar(const double &) {}

QString WxView::saveImage(bool autoName, bool withLayer)
{
    if (autoName) {
        const QString path = g_mw ? g_mw->getSaveFileName(false) : QString();
        if (!path.isEmpty())
            saveWithFilePath(path, withLayer);
        return path;
    }
    const QString path = getSavePath();
    if (path.isEmpty())
        return path;
    if (saveWithFilePath(path, withLayer)) {
        const int slash = path.lastIndexOf('/');
        if (slash > 0) {
            if (g_mw)
                g_mw->workDir = path.left(slash);
            if (slash + 1 < path.size())
                return path.mid(slash + 1);
        }
        return path;
    }
    WxMessageBox box(g_mw, formatIdText(g_ml->value("ids_savefilefail2"), {path}), 128, 128);
    box.display();
    return QString();
}
