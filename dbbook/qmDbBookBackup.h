#pragma once
// TfmDbBookBackup writes one book to a backup zip; TfmDbBookRestore turns a
// backup zip into a new book or puts it over an existing one. Both work on
// the book manager's server-level session; the copying runs off the window
// thread with the service's progress.
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TqmSession;

class TfmDbBookBackup : public QDialog {
    Q_OBJECT
public:
    TfmDbBookBackup(const QString& ADbName, TqmSession& ASession, QWidget* parent = nullptr);

    // Shows the backup dialog for one book; always true.
    static bool LoadBackup(const QString& ADbName, TqmSession& ASession, QWidget* parent = nullptr);

    // Reads the book and proposes the file; raises when the backup folder
    // cannot be made.
    void LoadBook();
    // "立即备份(&S)": true when the backup was written.
    bool Backup();

    // Shows the folder of a written backup; the file manager by default,
    // replaced by tests.
    static std::function<void(const QString& folder)>& OpenFolder();

    QLabel* lblHead = nullptr;
    QLineEdit* cxVersion = nullptr;
    QLineEdit* cxCreated = nullptr;
    QLineEdit* cxDbName = nullptr;
    QLineEdit* cxFileName = nullptr;
    QToolButton* btnFile = nullptr;
    QCheckBox* chkImage = nullptr;
    QLabel* lblImageTip = nullptr;
    QPushButton* btnBackup = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    TqmSession& FTempSession;
    QString FDbName;
};

class TfmDbBookRestore : public QDialog {
    Q_OBJECT
public:
    TfmDbBookRestore(TqmSession& ASession, const QString& ACurrentDbName,
                     QWidget* parent = nullptr);

    // Shows the restore dialog; true when a book was restored. Neither the
    // book this program has open (ACurrentDbName; none in the book manager
    // program) nor a book another program uses is restored over.
    static bool LoadRestore(TqmSession& ASession, const QString& ACurrentDbName,
                            QWidget* parent = nullptr);

    // Fills the book chooser and the file box.
    void LoadBooks();
    // Reads the description of the file in the file box; true when it was
    // read. A new book name the user typed is kept.
    bool ReadBackupInfo();
    // "立即恢复(&S)": true when the book was restored.
    bool Restore();

    QLineEdit* cxFileName = nullptr;
    QToolButton* btnFile = nullptr;
    QLineEdit* cxOldBookName = nullptr;
    QLineEdit* cxOldDbName = nullptr;
    QLineEdit* cxBackDate = nullptr;
    QLineEdit* cxCreated = nullptr;
    QLineEdit* cxVersion = nullptr;
    QLineEdit* cxImgDbName = nullptr;
    QRadioButton* rbNew = nullptr;
    QRadioButton* rbOverwrite = nullptr;
    QLabel* lblNewBookName = nullptr;
    QLineEdit* cxNewBookName = nullptr;
    QLabel* lblBooks = nullptr;
    QComboBox* cxBooks = nullptr;
    QLabel* lblWarning = nullptr;
    QLineEdit* cxTargetDbName = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void kindChanged();
    void updateTarget();

    TqmSession& FTempSession;
    QString FCurrentDbName;
    // The file whose description is shown, and the new book name proposed
    // for it (a name the user typed in its place is theirs).
    QString FInfoFile;
    QString FProposedName;
};
