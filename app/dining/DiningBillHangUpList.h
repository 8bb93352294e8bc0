#pragma once
// TfmDiningBillHangUpList ("挂单取回"): the quick-service bills parked at
// the counter or sent out on account, from which the cashier picks one to
// continue, or deletes one parked for a moment. A bill sent out on account
// is never deleted here: it is settled and then returned.
#include "BaseListForm.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

class TfmDiningBillHangUpList : public TfmBaseListForm {
    Q_OBJECT
public:
    explicit TfmDiningBillHangUpList(QWidget* parent = nullptr);
    ~TfmDiningBillHangUpList() override;

    // Shows the list modally; the chosen bill's ID, or empty when none was
    // chosen or the list could not be opened.
    static QString LoadHangup();

    static QString NoDeleteSignMessage()
    {
        return QStringLiteral("外送挂账单不能删除，只能结账后做退单处理！");
    }

    QPushButton* PickupButton() const { return dxBarBtnPickup; }
    QPushButton* DeleteButton() const;
    // 0: only the bills on account, 1: all (the first choice).
    QButtonGroup* BillTypeFilter() const { return cxBarFilterBillType; }
    // 0: this station's bills (the first choice), 1: every station's.
    QButtonGroup* PosSiteFilter() const { return cxBarFilterPosSite; }
    const QString& EntityID() const { return FEntityID; }

protected:
    void InitListConfig() override;
    void ListDblClick() override;
    void FormClose(TqmCloseAction& action) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyFilter();
    void pickup();
    void deleteBill();
    void showModal();

    QPushButton* dxBarBtnPickup;
    QButtonGroup* cxBarFilterBillType;
    QButtonGroup* cxBarFilterPosSite;
    QString FEntityID;
    bool m_picked = false;
    bool m_filtered = false;
    class QEventLoop* m_loop = nullptr;
};
