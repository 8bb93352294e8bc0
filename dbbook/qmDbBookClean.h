#pragma once
// A test book may be emptied of its test data as often as wanted
// (TfmDbBookClean); once formally started (TfmDbBookStarted) it can no longer
// be, which is one-way. Both dialogs work on the book manager's server-level
// session.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class TqmSession;

class TfmDbBookClean : public QDialog {
    Q_OBJECT
public:
    TfmDbBookClean(const QString& ADbName, TqmSession& ASession, QWidget* parent = nullptr);

    // Opens the dialog unless the book is formal or has no Version row;
    // true when the book was cleaned.
    static bool LoadEntity(const QString& ADbName, TqmSession& ASession, QWidget* parent = nullptr);
    // "清除数据": true when the book was cleaned.
    bool SaveEntity();

    QLabel* lblHead = nullptr;
    QCheckBox* chkEntry = nullptr;
    QCheckBox* chkBase = nullptr;
    QPushButton* btnClean = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void entryChanged();

    TqmSession& FTempSession;
    QString FdbName;
};

class TfmDbBookStarted : public QDialog {
    Q_OBJECT
public:
    TfmDbBookStarted(const QString& ADbName, TqmSession& ASession, QWidget* parent = nullptr);

    // Opens the dialog unless the book is formal already or has no Version
    // row; true when the book was made formal.
    static bool LoadEntity(const QString& ADbName, TqmSession& ASession, QWidget* parent = nullptr);
    // "启用帐套": true when the book is formal now.
    bool SaveEntity();

    QLabel* lblHead = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    TqmSession& FTempSession;
    QString FdbName;
};
