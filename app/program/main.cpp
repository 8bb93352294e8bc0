// Dorvel: the cashier and back-office program of a station.
#include "DorvelProgram.h"
#include "qmAppEnv.h"
#include "qmCostCalcTaskThread.h"
#include "qmException.h"
#include "qmFonts.h"
#include "qmPrintTaskClient.h"
#include "qmProgramStyle.h"
#include "qmSysFunc.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dorvel"));
    // Closing a window, such as the welcome or login window, must not end the event loop; the
    // Finished signal does that, connected to quit below.
    QApplication::setQuitOnLastWindowClosed(false);
    // The print program ends with the last of this program and the server.
    HoldPrintProgramUse();
    InstallFontSubstitutions();
    InstallProgramStyle();
    if (!TDorvelProgram::InstallQtTranslations())
        std::fputs("Dorvel: Qt's Chinese translations are not installed "
                   "(qt6-translations-l10n); its own buttons speak English.\n",
                   stderr);

    TqmAppEnv* env = nullptr;
    try {
        // A failure here returns before the cost thread is started, so there is nothing to stop.
        env = TqmAppEnv::getAppEnv();
    } catch (const TqmException& e) {
        std::fprintf(stderr, "Dorvel: %s\n", e.what());
        QMessageBox::warning(nullptr, QStringLiteral("提示"), e.message());
        return 1;
    }
    std::printf("Dorvel: settings in %s\nDorvel: book %s\n",
                QDir::toNativeSeparators(env->IniFileName()).toUtf8().constData(),
                env->DefaultDatabaseInfo.getConnectionString().toUtf8().constData());
    // Redirected output is buffered, and without this the lines could stay unseen while the
    // program runs.
    std::fflush(stdout);

    TCostCalcTaskThread::Start();
    // Stays 0 when Start() returns false, so a cancelled login is no error to the caller.
    int rc = 0;
    {
        // The block destroys the program before the cost thread is stopped below.
        TDorvelProgram program(*env);
        if (program.Start()) {
            QObject::connect(&program, &TDorvelProgram::Finished, &app, &QApplication::quit);
            QuitOnTerminationSignals();
            rc = app.exec();
            // A termination signal also ends exec(), but without the program's own closing, which
            // is done here.
            if (TerminationAsked())
                program.EndAfterSignal();
        }
    }
    TCostCalcTaskThread::Stop();
    return rc;
}
