#pragma once
// Widgets that maintain the list of magnification calibrations and apply one of them to the
// image on show: the options dialog's calibration page with its edit dialog, and the dialog
// that sets the resolution of a still. GUI thread only.

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include "app/measure/calibration.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The calibration page of the options dialog: a table of every calibration with Edit, Delete
// and Clear. It works on its own copy of the list, which the owner reads back once the options
// dialog is accepted.
class WxCalibManagerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit WxCalibManagerPanel(QWidget *parent = nullptr);

    // Replaces the shown list; the last row comes up selected.
    void setCalibrations(const QList<Calibration> &list);
    // The list as edited on the page.
    QList<Calibration> getCalibrations() const { return calibrations; }

    // The page's working copy, which the owner reads back once the options dialog is accepted.
    QList<Calibration> calibrations;

private slots:
    void onItemClicked(QTableWidgetItem *item);
    void onItemDoubleClicked(QTableWidgetItem *item);
    void onEditBtnClicked();
    void onDeleteBtnClicked();
    void onClearBtnClicked();

private:
    friend struct WxCalibManagerPanelTestAccess;
    void initCalibrationTable();
    void editCalibration();
    void removeAllRows();

    QTableWidget *m_table;
    QPushButton *m_editBtn;
    QPushButton *m_deleteBtn;
    QPushButton *m_clearBtn;
};

// Edits one calibration of the list: its magnification name, resolution and unit. Modal.
class WxCalibEditDlg : public QDialog
{
    Q_OBJECT
public:
    WxCalibEditDlg(Calibration calibration, const QList<Calibration> &calibrations,
                   QWidget *parent);

    // After acceptance: the edited record.
    Calibration getCalibration();

public slots:
    void onAccept();

private:
    friend struct WxCalibEditDlgTestAccess;
    Calibration m_calibration;
    QList<QString> m_names;
    QComboBox *m_magnificationCombo;
    QLineEdit *m_resolutionEdit;
    QComboBox *m_unitCombo;
};

// Shows the resolution of the image on show and lets the user replace it by a stored
// calibration's resolution or a typed value. Modal.
class WxReadCalibDlg : public QDialog
{
    Q_OBJECT
public:
    WxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget *parent);

    // After acceptance: the resolution of the chosen entry.
    double getResolution() const;

public slots:
    void onMagnificationIndexChanged(int index);
    void onAccept();

private:
    friend struct WxReadCalibDlgTestAccess;
    QList<double> m_resolutions; // entry 0 the custom value, entry i calibration i - 1
    QComboBox *m_combo;
    QLineEdit *m_edit;
};
