#pragma once
// The end of a reservation's life:
//
// - TfmDiningReserveArrive ("顾客到达"): the guests came; the cashier confirms
//   the tables, and in one transaction the reservation becomes arrived and a
//   bill opens on each table (the reservation's version is read again under
//   its write lock; the service re-reads the tables under theirs). Opening
//   tables, it asks the right to open tables ("_DINING_BILL_OPEN").
// - TfmDiningReserveCancel: cancels a reservation, or deletes it (to the
//   recycle bin when a bill refers to it).
// - TfmReserveToMember ("预定信息转换为会员"): turns the customer of one
//   reservation, or of every reservation without a member, into a member.
#include "qmEntityForm.h"

#include <QByteArray>
#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TqmDataSet;
class TqmExtLookupComboBox;

class TfmDiningReserveArrive : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmDiningReserveArrive(QWidget* parent = nullptr);
    ~TfmDiningReserveArrive() override;

    static QString ConflictMessage();
    enum Column { acRecordID, acTableName, acTypeName, acTableID, acCount };

    QLabel* TitleLabel() const { return lblTitle; }
    QLineEdit* DocNoEdit() const { return cxTextDocNo; }
    QTableWidget* Grid() const { return cxGrid; }
    TqmExtLookupComboBox* TableLookup() const { return qmLookupTable; }
    QPushButton* DeleteButton() const { return cxBtnDelete; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }

protected:
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    QString GetEntityFormClass() const override;

private:
    void addTable();

    QByteArray FTimeStamp;
    std::shared_ptr<TqmDataSet> m_freeTables;
    QLabel* lblTitle;
    QLineEdit* cxTextDocNo;
    QLineEdit* cxTextArriveTime;
    QLineEdit* cxTextReserveTime;
    QTableWidget* cxGrid;
    TqmExtLookupComboBox* qmLookupTable;
    QPushButton* cxBtnDelete;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
};

class TfmDiningReserveCancel : public QDialog {
    Q_OBJECT
public:
    explicit TfmDiningReserveCancel(QWidget* parent = nullptr);

    // Asks, then cancels (or deletes) the reservation; true when it did.
    static bool OpenCancelReserve(const QString& reserveID, const QString& docNo,
                                  const QString& name);

    QLabel* TipLabel() const { return lblTip; }
    QCheckBox* DeleteCheck() const { return cxCheckDelete; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }

private:
    QLabel* lblTip;
    QCheckBox* cxCheckDelete;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
};

class TfmReserveToMember : public QDialog {
    Q_OBJECT
public:
    explicit TfmReserveToMember(QWidget* parent = nullptr);

    // toType "O": the reservation reserveID; anything else: every
    // reservation without a member. True when the window closed with OK.
    static bool Load(const QString& toType, const QString& reserveID);
    static QString NoPermissionMessage()
    {
        return QStringLiteral("亲，你没有权限哦，请与管理员联系...");
    }

    QLabel* TitleLabel() const { return lblTitle; }
    TqmExtLookupComboBox* RankLookup() const { return qmLookupRank; }
    QPushButton* OkButton() const { return cxBtnOK; }
    QPushButton* CancelButton() const { return cxBtnCancel; }

private:
    void okClick();

    QString m_toType;
    QString m_reserveID;
    QLabel* lblTitle;
    TqmExtLookupComboBox* qmLookupRank;
    QPushButton* cxBtnOK;
    QPushButton* cxBtnCancel;
};
