/*
 * Connects zoom steps and scroll bars to a canvas that derived views supply through virtual
 * methods. A zoom goes from fitWindow or updateScale to setScale and then to updateScrollBar, and
 * a moved bar comes back through the slots as an offset. A save goes from saveImage to
 * getSavePath, which warns with the help of saveLosses, and ends in saveWithFilePath. The shape
 * mode is handed along that path in m_saveWithLayer, so it has to be set before the dialog opens.
 */
#include "app/views/wxview.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/filedialogs.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/save_formats.h"
#include "app/staged_file.h"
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

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

QScrollBar *makeBar(Qt::Orientation o, QWidget *parent)
{
    auto *bar = new QScrollBar(o, parent);
    bar->setTracking(true);
    bar->hide();
    const QString dir = o == Qt::Vertical ? "vertical" : "horizontal";
    // One arg call fills all the %1 marks, since QString replaces each occurrence of the
    // lowest-numbered mark.
    bar->setStyleSheet(
        QString("QScrollBar::handle:%1{background:rgba(0,0,0,0.5);border-radius:4px;}"
                "QScrollBar::handle:%1:hover{background:rgba(0,0,0,0.65)}"
                "QScrollBar::handle:%1:!enabled{background:rgba(0,0,0,0.35)}")
            .arg(dir));
    if (o == Qt::Vertical)
        bar->setFixedWidth(DpiScale(14));
    else
        bar->setFixedHeight(DpiScale(14));
    return bar;
}
} // namespace

WxView::WxView(QWidget *parent)
    : QWidget(parent), m_rowLayout(new QHBoxLayout), m_vBar(makeBar(Qt::Vertical, this)),
      m_hBar(makeBar(Qt::Horizontal, this))
{
    connect(m_vBar, &QScrollBar::valueChanged, this, &WxView::onVerScrollBarChanged);
    connect(m_hBar, &QScrollBar::valueChanged, this, &WxView::onHorScrollBarChanged);
    m_rowLayout->setSpacing(2);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->addWidget(m_vBar);
    // The horizontal bar ends under the canvas, not under the vertical bar.
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, m_vBar->sizeHint().width(), 0);
    barRow->addWidget(m_hBar);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_rowLayout);
    column->addLayout(barRow);
}

void WxView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size changes how much of the canvas is visible, and with it the range of the bars and
    // whether they are needed.
    if (getScale() > 0)
        updateScrollBar(getScale());
}

void WxView::onVerScrollBarChanged(int y)
{
    setOffsetY(10 * y);
}

void WxView::onHorScrollBarChanged(int x)
{
    setOffsetX(10 * x);
}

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
    // The part of the canvas width the view can show, in canvas pixels. At scale 0.5 a view 800
    // wide could show 1600, but a canvas of 1200 limits the answer to 1200.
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
    const QString filters = imageSaveFilters();
    QString selected = g_mw ? g_mw->imgFmt : QString();
    const QString dir = g_mw ? g_mw->workDir : QString();
    const QString path = FileDialogs::getSaveFileName(this, QString(), dir, filters, &selected,
                                                      QFileDialog::Options(), &isStillSuffix);
    // Remembers the chosen filter for the next dialog. Backing out of the warning below skips
    // this, so the earlier filter stays.
    auto keepFilter = [&] {
        if (g_mw)
            g_mw->imgFmt = selected;
    };
    const QStringList lost = path.isEmpty() ? QStringList() : saveLosses(path);
    if (lost.isEmpty()) {
        keepFilter();
        return path;
    }
    // The type cannot hold all of the image: the user decides, knowing what is left out.
    QString text = g_ml->value("IDD_SFT.com");
    for (const QString &id : lost)
        text += "<p>  " + g_ml->value(id.toLatin1().constData());
    WxMessageBox box(g_mw, text, 16 | 32 | 64, 16);
    // 32 runs the dialog again for another name, 16 goes on with this path despite the losses, and
    // any other answer gives an empty path, which saveImage treats as nothing to save.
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

