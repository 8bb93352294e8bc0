#pragma once
// TfmPrintSetting: the printers of this station (receipt, kitchen, kitchen
// per root dish category, dish transfer) and the store logo on receipts.
// Printer names and paper widths are stored per POS site, because printer
// names differ between computers; everything else is shared by all sites
// (site "_NULL").
#include "qmDataSet.h"
#include "qmEntityForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
struct TqmBackPrinterInfo;

// The controls of one kind of kitchen ticket: the kitchen tab, the transfer
// tab and the stall part of the per-category tab. Controls a tab does not
// have stay null.
struct TPrintTicketControls {
    QWidget* page = nullptr;
    QCheckBox* chkEnabled = nullptr;
    QComboBox* cbPrinter = nullptr;
    QComboBox* cbWidth = nullptr;
    QLineEdit* edtTitle = nullptr;
    QCheckBox* chkTotal = nullptr;
    QLineEdit* edtTotalNumber = nullptr;
    QCheckBox* chkPart = nullptr;
    QLineEdit* edtPartNumber = nullptr;
    QCheckBox* chkExpand = nullptr;
    QCheckBox* chkCategory = nullptr;
    QCheckBox* chkCatePart = nullptr;
    QCheckBox* chkPrintAll = nullptr;
};

class TfmPrintSetting : public TqmEntityForm {
    Q_OBJECT
public:
    explicit TfmPrintSetting(QWidget* parent = nullptr);

    // The printers a ticket can go to: the installed (CUPS) printers and the
    // PDF targets of the print program.
    static QStringList PrinterNames();
    // An installed printer or a PDF target.
    static bool IsPrinterInstalled(const QString& name);

    QTabWidget* tabs;
    QLabel* lblSite;
    // Tab 0: receipts.
    QCheckBox* chkPosPrinter;
    QComboBox* cbPosPrinter;
    QComboBox* cbPosWidth;
    QLineEdit* edtPosTitle;
    QLineEdit* edtPosTitle1;
    QLineEdit* edtPosTitle2;
    QLineEdit* edtPosTitle3;
    QLineEdit* edtPosNumber;
    QCheckBox* chkPrintPosLog;
    QLineEdit* edtPosLogNumber;
    QCheckBox* chkPosCategory;
    QLabel* imgLogo;
    QPushButton* btnLogoUpload;
    QPushButton* btnLogoDelete;
    // Tab 1: the default kitchen; tab 3: dish transfer.
    TPrintTicketControls back;
    TPrintTicketControls trans;
    // Tab 2: kitchen by root category.
    QGroupBox* grpCategory;
    QListWidget* lstCategory;
    QRadioButton* rbCatePrint;
    QRadioButton* rbCatePrintSpec;
    QRadioButton* rbCateNot;
    QGroupBox* grpCatePrinter;
    TPrintTicketControls cate;

    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void InitForm() override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;

private:
    QWidget* buildPosTab();
    QWidget* buildKitchenTab(TPrintTicketControls& c, const QString& kind);
    QWidget* buildCategoryTab();
    void loadTicket(TPrintTicketControls& c, const TqmBackPrinterInfo& info);
    void enableRules();
    void enableTicket(TPrintTicketControls& c, bool on);
    // The stall check of the shown category; hints on failure.
    bool validateCategory();
    bool validateTicket(TPrintTicketControls& c, int tab, const QString& noPrinter,
                        const QString& wrongPrinter);
    void showCategory(int index);
    void storeCategory();
    QString categoryPrintType() const;
    void updateCategoryCaption();
    QString categoryCaption(int index, const QString& printType) const;
    void uploadLogo();
    void deleteLogo();
    void showLogo(const QImage& picture);

    TqmDataSetPtr FCategoryDs;
    TqmDataSetPtr FCategoryPrinterDs;
    QStringList FCategoryIDs;
    int FLastSelectedLink = -1;
    bool FLockCategory = false;
    QString FSiteID;
};
