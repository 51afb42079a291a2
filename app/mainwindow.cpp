#include "app/mainwindow.h"

#include <vector>

#include <QCloseEvent>
#include <QLabel>
#include <QSettings>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/map_loader.h"

namespace
{

QString readLanguageSetting()
{
    QSettings settings(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                       QString::fromLocal8Bit(get__CFG_NAME()));
    const QString lang = settings.value("SettingLang", "def").toString();
    for (int i = 0; i < g_langcnt && i < int(sizeof g_langarr / sizeof g_langarr[0]); ++i)
        if (lang == QLatin1String(g_langarr[i].code))
            return lang;
    return "def";
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    language = readLanguageSetting();
    g_mw = this;
    calvex::g_mainWindowAlive.store(true);
    g_ml->init();

    setWindowTitle(QString::fromLocal8Bit(get__APP_NAME()));
    content_ = new QLabel(this);
    content_->setAlignment(Qt::AlignCenter);
    setCentralWidget(content_);
    refreshContent();

    connect(this, &MainWindow::namEventCome, this, &MainWindow::onNamEventCome,
            Qt::QueuedConnection);
    g_lib->Nam_Init(&MainWindow::namCallback, this);
    g_lib->Nam_PriFlag(0, 1);
}

MainWindow::~MainWindow()
{
    if (g_mw == this)
        g_mw = nullptr;
}

void MainWindow::namCallback(unsigned event, unsigned value, void *ctx, WexonamEventExtra *)
{
    // Library thread: only queue the event to the GUI thread, and only while the window lives.
    if (ctx && calvex::g_mainWindowAlive.load())
        emit static_cast<MainWindow *>(ctx)->namEventCome(event, value);
}

void MainWindow::onNamEventCome(unsigned event, unsigned)
{
    if (event == 1) // the device list changed
        refreshContent();
}

void MainWindow::refreshContent()
{
    std::vector<WexocamDeviceV2> devices(128);
    const unsigned count = g_lib->DllEnumCamera(devices.data());
    QStringList lines;
    lines << QString::fromLocal8Bit(get__APP_NAME()) << QString::fromStdString(g_lib->camPrefix())
          << QString::fromStdString(g_lib->namPrefix()) << QString::number(count);
    if (count == 0)
        lines << g_ml->value("ids_nodevice");
    content_->setText(lines.join('\n'));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    g_lib->Nam_Fini();
    event->accept();
}