QStringList WxView::saveLosses(const QString &path)
{
    WxMeasureManager *manager = getMManager();
    StillContent content;
    content.shapes = manager && !manager->getShapeListRef().isEmpty();
    // The main window's resolution comes first; the manager's counts only without a main window,
    // and without either the image is uncalibrated.
    const double resolution =
        g_mw ? g_mw->getResolution() : (manager ? manager->getResolution() : 0.0);
    content.calibrated = resolution > 0;
    content.watermark = !getWatermark().isEmpty();
    content.withLayer = m_saveWithLayer;
    return lostOnSave(path, content);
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
bool WxView::saveWithFilePath(const QString &, const bool &, QString *)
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
    // The last step below r wins, which is the largest one only while the table ascends. A 2000 x
    // 1000 frame in an 1000 x 800 widget gives r = 50, so a step of exactly 50 is passed over. If
    // no step is below r, index 0 stays.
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
    // The canvas takes the scale first because updateScrollBar reads the offsets back from it.
    setScale(s);
    updateScrollBar(s);
}

void WxView::updateScrollBar(const double &scale)
{
    if (scale <= 0)
        return;
    const QSize w = getWidgetSize();
    // Widget pixels become canvas pixels: 800 at scale 0.5 show 1600.
    const int vw = roundHalfUp(w.width() / scale);
    const int vh = roundHalfUp(w.height() / scale);
    const QSize c = getCanvasSize();
    // Read before a bar is touched: setRange can clip a bar's value, and the slot then changes the
    // offset, while the targets must come from the offset as it was.
    const QPoint o = getOffsetPt();
    struct Axis {
        QScrollBar *bar;
        int canvas;
        int visible;
        int target;
        void (WxView::*reset)(int);
    };
    const Axis axes[] = {
        {m_hBar, c.width(), vw, roundHalfUp(o.x() / 10.0), &WxView::onHorScrollBarChanged},
        {m_vBar, c.height(), vh, roundHalfUp(o.y() / 10.0), &WxView::onVerScrollBarChanged},
    };
    for (const Axis &a : axes) {
        if (a.canvas > a.visible) {
            const int e = a.canvas - a.visible;
            // Offsets count from the centre, so half the excess lies on each side, in steps of 10
            // pixels. Canvas 3000 with 1000 visible leaves e = 2000 and a range of -100 to 100,
            // which is an offset of up to 1000 either way.
            a.bar->setRange(-(e / 20), e / 20);
            // Moving the bar runs its slot, which rounds the offset to tens: 37 gives target 4 and
            // comes back as 40. A bar already at 4 sends nothing and 37 stays.
            if (a.bar->value() != a.target)
                a.bar->setValue(a.target);
            a.bar->show();
        } else {
            (this->*a.reset)(0);
            // The canvas was centred by calling the slot directly, because a bar already at 0
            // would emit no change.
            a.bar->hide();
        }
    }
}

QString WxView::saveImage(bool autoName, bool withLayer)
{
    // Reports a failed write and returns the empty name that tells the caller nothing was saved.
    auto failed = [](const QString &path, const QString &why) {
        // An earlier "Saved:" in the status bar is not this still's.
        if (g_mw)
            g_mw->confirmQuickSave(QString());
        WxMessageBox box(g_mw, saveFailureText(path, why), 128, 128);
        box.display();
        return QString();
    };
    QString why;
    if (autoName) {
        // Without a main window the path is empty and the method returns, so g_mw can be used
        // unchecked further down this branch.
        const QString path = g_mw ? g_mw->getSaveFileName(false) : QString();
        if (path.isEmpty())
            return path;
        // The status bar shows what is returned: only a file that was written. A name that
        // was not written is given back, so the next save takes its number.
        if (saveWithFilePath(path, withLayer, &why))
            return path;
        g_mw->releaseSaveFileName(path);
        return failed(path, why);
    }
    // Must precede getSavePath, whose warning depends on it. The automatic branch asks nothing and
    // passes withLayer on directly.
    m_saveWithLayer = withLayer;
    const QString path = getSavePath();
    if (path.isEmpty())
        return path;
    if (saveWithFilePath(path, withLayer, &why)) {
        // "/a/b/c.tif" makes "/a/b" the working folder and returns "c.tif". With no slash, or only
        // a leading one, the folder stays and the whole path is returned.
        const int slash = path.lastIndexOf('/');
        if (slash > 0) {
            if (g_mw)
                g_mw->workDir = path.left(slash);
            if (slash + 1 < path.size())
                return path.mid(slash + 1);
        }
        return path;
    }
    return failed(path, why);
}
