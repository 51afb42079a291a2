#include "app/panels/wxsavepanel.h"

#include <QDir>

namespace
{
QString typeSuffix(int type, bool video)
{
    if (video)
        return type == 0 ? ".mp4" : ".ser";
    static const char *const kImage[] = {".jpg", ".png", ".tif", ".fits"};
    return type >= 0 && type < 4 ? kImage[type] : ".jpg";
}
} // namespace

WxSavePanel::WxSavePanel(bool showSelector) : QWidget(nullptr), showSelector_(showSelector) {}

void WxSavePanel::setParams(SSParam params)
{
    params_ = std::move(params);
}

QString WxSavePanel::getFileName(bool video)
{
    const QString path = video ? params_.videoPath : params_.imagePath;
    if (path.isEmpty() || !QDir().mkpath(path))
        return QString();
    const QString prefix = video ? params_.videoPrefix : params_.imagePrefix;
    const int type = video ? params_.videoType : params_.imageType;
    return path + "/" + prefix + QString::asprintf("%04d", ++nameCounter_) +
           typeSuffix(type, video);
}
