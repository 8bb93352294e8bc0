#pragma once
// TfmMemberCountExchage: a member exchanges points for a reward. The member
// service refuses an exchange of more points than the member has.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmMemberCountExchage : public QDialog {
    Q_OBJECT
public:
    TfmMemberCountExchage(QString memberID, int points, QWidget* parent = nullptr);

    // Modal; nothing when the member does not exist. True when points were
    // exchanged.
    static bool LoadExchange(const QString& memberID);

    QLabel* lblHeader;
    QLabel* lblPoints;
    QSpinBox* edtExchange;
    QLabel* lblBalance;
    QLineEdit* edtNotes;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void confirm();

    QString m_memberID;
    int m_points = 0;
};
