// Each translated table in the running program: the main window built offscreen with the
// language stored in a temporary settings store, the real libraries bound and the calls that
// would reach cameras or the network replaced by recorders.

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTabBar>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "tests/app/temp_dir.h"
#include "tests/i18n/string_tables.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

struct Calls {
    int hotPlug = 0, gigeEnable = 0, namInit = 0, namPriFlag = 0;
};
Calls g_calls;

void recordHotPlug(CalvexcamNotifyCallback, void *) noexcept
{
    ++g_calls.hotPlug;
}
HRESULT recordGigeEnable(CalvexcamNotifyCallback, void *) noexcept
{
    ++g_calls.gigeEnable;
    return S_OK;
}
int recordNamInit(WexonamCallback, void *) noexcept
{
    ++g_calls.namInit;
    return 0;
}
int recordNamPriFlag(unsigned, unsigned) noexcept
{
    ++g_calls.namPriFlag;
    return 0;
}
void ignoreNamFini() noexcept {}
unsigned noCameras(WexocamDeviceV2 *) noexcept
{
    return 0;
}

// Every text the window shows in an action, label, button, group box, tab or dock title; a
// text of several lines also contributes each line.
QStringList shownTexts(const QMainWindow &w)
{
    QStringList out;
    for (const QAction *a : w.findChildren<QAction *>())
        out << a->text();
    for (const QLabel *l : w.findChildren<QLabel *>())
        out << l->text();
    for (const QAbstractButton *b : w.findChildren<QAbstractButton *>())
        out << b->text();
    for (const QGroupBox *g : w.findChildren<QGroupBox *>())
        out << g->title();
    for (const QTabBar *t : w.findChildren<QTabBar *>())
        for (int i = 0; i < t->count(); ++i)
            out << t->tabText(i);
    for (const QDockWidget *d : w.findChildren<QDockWidget *>())
        out << d->windowTitle();
    QStringList lines;
    for (const QString &t : out)
        if (t.contains('\n'))
            lines << t.split('\n');
    out << lines;
    for (QString &t : out)
        t.remove('&'); // mnemonic markers
    out.removeAll(QString());
    return out;
}

class TranslatedWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        g_langcnt = 21; // as start-up sets it
        QFile::link(QString(CALVEX_OUT_DIR) + "/libcalvexcam.so", dir.file("libcalvexcam.so"));
        QFile::link(QString(CALVEX_OUT_DIR) + "/libcalvexnam.so", dir.file("libcalvexnam.so"));
        ASSERT_TRUE(loader.initLoader(dir.path()));
        loader.Calvexcam_HotPlug = &recordHotPlug;
        loader.Calvexcam_GigeEnable = &recordGigeEnable;
        loader.Nam_Init = &recordNamInit;
        loader.Nam_PriFlag = &recordNamPriFlag;
        loader.Nam_Fini = &ignoreNamFini;
        loader.DllEnumCamera = &noCameras;
        g_calls = Calls{};
    }

    void storeLanguage(const QString &code)
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        s.setValue("SettingLang", code);
    }

    AppTempDir dir;
    WXLibLoader loader;
};

TEST_F(TranslatedWindow, ShowsTheTextsOfTheStoredLanguage)
{
    const QMap<QString, QString> en = textsById(readEntries("en"));
    for (const Language &lang : translatedLanguages()) {
        SCOPED_TRACE(lang.code.toStdString());
        const QMap<QString, QString> texts = textsById(readEntries(lang.code));
        const QStringList listed = sameAsEnglish(lang.code).ids;
        // English texts the window must not show: those of ids that this language
        // translates, unless a listed id has the same English text.
        QSet<QString> english;
        for (auto it = en.begin(); it != en.end(); ++it)
            if (!listed.contains(it.key()))
                english.insert(QString(it.value()).remove('&'));
        for (const QString &id : listed)
            english.remove(QString(en.value(id)).remove('&'));

        storeLanguage(lang.code);
        MapLoader table; // the process's one table, as start-up makes it
        MainWindow w;
        EXPECT_EQ(lang.code.toStdString(), w.language.toStdString());
        const QStringList shown = shownTexts(w);
        // "No device" is the camera list's placeholder line (or the placeholder window's own
        // text before the full window exists).
        EXPECT_TRUE(shown.contains(texts.value("ids_nodevice"))) << shown.join(" | ").toStdString();
        for (const QString &t : shown)
            EXPECT_FALSE(english.contains(t)) << "English text shown: " << t.toStdString();

        // The full window's actions, camera dock and measurement tab; the placeholder window
        // that start-up shows until then has no actions.
        if (!w.findChildren<QAction *>().isEmpty()) {
            for (const char *id :
                 {"ids_open", "ids_save", "ids_quicksave", "ids_videostarttimelapse", "ids_option",
                  "ids_about", "ids_camera", "ids_measurement"})
                EXPECT_TRUE(shown.contains(QString(texts.value(id)).remove('&'))) << id;
        }
        g_ml = nullptr;
    }
    // Nothing went further than the recorders.
    EXPECT_EQ(19, g_calls.namInit);
}

} // namespace
} // namespace calvex::test
