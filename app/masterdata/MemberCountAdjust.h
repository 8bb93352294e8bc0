#pragma once
// TfmMemberCountAdjust: asks for a member's new points. The caller records
// the change (TMemberService::MemberCountAdjust), which first journals what
// the bills earned since the last fixing.
#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

class TfmMemberCountAdjust : public QDialog {
    Q_OBJECT
public:
    explicit TfmMemberCountAdjust(int count, QWidget* parent = nullptr);

    // Modal; count in is the member's points. True with the new points in
    // count when confirmed.
    static bool Load(int& count);

    QLabel* lblCurrent;
    QSpinBox* edtCount;
    QLabel* lblTime;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// The note every points adjustment shows.
QString MemberCountAdjustNote();
// The moment of an adjustment as the dialogs show it.
QString MemberCountAdjustTime();
