#pragma once
// Runs scripted steps on the modal dialogs a test provokes: each entry names the class of the
// dialog it expects next and the step to run on it (which should close it). A dialog of
// another class, one beyond the script, or one that stays open or invisible for 50 polls is
// recorded as a fault and closed with Escape, so a wrong test never hangs. Message boxes are
// left to MessageBoxScript.

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWidget;

namespace calvex::test
{

class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;
    struct Entry {
        QString className;
        Step step;
    };

    explicit ModalScript(std::vector<Entry> entries);

    // Faults so far, plus one for every scripted dialog that never came.
    QStringList allFaults() const;
    int handled() const { return int(next_); }

    QStringList seen; // class names in the order the dialogs came
    QStringList faults;

    // A step that rejects the dialog with Escape.
    static Step escape();

private:
    void poll();
    void closeWithFault(QWidget *w, const QString &fault);

    std::vector<Entry> entries_;
    size_t next_ = 0;
    int waitPolls_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};

} // namespace calvex::test
