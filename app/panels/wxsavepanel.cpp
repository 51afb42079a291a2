#include "app/panels/wxsavepanel.h"

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/appclock.h"
#include "app/map_loader.h"
#include "app/save_worker.h"

namespace
{

const char *const kDateRules[] = {"yyMMddHHmmss", "yyyyMMddHHmmss", "yy-MM-dd-HH-mm-ss",
                                  "yyyy-MM-dd-HH-mm-ss"};
const char *const kRuleEntries[] = {"yymmddHHMMSS", "yyyymmddHHMMSS", "yy-mm-dd-HH-MM-SS",
                                    "yyyy-mm-dd-HH-MM-SS"};

QString text(const char *id)
{
    return g_ml ? g_ml->value(id) : QString(id);
}

// The suffixes of the stills and recordings the panels write.
const char *const kSuffixes[] = {"jpg", "png", "tif", "fits", "mp4", "ser"};

// The highest counter number among the files base's folder holds, and the queued stills are to
// write there, under base's file name followed by a number as the counter rule writes them (4
// to 9 digits, with or without a "(n)", a still's or a recording's suffix); 0 when there is
// none. Date-rule names (12 or 14 digits) never count.
int highestNumber(const QString &base)
{
    const int slash = base.lastIndexOf('/');
    const QString folder = slash >= 0 ? base.left(slash) : QString(".");
    const QString prefix = base.mid(slash + 1);
    QStringList suffixes;
    for (const char *suffix : kSuffixes)
        suffixes << suffix;
    const QRegularExpression name("^" + QRegularExpression::escape(prefix) +
                                  "([0-9]{4,9})(\\([0-9]+\\))?\\.(" + suffixes.join('|') + ")$");
    int highest = 0;
    // A queued still's number is handed out although its file is not there yet.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden) + SaveWorker::claimedIn(folder);
    for (const QString &file : names) {
        const QRegularExpressionMatch m = name.match(file);
        if (m.hasMatch())
            highest = std::max(highest, m.captured(1).toInt());
    }
    return highest;
}

} // namespace

WxSavePanel::WxSavePanel(bool showSelector) : QWidget(nullptr), showSelector_(showSelector)
{
    initPanel();
}

