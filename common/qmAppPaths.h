#pragma once
// Where the programs' files lie. The programs keep the layout of an install:
// App.ini and the logs beside the programs, shipped files in ../Setting and
// ../Data. What they write stays beside the programs while that folder is
// writable (the build tree, a per-user install); when it is not, the same
// layout lives in the user's data folder, shared by the three programs, and
// the shipped App.ini is copied there on first start. No other code composes
// these paths.
#include <QString>

// Test set-up: a program folder, a user data folder and whether the program
// folder counts as read-only. Empty texts keep the real folders.
struct TqmAppPathsOverride {
    QString programDir;
    QString userDataDir;
    bool programDirReadOnly = false;
};

class TqmAppPaths {
public:
    // The folder of the running program file.
    static QString ProgramDir();
    // The folder of the installation the running program belongs to: the
    // folder of its program file (in a test run, the base override's program
    // folder, where the programs a test starts lie), not moved by a test's
    // own override. The programs of one installation find one another by it
    // (TqmLocalChannel).
    static QString InstallDir();
    // Whether the programs write beside themselves.
    static bool IsProgramDirWritable();
    // The folder that plays the program folder for what the programs write:
    // the program folder itself, or its mirror in the user's data folder.
    static QString WritableProgramDir();

    // App.ini in the writable program folder.
    static QString AppIniFile();
    // The App.ini shipped beside the programs.
    static QString ShippedAppIniFile();
    // The folder of the log files.
    static QString LogDir();
    // The default folder of SQLite books: ../Data/Books of the writable
    // program folder.
    static QString BooksDir();
    // Shipped definitions (../Setting) and data (../Data) beside the programs.
    static QString SettingDir();
    static QString DataDir();
    // The shipped print templates: ../Setting/PrintTpl.
    static QString PrintTemplateDir();
    // The factory copies of the print templates: ../Setting/PrintTpl/Default.
    static QString DefaultPrintTemplateDir();
    // Where the template designer writes the print templates: ../Setting/
    // PrintTpl of the writable program folder (the shipped folder itself
    // while the programs write beside themselves).
    static QString EditablePrintTemplateDir();
    // The templates the stations and the print program print with: the
    // edited copy once there is one, else the shipped templates.
    static QString WorkingPrintTemplateDir();
    // The designer's automatic backups: ../PrintTplBack of the writable
    // program folder.
    static QString PrintTemplateBackupDir();
    // Where the print program keeps the tasks it has not printed yet and the
    // PDF files it prints: PrintSpool in the writable program folder.
    static QString PrintSpoolDir();
    // Where backups made by hand are proposed: "Velmaro帐套备份" in the
    // user's home folder, where the user finds them again (the program's
    // folder may be read-only and is lost with a reinstall).
    static QString BackupDir();

    // Makes the mirror folder in the user's data folder when the program
    // folder is read-only, and copies the shipped App.ini into it once (owner
    // only). Nothing happens when the programs write beside themselves.
    static void PrepareWritableDir();

    static void SetOverride(const TqmAppPathsOverride& paths);
    // Test set-up: the installation this process counts as its own, so a
    // test speaks to the programs of another program folder (a copy of a
    // program); empty: the usual one.
    static void SetInstallOverride(const QString& installDir);
    // Test set-up for a whole run: the folders every test starts from, in
    // place of the real ones. An override falls back on them for the
    // folders it leaves empty, and ClearOverride returns to them.
    static void SetBaseOverride(const TqmAppPathsOverride& paths);
    // Test set-up: the home folder BackupDir is in (empty: the real one).
    static void SetHomeOverride(const QString& homeDir);
    // Drops both overrides (back to the base one, if any).
    static void ClearOverride();
};
