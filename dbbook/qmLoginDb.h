#pragma once
// TfmLoginDb: where the books are. The user names a PostgreSQL server (address,
// port, login, password) or a folder of SQLite books; the dialog tries the
// connection before it accepts it and remembers the last ten servers in
// App.ini. The book manager shows it whenever it does not take the default
// book's server directly.
#include "qmDatabaseInfo.h"
#include "qmDbBookFunc.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TqmAppEnv;

class TfmLoginDb : public QDialog {
    Q_OBJECT
public:
    // The dialog on a copy of the settings.
    TfmLoginDb(TqmAppEnv& env, const TqmDatabaseInfo& settings, QWidget* parent = nullptr);

    // Shows the dialog on a copy of the given settings, or of the default
    // book's when none are given; the accepted settings (database name
    // empty), or nothing when the user cancelled.
    static std::optional<TqmDatabaseInfo> LoginServer(TqmAppEnv& env,
                                                      const TqmDatabaseInfo* ATempDatabaseInfo,
                                                      QWidget* parent = nullptr);

    // The accepted settings once the dialog closed with OK.
    const TqmDatabaseInfo& TempDatabaseInfo() const { return FTempDatabaseInfo; }
    // The servers of the server menu, in menu order: the remembered ones,
    // then the fixed ones.
    const QList<TqmLoginDbList::Entry>& LoginList() const { return FLoginList; }

    QComboBox* cxEngine = nullptr;
    QLineEdit* cxBooksFolder = nullptr;
    QToolButton* btnBooksFolder = nullptr;
    QLineEdit* cxServer = nullptr;
    QToolButton* btnServerMenu = nullptr;
    QLineEdit* cxPort = nullptr;
    QToolButton* btnPortMenu = nullptr;
    QLineEdit* cxUserID = nullptr;
    QLineEdit* cxPassword = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnCancel = nullptr;
    QMenu* ServerMenu = nullptr;
    QMenu* PortMenu = nullptr;

private:
    void buildServerMenu();
    void buildPortMenu();
    void engineChanged();
    void connectServer();
    TqmDbEngine engine() const;

    TqmAppEnv& m_env;
    TqmDatabaseInfo FTempDatabaseInfo;
    QList<TqmLoginDbList::Entry> FLoginList;
    QStackedWidget* m_fields = nullptr;
};
