#pragma once
// TfmMemberCountList: a member's points history, with a last line of what
// the bills earned since the last fixing.
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

class TfmMemberCountList : public QDialog {
    Q_OBJECT
public:
    explicit TfmMemberCountList(QWidget* parent = nullptr);

    // Modal; nothing when the member does not exist.
    static void LoadList(const QString& memberID);
    // Fills the window; false when the member does not exist.
    bool Load(const QString& memberID);

    QLabel* lblHeader;
    QTableWidget* grid;
    QPushButton* btnOk;
};
