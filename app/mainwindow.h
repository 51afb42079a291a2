#pragma once
// The main window. This placeholder shows what start-up bound (application name, both
// library prefixes, the number of cameras found) until the full main window replaces it.

#include <QMainWindow>
#include <QString>

#include "calvexnam/wexonam.h"

class QLabel;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override { return QSize(1000, 800); }

    // The language code: the setting "SettingLang" ("def" or a code of g_langarr); the string
    // table writes the resolved code back into it.
    QString language;

signals:
    // Emitted on the network library's thread; connected queued to the GUI thread.
    void namEventCome(unsigned event, unsigned value);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onNamEventCome(unsigned event, unsigned value);

private:
    static void namCallback(unsigned event, unsigned value, void *ctx, WexonamEventExtra *extra);
    void refreshContent();

    QLabel *content_ = nullptr;
};
