#pragma once
// A capture panel whose group box holds only the button row and the resolution grid, for tests
// that answer the panel's getters themselves. The derived test panel calls initPanel() in its
// own constructor, so that its overrides are in place while the panel is built.

#include <QGroupBox>
#include <QVBoxLayout>

#include "app/panels/wxcapturepanel.h"

namespace calvex::test
{

class GridCapturePanel : public WxCapturePanel
{
public:
    GridCapturePanel() : WxCapturePanel(nullptr) {}

protected:
    void initGroupBox() override
    {
        groupBox_ = new QGroupBox;
        auto *layout = new QVBoxLayout(groupBox_);
        layout->addLayout(buildButtonRow());
        layout->addLayout(buildResolutionGrid(5));
    }
};

} // namespace calvex::test
