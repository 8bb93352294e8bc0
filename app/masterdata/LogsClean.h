#pragma once
// TfmLogsClean: clears the operation log by hand, all of it or the days
// before a number of days ago, and logs the clearing itself. A clearing that
// failed is said so and leaves no record claiming it was done.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TfmLogsClean : public QDialog {
    Q_OBJECT
public:
    explicit TfmLogsClean(QWidget* parent = nullptr);

    // Shows the dialog modally; true when the log was cleared.
    static bool LoadCleanForm(QWidget* parent = nullptr);

    static QString CleanFailedMessage() { return QStringLiteral("清除日志失败，日志没有清除!"); }

    QRadioButton* rbAll;
    QRadioButton* rbDays;
    QSpinBox* edtDays;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void applyChoice();
    void clean();
};
