// DvDb: the book manager program. It keeps the books of a database server
// and, from its tray icon, makes the automatic backups.
#include "qmAppEnv.h"
#include "qmDvDbProgram.h"
#include "qmException.h"
#include "qmSysFunc.h"
#include "qmWindows.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!TDvDbProgram::SetUpApplication())
        std::fputs("DvDb: Qt's Chinese translations are not installed "
                   "(qt6-translations-l10n); its own buttons speak English.\n",
                   stderr);
    QuitOnTerminationSignals();
    const TDvDbOptions options = TDvDbOptions::Parse(QApplication::arguments());
    // The program runs inside the application's event loop, so that the end
    // of the session (or a termination signal) reaches its windows.
    int rc = 0;
    QTimer::singleShot(0, &app, [&] {
        try {
            rc = TDvDbProgram::Run(*TqmAppEnv::getAppEnv(), options);
        } catch (const TqmException& e) {
            TqmWindows::GetWindows().ShowMessage(e.message(), nullptr);
            rc = 1;
        }
        QApplication::exit(rc);
    });
    QApplication::exec();
    return rc;
}
