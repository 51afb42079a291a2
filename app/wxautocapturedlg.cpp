#include "app/wxautocapturedlg.h"

#include <QSpinBox>
#include <QVBoxLayout>

#include "app/panels/wxsavepanel.h"

WxAutoCaptureDlg::WxAutoCaptureDlg(QWidget *parent)
    : QDialog(parent), savePanel_(new WxSavePanel(false)), interval_(new QSpinBox(this)),
      count_(new QSpinBox(this))
{
    interval_->setRange(1, 3600);
    interval_->setValue(5);
    count_->setRange(1, 9999);
    count_->setValue(10);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(savePanel_);
    layout->addWidget(interval_);
    layout->addWidget(count_);
}

int WxAutoCaptureDlg::getInterval() const
{
    return interval_->value();
}

int WxAutoCaptureDlg::getCount() const
{
    return count_->value();
}