void WxSavePanel::initPanel()
{
    auto *layout = new QVBoxLayout(this);

    auto *dirGroup = new QGroupBox(escapeMnemonic(text("IDD_AUTO.dir")), this);
    auto *dirGrid = new QGridLayout(dirGroup);
    dirGrid->setContentsMargins(10, 10, 10, 10);
    pathEdit_ = new QLineEdit(dirGroup);
    pathEdit_->setText(QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    pathEdit_->setEnabled(false);
    browseBtn_ = new QPushButton("...", dirGroup);
    browseBtn_->setFocusPolicy(Qt::NoFocus);
    subPathBox_ = new QComboBox(dirGroup);
    dirGrid->addWidget(new QLabel(text("IDD_AUTO.base"), dirGroup), 1, 0);
    dirGrid->addWidget(pathEdit_, 1, 1, 1, 6);
    dirGrid->addWidget(browseBtn_, 1, 7);
    dirGrid->addWidget(new QLabel(text("IDD_AUTO.sub"), dirGroup), 2, 0);
    dirGrid->addWidget(subPathBox_, 2, 1, 1, 7);

    auto *fileGroup = new QGroupBox(escapeMnemonic(text("ids_file")), this);
    auto *fileGrid = new QGridLayout(fileGroup);
    fileGrid->setContentsMargins(10, 10, 10, 10);
    ruleBox_ = new QComboBox(fileGroup);
    prefixEdit_ = new QLineEdit(fileGroup);
    typeBox_ = new QComboBox(fileGroup);
    fileGrid->addWidget(new QLabel(text("IDD_AUTO.for"), fileGroup), 1, 0);
    fileGrid->addWidget(ruleBox_, 1, 1, 1, 7);
    fileGrid->addWidget(new QLabel(text("IDD_AUTO.pre"), fileGroup), 2, 0);
    fileGrid->addWidget(prefixEdit_, 2, 1, 1, 7);
    fileGrid->addWidget(new QLabel(text("ids_ftype"), fileGroup), 3, 0);
    fileGrid->addWidget(typeBox_, 3, 1, 1, 7);

    subPathBox_->addItem(text("ids_none"));
    subPathBox_->addItem(text("ids_date") + "(YYMMDD)");
    subPathBox_->addItem(text("ids_year") + "(YYYY)" + "/" + text("ids_month") + "(MM)" + "/" +
                         text("ids_day") + "(DD)");
    subPathBox_->setCurrentIndex(0);
    for (const char *entry : kRuleEntries)
        ruleBox_->addItem(entry);
    ruleBox_->addItem(text("ids_nameformatnnnn"));
    ruleBox_->setCurrentIndex(4);

    imageBtn_ = new QRadioButton(escapeMnemonic(text("ids_quicksave")), this);
    videoBtn_ = new QRadioButton(escapeMnemonic(text("ids_record")), this);
    imageBtn_->setAutoExclusive(false);
    videoBtn_->setAutoExclusive(false);
    imageBtn_->setChecked(true);
    auto *selector = new QVBoxLayout;
    selector->addWidget(imageBtn_);
    selector->addWidget(videoBtn_);

    example_ = new QLabel("0001.png", this);
    example_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    if (showSelector_) {
        layout->addSpacing(1);
        layout->addLayout(selector);
    } else {
        // Unused layout: nothing owns it (the buttons stay children of the panel).
        delete selector;
        imageBtn_->hide();
        videoBtn_->hide();
    }
    layout->addSpacing(1);
    layout->addWidget(dirGroup);
    layout->addSpacing(2);
    layout->addWidget(fileGroup);
    layout->addSpacing(2);
    layout->addWidget(example_);
    layout->addStretch();

    connect(subPathBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxSavePanel::onCurSubPathChanged);
    connect(ruleBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxSavePanel::onCurRulesChanged);
    connect(prefixEdit_, &QLineEdit::textChanged, this, &WxSavePanel::onCurPrefixChanged);
    connect(browseBtn_, &QPushButton::clicked, this, &WxSavePanel::onBrowsePath);
    connect(imageBtn_, &QRadioButton::clicked, this, &WxSavePanel::onImageClicked);
    connect(videoBtn_, &QRadioButton::clicked, this, &WxSavePanel::onVideoClicked);
}

bool WxSavePanel::videoMode() const
{
    return videoBtn_ && videoBtn_->isChecked();
}

void WxSavePanel::setParams(SSParam params)
{
    params_ = std::move(params);
    highestOf_.clear(); // a run or a dialog starts: the folders are read afresh
    setImageMode(!videoMode());
}

void WxSavePanel::setImageMode(bool image)
{
    // Copies first: the controls' change notifications write into the current half.
    const QString path = image ? params_.imagePath : params_.videoPath;
    const QString prefix = image ? params_.imagePrefix : params_.videoPrefix;
    const int sub = image ? params_.imageSubPath : params_.videoSubPath;
    const int rule = image ? params_.imageRule : params_.videoRule;
    const int type = image ? params_.imageType : params_.videoType;
    pathEdit_->setText(QDir::toNativeSeparators(path));
    prefixEdit_->setText(prefix);
    subPathBox_->setCurrentIndex(sub);
    ruleBox_->setCurrentIndex(rule);
    disconnect(typeBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &WxSavePanel::onCurTypeChanged);
    typeBox_->clear();
    if (image)
        typeBox_->addItems({"jpg", "png", "tif", "fits"});
    else
        typeBox_->addItem("mp4");
    connect(typeBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxSavePanel::onCurTypeChanged);
    typeBox_->setCurrentIndex(type);
    typeBox_->setEnabled(typeBox_->count() > 1);
    updateExampleLabel();
}

QString WxSavePanel::getSubPathString(const int &rule)
{
    const QDate d = AppClock::now().date();
    if (rule == 1)
        return "/" + d.toString("yyMMdd");
    if (rule == 2)
        return "/" + d.toString("yy") + "/" + d.toString("MM") + "/" + d.toString("dd");
    return QString();
}

QString WxSavePanel::getRuleString(const int &rule)
{
    if (rule >= 0 && rule < 4)
        return AppClock::now().toString(kDateRules[rule]);
    // What the counter gives next in the current mode's folder.
    if (rule == 4) {
        const bool v = videoMode();
        return QString::asprintf(
            "%04d",
            nextNumber(getPath(v) + "/" + (v ? params_.videoPrefix : params_.imagePrefix)));
    }
    return QString();
}

int WxSavePanel::nextNumber(const QString &base)
{
    // Past the counter (stills and recordings share it) and past every number the folder already
    // holds under that prefix: files of an earlier run, of the other save panel or of a restart
    // are never given a second file with their number. The folder is read once per base (a
    // time-lapse's folder may hold many thousands of files) and counted on from there; a file
    // that took the number meanwhile (the other panel's) makes it read again.
    auto it = highestOf_.constFind(base);
    if (it == highestOf_.constEnd()) {
        if (highestOf_.size() >= 8) // a new day's sub-folder: the old bases are done with
            highestOf_.clear();
        it = highestOf_.insert(base, highestNumber(base));
    }
    const int next = std::max(nameCounter_, it.value()) + 1;
    // Any file of that number counts, whatever its type (the other panel may save another).
    const QString numbered = base + QString::asprintf("%04d.", next);
    if (std::none_of(std::begin(kSuffixes), std::end(kSuffixes),
                     [&](const char *suffix) { return SaveWorker::nameTaken(numbered + suffix); }))
        return next;
    const int highest = highestNumber(base);
    highestOf_.insert(base, highest);
    return std::max(nameCounter_, highest) + 1;
}

QString WxSavePanel::nameOf(int rule, const QString &base)
{
    if (rule >= 0 && rule < 4)
        return AppClock::now().toString(kDateRules[rule]);
    if (rule == 4) {
        nameCounter_ = nextNumber(base);
        return QString::asprintf("%04d", nameCounter_);
    }
    return QString();
}

QString WxSavePanel::getTypeString(const int &type, bool video)
{
    if (video)
        return type == 0 ? ".mp4" : ".ser";
    static const char *const kImage[] = {".jpg", ".png", ".tif", ".fits"};
    return type >= 0 && type < 4 ? kImage[type] : ".jpg";
}

QString WxSavePanel::appendSuffix(bool video, QString name)
{
    return name + getTypeString(video ? params_.videoType : params_.imageType, video);
}

QString WxSavePanel::getPath(bool video)
{
    return video ? params_.videoPath + getSubPathString(params_.videoSubPath)
                 : params_.imagePath + getSubPathString(params_.imageSubPath);
}

QString WxSavePanel::fixDuplicate(bool video, const QString &base)
{
    QString candidate = appendSuffix(video, base);
    // A name a queued still is to take counts as taken: its file is not there yet.
    for (int n = 1; SaveWorker::nameTaken(candidate); ++n)
        candidate = appendSuffix(video, base + "(" + QString::number(n) + ")");
    return candidate;
}

QString WxSavePanel::getFileName(bool video)
{
    onCurSubPathChanged(subPathBox_->currentIndex());
    const QString path = getPath(video);
    if (path.isEmpty() || !QDir().mkpath(path))
        return QString();
    const QString base = path + "/" + (video ? params_.videoPrefix : params_.imagePrefix);
    const int before = nameCounter_;
    const QString file = fixDuplicate(
        video, base + nameOf(video ? params_.videoRule : params_.imageRule, base));
    lastFile_ = file;
    counterBeforeLast_ = before;
    updateExampleLabel(); // the counter moved on
    return file;
}

void WxSavePanel::releaseFileName(const QString &path)
{
    if (path.isEmpty() || path != lastFile_)
        return;
    nameCounter_ = counterBeforeLast_;
    lastFile_.clear();
    updateExampleLabel();
}

void WxSavePanel::updateExampleLabel()
{
    const bool v = videoMode();
    const QString prefix = v ? params_.videoPrefix : params_.imagePrefix;
    const int rule = v ? params_.videoRule : params_.imageRule;
    // The name the next file gets, a taken name's "(n)" included.
    example_->setText(
        QDir::toNativeSeparators(fixDuplicate(v, getPath(v) + "/" + prefix + getRuleString(rule))));
}

void WxSavePanel::onBrowsePath()
{
    QString start = pathEdit_->text();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(videoMode() ? QStandardPaths::MoviesLocation
                                                             : QStandardPaths::PicturesLocation);
    const QString dir =
        QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty()) {
        pathEdit_->setText(QDir::toNativeSeparators(dir));
        (videoMode() ? params_.videoPath : params_.imagePath) = dir;
    }
    updateExampleLabel();
}

void WxSavePanel::onCurPrefixChanged(QString prefix)
{
    (videoMode() ? params_.videoPrefix : params_.imagePrefix) = prefix;
    updateExampleLabel();
}

void WxSavePanel::onCurSubPathChanged(int index)
{
    (videoMode() ? params_.videoSubPath : params_.imageSubPath) = index;
    updateExampleLabel();
}

void WxSavePanel::onCurRulesChanged(int index)
{
    (videoMode() ? params_.videoRule : params_.imageRule) = index;
    updateExampleLabel();
}

void WxSavePanel::onCurTypeChanged(int index)
{
    (videoMode() ? params_.videoType : params_.imageType) = index;
    updateExampleLabel();
}

void WxSavePanel::onImageClicked(bool checked)
{
    videoBtn_->setChecked(!checked);
    setImageMode(checked);
}

void WxSavePanel::onVideoClicked(bool checked)
{
    imageBtn_->setChecked(!checked);
    setImageMode(!checked);
}
