#pragma once
// The Qt widget application of an app benchmark: made once per process, offscreen unless a
// platform is set, and never destroyed (Qt's own globals are gone by the time statics are torn
// down).

#include <string>

#include <QApplication>

namespace calvex::bench
{

// name: the program name the application is given.
inline void ensureQtApp(const char *name)
{
    static QApplication *app = [name] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static std::string program(name);
        static char *argv[] = {program.data(), nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

} // namespace calvex::bench
