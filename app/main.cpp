// Placeholder start-up of vortelis until the application shell lands: it brings up the
// Qt widget stack and exits at once.
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
