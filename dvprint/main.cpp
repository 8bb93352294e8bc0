// DvPrint: the background print program of the stations. It takes print
// tasks from the main program and the ordering server of this machine, keeps
// them on disk and prints them on the receipt and kitchen printers.
#include "DvPrintProgram.h"
#include "qmFonts.h"
#include "qmPrintTaskClient.h"
#include "qmProgramStyle.h"
#include "qmSysFunc.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DvPrint"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    InstallProgramStyle();
    if (!InstallQtTranslations())
        std::fputs("DvPrint: Qt's Chinese translations are not installed "
                   "(qt6-translations-l10n); its own buttons speak English.\n",
                   stderr);

    TDvPrintProgram program(TDvPrintProgram::ParseArguments(QApplication::arguments()));
    QString error;
    switch (program.Start(&error)) {
    case TDvPrintProgram::TStartResult::AlreadyRunning:
        // Started by hand while it runs: bring the running one forward.
        if (!program.Options().Silent)
            OpenPrintMainWindow();
        return 0;
    case TDvPrintProgram::TStartResult::Failed:
        std::fprintf(stderr, "DvPrint: %s\n", error.toUtf8().constData());
        return 1;
    case TDvPrintProgram::TStartResult::Started:
        break;
    }
    QObject::connect(&program, &TDvPrintProgram::QuitRequested, &app, &QApplication::quit);
    QuitOnTerminationSignals();
    const int rc = app.exec();
    program.Stop();
    return rc;
}
