// The main window for the targets that read through the program's own
// commands; kept apart so that targets without it need not link the program.
#include <QDir>
#include <memory>

#include "FuzzSupport.h"
#include "app/Label.h"
#include "app/Main.h"
#include "platform/FileIo.h"
#include "platform/Settings.h"

namespace fuzzing {

TMainFrm& MainWindow() {
    // Destroyed at exit before the application and the scratch folder, which
    // were made first.
    static std::unique_ptr<TMainFrm> main([] {
        Services();
        const QString program = plat::joinPath(ScratchFolder(), QStringLiteral("program"));
        QDir().mkpath(program);
        plat::setSettingsPath(plat::joinPath(ScratchFolder(), QStringLiteral("settings.ini")));
        TMainFrm::SetProgramFolder(program);
        auto* m = new TMainFrm;   // owns the banner below
        new TLabelFrm(m);
        m->FormCreate();
        m->DataDirectory = plat::joinPath(ScratchFolder(), QStringLiteral("data"));
        return m;
    }());
    return *main;
}

} // namespace fuzzing
