#pragma once
// TfmDbBookChoose: the book chooser of the cashier program. The user names
// where the books are (the books folder of SQLite, or a PostgreSQL server and
// its login), picks one of the books found there and opens it: it becomes the
// station's default book in App.ini, every session is renewed on it, it is
// upgraded to the program's version and its operators are loaded.
#include "qmDataSet.h"
#include "qmDatabaseInfo.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class TqmAppEnv;

class TfmDbBookChoose : public QDialog {
    Q_OBJECT
public:
    explicit TfmDbBookChoose(const TqmDatabaseInfo& current, QWidget* parent = nullptr);

    // Lets the user choose a book and opens it as above; true when a book
    // was opened, false when the user cancelled or the upgrade failed (its
    // message shown).
    static bool SelectAndOpenDbBook(TqmAppEnv& env, QWidget* parent = nullptr);

    // Reads the books of the server or folder the fields name; shows why when
    // it cannot.
    void LoadBooks();
    // The connection of the chosen book; DbName empty while none is chosen.
    TqmDatabaseInfo ChosenBook() const;

    QComboBox* cxEngine = nullptr;
    QLineEdit* cxBooksFolder = nullptr;
    QLineEdit* cxServer = nullptr;
    QLineEdit* cxPort = nullptr;
    QLineEdit* cxUserID = nullptr;
    QLineEdit* cxPassword = nullptr;
    QPushButton* cxBtnLoad = nullptr;
    QListWidget* cxBooks = nullptr;
    QPushButton* cxBtnOpen = nullptr;
    QPushButton* cxBtnCancel = nullptr;

private:
    TqmDatabaseInfo serverInfo() const;
    void engineChanged();

    TqmDatabaseInfo m_current;
    QStackedWidget* m_fields = nullptr;
};
