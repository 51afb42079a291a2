#pragma once
// Edits where and under which names stills and recordings are stored, and hands out the name
// of the next file. Until the panel's controls land it keeps the record and names files with
// the counter rule. GUI thread only.

#include <QWidget>

#include "app/wxtypes.h"

class WxSavePanel : public QWidget
{
    Q_OBJECT
public:
    // showSelector: offer the quick-save / record choice (both halves are edited).
    explicit WxSavePanel(bool showSelector);

    void setParams(SSParam params);
    SSParam getParams() const { return params_; }
    // The full path of the next file of that kind, its folder made; empty when the folder
    // cannot be made (the counter then stays).
    QString getFileName(bool video);

    bool showsSelector() const { return showSelector_; }

private:
    SSParam params_;
    int nameCounter_ = 0;
    bool showSelector_;
};
