// Quillstane: the field program of the sounding instruments.
#include <QApplication>
#include <sys/resource.h>

#include "app/Datetime.h"
#include "app/Hardview.h"
#include "app/Label.h"
#include "app/Main.h"
#include "platform/Services.h"
#include "platform/Settings.h"

namespace {

// Acquisition timing runs on the window thread: ask for a higher scheduling
// priority. Without the right to raise it nothing changes.
void raiseProcessPriority() { setpriority(PRIO_PROCESS, 0, -10); }

// An exception thrown inside a handler and not caught there is shown in the
// exception display, unless the instrument link was lost (an unplugged
// device, a silent instrument), which the window tells on its own; the
// program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& ex) {
            if (!(MainFrm && MainFrm->LinkKnownLost()))
                plat::services().showException(QString::fromLocal8Bit(ex.what()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    QApplication::setOrganizationName(QLatin1String(plat::Settings::Organisation));
    QApplication::setApplicationName(QLatin1String(plat::Settings::Application));
    QStringList words = QApplication::arguments();
    words.removeFirst();
    plat::services().setArgs(words);
    raiseProcessPriority();
    try {
        // The forms in their order: main window, banner, date and time
        // (never shown), hardware view.
        MainFrm = new TMainFrm;
        LabelFrm = new TLabelFrm(MainFrm);
        DateHeureFrm = new TDateHeureFrm(MainFrm);
        HardViewFrm = new THardViewFrm(MainFrm);
        MainFrm->FormCreate();
        MainFrm->show();
        const int rc = app.exec();
        delete MainFrm;  // the banner goes with its owner
        return rc;
    } catch (const std::exception& e) {
        plat::services().showException(QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
