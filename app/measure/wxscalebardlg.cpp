// Stand-in body: a plain OK/Cancel dialog; reading the typed length and unit is not built yet, so
// it answers no length and pixels.
#include "app/measure/wxscalebardlg.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "app/app_globals.h"
#include "app/map_loader.h"

WxScaleBarDlg::WxScaleBarDlg(bool, int, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(g_ml->value("ids_scalebar"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint &
                   ~Qt::WindowMaximizeButtonHint);
    auto *cancel = new QPushButton(g_ml->value("ids_cancel"));
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(g_ml->value("ids_ok"));
    ok->setAutoDefault(true);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(cancel);
    layout->addWidget(ok);
    connect(ok, &QPushButton::pressed, this, &WxScaleBarDlg::onAccept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    setFixedSize(sizeHint());
}

float WxScaleBarDlg::getLength()
{
    return 0;
}

int WxScaleBarDlg::getUnit()
{
    return 0;
}

void WxScaleBarDlg::onAccept()
{
    accept();
}
