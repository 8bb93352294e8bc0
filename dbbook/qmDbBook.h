#pragma once
// TfmDbBook: a new book on the connected server, or the name and store name
// of an existing one. The book's properties live in its Version row; the
// dialog works on the book manager's server-level session.
#include <QDialog>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TqmSession;
class TqmValidateHint;

class TfmDbBook : public QDialog {
    Q_OBJECT
public:
    enum class TqmEditStyle { essNew, essLoad };

    TfmDbBook(TqmSession& ASession, QWidget* parent = nullptr);
    ~TfmDbBook() override;

    // Shows the dialog for a new book; the new book's database name, empty
    // when none was made.
    static QString NewEntity(TqmSession& ASession, QWidget* parent = nullptr);
    // Shows the dialog for the book of that database name.
    static void LoadEntity(const QString& EntityID, TqmSession& ASession,
                           QWidget* parent = nullptr);

    // Fills the dialog for a new book or for an existing one.
    void NewBook();
    void LoadBook(const QString& EntityID);
    // Validates, then saves; afterwards the dialog shows an existing book.
    bool SaveEntity();

    TqmEditStyle EditStyle() const { return FEditStyle; }
    const QString& EntityID() const { return FEntityID; }
    TqmValidateHint* Validate() const { return qmValidate; }

    QLabel* lblHead = nullptr;
    QLineEdit* cxBookName = nullptr;
    QLineEdit* cxStoreName = nullptr;
    QLineEdit* cxVersion = nullptr;
    QLineEdit* cxCreated = nullptr;
    QLineEdit* cxDbName = nullptr;
    QLineEdit* cxImgDatabase = nullptr;
    QLineEdit* cxFiles = nullptr;
    QLineEdit* cxStarted = nullptr;
    QCheckBox* chkStarted = nullptr;
    QLabel* lblStartedNote = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    bool validate();
    void bookNameChanged();
    void setRowVisible(QWidget* field, bool visible);

    TqmSession& FTempSession;
    QString FBookName;
    QString FEntityID;
    TqmEditStyle FEditStyle = TqmEditStyle::essNew;
    TqmValidateHint* qmValidate = nullptr;
    QFormLayout* m_form = nullptr;
};
