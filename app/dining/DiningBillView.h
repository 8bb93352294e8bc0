#pragma once
// TfmDiningBillView, "消费详情": one bill read only, on four pages (the
// header and amounts, the dishes with their package components, the
// payments, the reprints), opened from the bill list in one of three modes
// by the parameter "TYPE": plain viewing (stepping through the list's bills
// with "<" and ">"), "REPRINT" (the reprint page) and "CHECK_RETURN" (the
// dish page with the return after checkout, saved with "保存退单信息").
// An open or signed table bill can be handed over to the checkout window.
#include "DiningCheckReturn.h"
#include "qmEntityForm.h"

#include <QByteArray>
#include <QHash>

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

// Which reprints a bill offers, by its kind and status and the user's
// rights to reprint receipts (hasPos) and kitchen tickets (hasBack).
struct TDiningReprintOffer {
    bool Receipt = false;
    bool Kitchen = false;
};
TDiningReprintOffer DiningReprintOffer(const QString& entryTypeID, const QString& statusID,
                                       bool hasPos, bool hasBack);

class TfmDiningBillView : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmDiningBillView(QWidget* parent = nullptr);

    static QString Caption() { return QStringLiteral("消费详情"); }
    static QString CheckReturnHint()
    {
        return QStringLiteral("请在下面选择消费项目退单  (你需要有结账后退单的特殊权限，"
                              "或者你是管理员)");
    }

    QString GetEntityFormClass() const override;
    // Asked when the window closes with returns not saved.
    static QString ClosePromptMessage()
    {
        return QStringLiteral("退单还没有保存，退出将丢失这些退单！");
    }

    bool IsCheckReturn() const { return FIsCheckReturn; }
    const QString& StatusID() const { return FStatusID; }
    const QString& EntryTypeID() const { return FEntityTypeID; }
    const QList<TCheckReturnLine>& Lines() const { return FLines; }
    TqmCurrency ReturnAmount() const { return FReturnAmount; }
    // The value shown beside a caption of the first page ("消费单号:").
    QString FieldText(const QString& caption) const;

    QTabWidget* Pages() const { return cxPageControl; }
    QTreeWidget* LineGrid() const { return cxTreeLines; }
    QTreeWidget* PayGrid() const { return cxTreePays; }
    QTreeWidget* PrintLogGrid() const { return cxTreePrintLog; }
    QPushButton* ReserveButton() const { return cxBtnReserve; }
    QPushButton* ReturnButton() const { return cxBtnReturn; }
    QPushButton* SaveButton() const { return cxBtnSave; }
    QPushButton* CheckoutButton() const { return cxBtnCheckout; }
    QPushButton* PrevButton() const { return cxBtnPrev; }
    QPushButton* NextButton() const { return cxBtnNext; }
    QPushButton* CloseButton() const { return cxBtnClose; }
    QPushButton* RePrintPosButton() const { return cxBtnRePrintPos; }
    QPushButton* RePrintBackButton() const { return cxBtnRePrintBack; }
    QLabel* RePrintPosTip() const { return lblRePrintPosTip; }
    QLabel* RePrintBackTip() const { return lblRePrintBackTip; }
    QLabel* ReturnHintLabel() const { return lblReturnHint; }
    QLabel* ReturnAmountLabel() const { return lblReturnAmount; }
    QLabel* ReturnTotalLabel() const { return lblReturnTotal; }
    QLabel* PayAmountLabel() const { return lblPayAmount; }
    // What this return gives back by each tender, in the return mode.
    QLabel* RefundTendersLabel() const { return lblRefundTenders; }

    // The captions of a set meal's component rows, each with the column of
    // the dish grid it heads (the caption row under the set meal's line).
    static QList<std::pair<int, QString>> ComponentCaptions();

    // The columns of the dish grid.
    enum LineColumn {
        ColItem,
        ColUnit,
        ColPrice,
        ColDiscount,
        ColQty,
        ColDiscountPrice,
        ColDiscountAmount,
        ColAmount,
        ColCheckReturnQty,
        ColCheckReturnAmount,
        ColRemainQty,
        ColRemainAmount,
        ColCheckReturnNote,
        ColStatus,
        ColTime,
        ColOperator,
        ColDiningTable,
        ColReturnNotes,
        ColReturnQty,
        ColGiveQty,
        ColBackPrintQty,
        ColReturnBackPrintQty,
        LineColumnCount
    };

protected:
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    TqmMsgPromptParam GetClosePromptParam() override;

private:
    QLabel* addField(QWidget* page, class QGridLayout* grid, const QString& caption);
    void loadBill();
    void showLines();
    void showLine(int row);
    void showReturnTotals();
    void showPayLines();
    void showPrintLog();
    void showReprintButtons();
    void returnFocusedLine();
    void openReprint(const QString& formClass);
    void checkout();
    void openReserve();

    QTabWidget* cxPageControl;
    QHash<QString, QLabel*> m_fields;
    QPushButton* cxBtnReserve;
    QTreeWidget* cxTreeLines;
    QWidget* m_returnStrip;
    QLabel* lblReturnHint;
    QPushButton* cxBtnReturn;
    QLabel* lblReturnAmount;
    QLabel* lblReturnTotal;
    QLabel* lblPayAmount;
    QLabel* lblRefundTenders;
    QLabel* lblLineTotal;
    QLabel* lblLineDiscount;
    QLabel* lblLineNet;
    QTreeWidget* cxTreePays;
    QPushButton* cxBtnRePrintPos;
    QPushButton* cxBtnRePrintBack;
    QLabel* lblRePrintPosTip;
    QLabel* lblRePrintBackTip;
    QTreeWidget* cxTreePrintLog;
    QPushButton* cxBtnClose;
    QPushButton* cxBtnPrev;
    QPushButton* cxBtnNext;
    QPushButton* cxBtnCheckout;
    QPushButton* cxBtnSave;

    bool FIsCheckReturn = false;
    TqmCurrency FReturnAmount;
    TqmCurrency FPayableAmount;
    QString FReserveID;
    QString FStatusID;
    QString FEntityTypeID;
    QByteArray FTimeStamp;
    QList<TCheckReturnLine> FLines;
    // The bill's tenders and what they gave back, as read with the lines.
    QList<TRefundTender> FTenders;
};
