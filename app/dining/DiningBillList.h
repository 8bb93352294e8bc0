#pragma once
// TfmDiningBillList, "消费清单记录": every bill, open and closed, coloured
// by its status. Rows open in the bill view; from here the cashier also
// starts a return after checkout and the receipt and kitchen reprints that
// the selected bill offers.
#include "ListForm.h"

class QAction;
class QMenu;
class QPushButton;
class QToolButton;

class TfmDiningBillList : public TfmListForm {
    Q_OBJECT
public:
    explicit TfmDiningBillList(QWidget* parent = nullptr);

    QPushButton* ViewButton() const;
    QPushButton* CheckReturnButton() const { return cxBtnCheckReturn; }
    QPushButton* RePrintButton() const { return cxBtnRePrint; }
    QToolButton* RePrintMenuButton() const { return cxBtnRePrintMenu; }
    QMenu* RePrintMenu() const { return m_rePrintMenu; }
    QAction* RePrintPosAction() const { return actRePrintPos; }
    QAction* RePrintBackAction() const { return actRePrintBack; }

    // The text colour of a bill in the list by its status and refunds; an
    // invalid colour for the list's own.
    static QColor StatusColor(const QString& statusID, double returnAmount);

protected:
    void InitListConfig() override;
    QString GetEntityFormClass() const override;
    void FocusedRecordChanged(const QString& id) override;
    void showEvent(QShowEvent* event) override;

private:
    void checkReturn();
    void openView(const QString& type);
    void openReprint(const QString& formClass);
    QString focusedText(const QString& field) const;

    QPushButton* cxBtnCheckReturn;
    QPushButton* cxBtnRePrint;
    QToolButton* cxBtnRePrintMenu;
    QMenu* m_rePrintMenu;
    QAction* actRePrintPos;
    QAction* actRePrintBack;
    bool FHasPrintPos = false;
    bool FHasPrintBack = false;
    bool m_colored = false;
};
