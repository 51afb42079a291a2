/*
 * Builds the image option controls and turns their changes into signals, while setters let the
 * owner enable, fill and move them. Sliders and the low-noise box pass through slots that update a
 * label or translate the state; the other controls are wired directly to signals. Setters act on
 * those same connected controls, so a changed value is emitted as if the user had made it, except
 * where a list is selected quietly.
 */
#include "app/panels/wxmiscpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxMiscPanel::WxMiscPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxMiscPanel::initNavBar()
{
    makeNavBar(":/images/misc.png", "ids_misc", parent_);
}

void WxMiscPanel::initGroupBox()
{
    // Qt's default range (0-99) until the camera gives one.
    sharpness_ = new QSlider(Qt::Horizontal);
    denoise_ = new QSlider(Qt::Horizontal);
    sharpnessValue_ = label("0");
    denoiseValue_ = label("0");
    debayer_ = new QComboBox;
    debayer_->setMinimumWidth(150);
    // The index is what DebayerCbbIndexChanged carries, so the order of the entries is part of the
    // meaning; the same holds for tone mapping below.
    for (const char *id : {"ids_bilinear", "ids_vng", "ids_ahd", "ids_ea"})
        debayer_->addItem(text(id));
    toneMapping_ = new QComboBox;
    for (const char *id : {"ids_dis", "ids_poly", "ids_log"})
        toneMapping_->addItem(text(id));
    // Stays empty here; the owner fills it through clearItemShutter and addItemShutter.
    shutter_ = new QComboBox;
    shutter_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lowNoise_ = checkBox("ids_lnoise");
    antiShutter_ = checkBox("ids_antise");
    auto *dft = button("ids_defaults");

    // The sliders go through slots because their number labels must follow as well.
    connect(sharpness_, &QSlider::valueChanged, this, &WxMiscPanel::onValueSharpnessChanged);
    connect(denoise_, &QSlider::valueChanged, this, &WxMiscPanel::onValueDenoiseChanged);
    connect(dft, &QPushButton::clicked, this, &WxMiscPanel::clickedMiscDefault);
    connect(lowNoise_, &QCheckBox::stateChanged, this, &WxMiscPanel::OnLowNoise);
    // setAntiShutter is a signal and passes on the raw check state: 0 for unchecked, 2 for
    // checked, unlike low noise with its 0 and 1.
    connect(antiShutter_, &QCheckBox::stateChanged, this, &WxMiscPanel::setAntiShutter);
    // The lists are connected after they are filled, so the automatic selection of their first
    // entry emits nothing.
    connect(debayer_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMiscPanel::DebayerCbbIndexChanged);
    connect(toneMapping_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMiscPanel::ToneMappingCbbIndexChanged);
    connect(shutter_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMiscPanel::ShutterCbbIndexChanged);

    auto *grid = new QGridLayout;
    // A name and its number share a row, at columns 0 and 7, and the slider spans all eight
    // columns beneath them.
    grid->addWidget(label(text("ids_srp")), 1, 0, Qt::AlignLeft);
    grid->addWidget(sharpnessValue_, 1, 7, Qt::AlignRight);
    grid->addWidget(sharpness_, 2, 0, 1, 8);
    grid->addWidget(label(text("ids_den")), 3, 0, Qt::AlignLeft);
    grid->addWidget(denoiseValue_, 3, 7, Qt::AlignRight);
    grid->addWidget(denoise_, 4, 0, 1, 8);
    auto *lowNoiseRow = new QHBoxLayout;
    lowNoiseRow->addWidget(lowNoise_);
    lowNoiseRow->addWidget(label(text("ids_lntip")));
    auto *captions = new QVBoxLayout;
    auto *lists = new QVBoxLayout;
    // Captions and lists are two separate columns, matched only by position: keep this order the
    // same as in the loop below.
    for (const char *id : {"ids_debayer", "ids_tonem", "ids_sm"})
        captions->addWidget(label(text(id)));
    for (QComboBox *box : {debayer_, toneMapping_, shutter_})
        lists->addWidget(box);
    auto *listRows = new QHBoxLayout;
    listRows->addLayout(captions);
    listRows->addLayout(lists);
    auto *buttonRow = new QVBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(dft);
    buttonRow->addStretch();
    buttonRow->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    column->addLayout(lowNoiseRow);
    column->addWidget(antiShutter_);
    column->addLayout(listRows);
    column->addLayout(buttonRow);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxMiscPanel::onValueSharpnessChanged(int value)
{
    // The signal goes out before the label changes, so a label text set by a directly connected
    // receiver is replaced by the slider's number.
    emit valueSharpnessChanged(value);
    setSharpnessLabel(value);
}

void WxMiscPanel::onValueDenoiseChanged(int value)
{
    emit valueDenoiseChanged(value);
    setDenoiseLabel(value);
}

void WxMiscPanel::setSharpnessLabel(int value)
{
    sharpnessValue_->setText(QString::number(value));
}

void WxMiscPanel::setDenoiseLabel(int value)
{
    denoiseValue_->setText(QString::number(value));
}

void WxMiscPanel::OnLowNoise(int val)
{
    // Qt reports a partial state as 1, so the value cannot simply be passed on as the flag.
    if (val == Qt::Unchecked)
        emit enableLowNoise(0);
    else if (val == Qt::Checked)
        emit enableLowNoise(1);
}

void WxMiscPanel::enableSharpness(bool on)
{
    // Like the other enable methods, changes only whether the user can reach the control; its
    // value stays and no signal is emitted.
    sharpness_->setEnabled(on);
}
void WxMiscPanel::enableDenoise(bool on)
{
    denoise_->setEnabled(on);
}
void WxMiscPanel::enableLownoise(bool on)
{
    lowNoise_->setEnabled(on);
}
void WxMiscPanel::enableAntiShutter(bool on)
{
    antiShutter_->setEnabled(on);
}
void WxMiscPanel::enableDebayer(bool on)
{
    debayer_->setEnabled(on);
}
void WxMiscPanel::enabletonemapping(bool on)
{
    toneMapping_->setEnabled(on);
}
void WxMiscPanel::selectIndex(QComboBox *box, int index, bool quiet)
{
    // The quiet way also enables the list; the plain way leaves that state alone.
    if (quiet) {
        box->setEnabled(true);
        selectSilently(box, index);
    } else {
        // Emits only when the index differs from the current one.
        box->setCurrentIndex(index);
    }
}
void WxMiscPanel::setDebayerIndex(int index, bool silent)
{
    selectIndex(debayer_, index, silent);
}
void WxMiscPanel::setTonemappingIndex(int index, bool silent)
{
    selectIndex(toneMapping_, index, silent);
}
void WxMiscPanel::clearItemShutter()
{
    // The list stays connected: clearing it while an entry is selected emits
    // ShutterCbbIndexChanged(-1).
    shutter_->clear();
}
void WxMiscPanel::addItemShutter(const QString &text)
{
    // The first entry added to an empty list becomes the current one and emits index 0; later ones
    // emit nothing.
    shutter_->addItem(text);
}
void WxMiscPanel::setShutterIndex(int index)
{
    shutter_->setCurrentIndex(index);
}
void WxMiscPanel::setSharpnessValue(int value, int min, int max)
{
    setRange(sharpness_, value, min, max);
}
void WxMiscPanel::setDenoiseValue(int value, int min, int max)
{
    setRange(denoise_, value, min, max);
}
QStringList WxMiscPanel::shutterItems() const
{
    QStringList items;
    // In list order, so a position here is the index setShutterIndex takes.
    for (int i = 0; i < shutter_->count(); ++i)
        items << shutter_->itemText(i);
    return items;
}
