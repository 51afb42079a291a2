#pragma once
// Edits where and under which names stills and recordings are stored, shows an example name,
// and hands out the name of the next file, making its folder on the way. The record it edits
// is the main window's SSParam. With the selector, the quick-save / record buttons choose which
// half the controls edit; without it the panel works on the still half only. GUI thread only.

#include <QHash>
#include <QString>
#include <QWidget>

#include "app/wxtypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class WxSavePanel : public QWidget
{
    Q_OBJECT
    friend struct WxSavePanelTestAccess;

public:
    // showSelector: offer the quick-save / record choice (both halves are edited).
    explicit WxSavePanel(bool showSelector);

    void setParams(SSParam params);
    SSParam getParams() const { return params_; }
    // The full path of the next file of that kind, its folder made; empty when the folder
    // cannot be made (the counter then stays).
    QString getFileName(bool video);
    // Gives back the name getFileName handed out last when no file was written under it: the
    // counter rule's next name is that number again. Any other name changes nothing.
    void releaseFileName(const QString &path);
    QString getPath(bool video);
    QString getSubPathString(const int &rule);
    // The name part the next file of that rule gets in the current mode (the counter is not
    // advanced).
    QString getRuleString(const int &rule);
    QString getTypeString(const int &type, bool video);
    QString appendSuffix(bool video, QString name);
    // The first of base, base(1), base(2), ... (with the suffix) that names no file.
    QString fixDuplicate(bool video, const QString &base);
    void updateExampleLabel();
    void setImageMode(bool image);
    void initPanel();
    // The counter rule starts again from the numbers its folder holds (0001 in an empty one).
    void resetNameCounter()
    {
        nameCounter_ = 0;
        lastFile_.clear();
        highestOf_.clear();
        updateExampleLabel();
    }

    bool showsSelector() const { return showSelector_; }

private slots:
    void onBrowsePath();
    void onCurPrefixChanged(QString prefix);
    void onCurSubPathChanged(int index);
    void onCurRulesChanged(int index);
    void onCurTypeChanged(int index);
    void onImageClicked(bool checked);
    void onVideoClicked(bool checked);

private:
    bool videoMode() const;
    // The name part of a real file under the rule, at the clock's present time; base is the
    // folder and prefix the name part follows (the counter rule looks at the folder's names).
    QString nameOf(int rule, const QString &base);
    // The counter rule's next number for files named base + number (of any type).
    int nextNumber(const QString &base);

    SSParam params_;
    int nameCounter_ = 0;
    // The name handed out last and the counter before it, for releaseFileName.
    QString lastFile_;
    int counterBeforeLast_ = 0;
    // The highest number each folder-and-prefix base held when it was last read.
    QHash<QString, int> highestOf_;
    bool showSelector_;
    QLineEdit *pathEdit_ = nullptr;
    QPushButton *browseBtn_ = nullptr;
    QComboBox *subPathBox_ = nullptr;
    QComboBox *ruleBox_ = nullptr;
    QLineEdit *prefixEdit_ = nullptr;
    QComboBox *typeBox_ = nullptr;
    QLabel *example_ = nullptr;
    QRadioButton *imageBtn_ = nullptr;
    QRadioButton *videoBtn_ = nullptr;
};
