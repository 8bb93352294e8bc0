#pragma once
// The window of a dining table, with the QR code that tablets scan to order
// for the table; it needs "_SETTING_TABLE".
//
// A table that holds an open bill is not moved to another type; the check
// runs again inside the transaction that writes, so another station's bill
// opened meanwhile is never lost.
#include "SaveButtonsForm.h"

#include <QImage>
#include <QVariant>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TqmLookupComboBox;

// The picture of a table's QR code as it is printed and put on the table:
// 180 x 220 pixels, the code of "table:" + code over the top square, a
// dotted line, the table's name and the maker's line below. A null picture
// for an empty code.
QImage DiningTableQrPicture(const QString& code, const QString& name);
// The text the QR code of a table holds.
QString DiningTableQrText(const QString& code);

class TfmDiningTable : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmDiningTable(QWidget* parent = nullptr);

    static QString TypeChangeInUseMessage()
    {
        return QStringLiteral("餐台正在使用中，不能更改餐台类型!");
    }
    // The save dialog and the file manager, replaced by tests: the first
    // gets the proposed file name and returns the chosen one (empty when
    // cancelled), the second shows a folder.
    using SaveFileNameHook = std::function<QString(QWidget* parent, const QString& proposed)>;
    using OpenFolderHook = std::function<void(const QString& folder)>;
    static void SetSaveFileNameHook(SaveFileNameHook hook);
    static void SetOpenFolderHook(OpenFolderHook hook);

    QLabel* lblTitle;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    TqmLookupComboBox* qmLookupType;
    QCheckBox* chkCapability;
    QSpinBox* cxCapability;
    TqmLookupComboBox* qmLookupWaiter;
    QLineEdit* cxTextArea;
    QLabel* imgQrCode;
    QPushButton* btnDownload;
    QPushButton* btnPrev;
    QPushButton* btnNext;

    const QImage& QrPicture() const { return m_qrPicture; }

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;

private:
    void loadChoosers(const QString& typeID, const QString& waiterID);
    void showTypeCapability();
    void redrawQrCode();
    void download();

    QString FCode;
    QImage m_qrPicture;
    TqmDataSetPtr dsType;
    TqmDataSetPtr dsWaiter;
};
