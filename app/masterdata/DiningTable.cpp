/*
 * Shows one dining table for adding or editing and draws the QR code for its code and name. A load
 * or a new entry first fills the type and waiter lists and then the fields, because the seat
 * number may have to be looked up in the loaded type rows. Edits to the code or name redraw the
 * picture that the download saves. Saving runs validation rules on the fields and then writes the
 * row in one transaction, where the type of a table in use is checked again. A stored seat number
 * of -1 stands for "use the type's number" throughout.
 */
#include "DiningTable.h"

#include "MasterDataParts.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningTableService.h"
#include "qmEmployeeService.h"
#include "qmException.h"
#include "qmFeeService.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <qrencode.h>

namespace {

// Both hooks are shared by all windows of this class and stay empty unless set; download() then
// uses the real file dialog and the desktop's file manager.
TfmDiningTable::SaveFileNameHook g_saveFileName;
TfmDiningTable::OpenFolderHook g_openFolder;

// The QR code one pixel per module, black on white, with a quiet zone of two
// modules.
QImage qrModules(const QString& text)
{
    // The text goes in as UTF-8 bytes in 8-bit mode, so a code with Chinese characters can be
    // encoded too. Version 0 lets the library pick the smallest symbol that fits, and the last
    // argument keeps upper and lower case apart.
    const QByteArray utf8 = text.toUtf8();
    QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    // The library returns null when it cannot encode the text, for example when it is too long for
    // a symbol.
    if (!code)
        throw TqmException(QStringLiteral("生成二维码失败!"));
    constexpr int quiet = 2;
    // The quiet zone lies on both sides: a symbol of 21 modules gives a picture of 25 x 25, with
    // the modules in pixels 2 to 22. Only the lowest bit of each data byte tells black from white;
    // the other bits describe the module's role and must be masked off.
    const int side = code->width + 2 * quiet;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                picture.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
    // The library allocated the symbol, so it is released with the library's own call, and only
    // after the last read of its data.
    QRcode_free(code);
    return picture;
}

} // namespace

QString DiningTableQrText(const QString& code)
{
    // A table with the code A01 gives "table:A01". A change of the prefix changes what each newly
    // drawn code holds, while codes already printed keep the old text.
    return QStringLiteral("table:") + code;
}

QImage DiningTableQrPicture(const QString& code, const QString& name)
{
    // Callers test for the null picture to know that there is nothing to show or save.
    if (code.isEmpty())
        return QImage();
    const QImage modules = qrModules(DiningTableQrText(code));
    QImage picture(180, 220, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // The one-pixel modules are stretched over the top 180 x 180 pixels. The dotted line at 185
    // and the texts from 190 down stay below that square, so they never cover a module.
    painter.drawImage(QRect(0, 0, 180, 180), modules);
    painter.setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
    painter.drawLine(0, 185, 180, 185);
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(10);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.setPen(Qt::black);
    // drawText takes the baseline, not the top of the letters, so the ascent is added to put the
    // top of the text at about 190.
    painter.drawText(15, 190 + metrics.ascent(), name);
    painter.setPen(QColor(0, 131, 201));
    painter.drawText(90, 190 + metrics.ascent(), QStringLiteral("Velmaro软件"));
    return picture;
}

void TfmDiningTable::SetSaveFileNameHook(SaveFileNameHook hook)
{
    // Setting an empty function brings the real dialog back.
    g_saveFileName = std::move(hook);
}

void TfmDiningTable::SetOpenFolderHook(OpenFolderHook hook)
{
    g_openFolder = std::move(hook);
}

TfmDiningTable::TfmDiningTable(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmDiningTable"));
    setWindowTitle(QStringLiteral("餐台"));
    FPermissionID = QStringLiteral("_SETTING_TABLE");
    resize(680, 420);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* body = new QHBoxLayout;
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    qmLookupType = new TqmLookupComboBox(this);
    qmLookupType->setObjectName(QStringLiteral("qmLookupType"));
    qmLookupType->Properties().AssignReferList(QStringLiteral("TableTypeID"),
                                               QStringLiteral("{餐台类型,TableTypeName,200}"));
    qmLookupType->Properties().SearchFieldIndex = 0;
    qmLookupType->PopupGrid()->horizontalHeader()->hide();
    chkCapability = new QCheckBox(QStringLiteral("单独指定就餐人数"), this);
    chkCapability->setObjectName(QStringLiteral("chkCapability"));
    cxCapability = new QSpinBox(this);
    cxCapability->setObjectName(QStringLiteral("cxCapability"));
    // The range starts at 0, so the operator cannot type the -1 that marks a table without its own
    // number.
    cxCapability->setRange(0, 9999);
    auto* seats = new QHBoxLayout;
    seats->addWidget(cxCapability);
    seats->addWidget(chkCapability);
    qmLookupWaiter = new TqmLookupComboBox(this);
    qmLookupWaiter->setObjectName(QStringLiteral("qmLookupWaiter"));
    qmLookupWaiter->Properties().AssignReferList(QStringLiteral("EmployeeID"),
                                                 QStringLiteral("{服务生,CodeName,200}"));
    qmLookupWaiter->Properties().SearchFieldIndex = 0;
    qmLookupWaiter->PopupGrid()->horizontalHeader()->hide();
    cxTextArea = new QLineEdit(this);
    cxTextArea->setObjectName(QStringLiteral("cxTextArea"));
    form->addRow(QStringLiteral("餐台号:"), cxTextCode);
    form->addRow(QStringLiteral("餐台名称:"), cxTextName);
    form->addRow(QStringLiteral("餐台类型:"), qmLookupType);
    form->addRow(QStringLiteral("餐台就餐人数:"), seats);
    form->addRow(QStringLiteral("服务生:"), qmLookupWaiter);
    form->addRow(QStringLiteral("所在区域:"), cxTextArea);
    body->addLayout(form, 1);
    auto* qr = new QGroupBox(QStringLiteral("餐台二维码"), this);
    auto* qrColumn = new QVBoxLayout(qr);
    qrColumn->addWidget(new QLabel(QStringLiteral("(平板点菜下单用)"), qr));
    imgQrCode = new QLabel(qr);
    imgQrCode->setObjectName(QStringLiteral("imgQrCode"));
    // The label has the exact size of the picture from DiningTableQrPicture, so it is shown
    // unscaled; change both together.
    imgQrCode->setFixedSize(180, 220);
    qrColumn->addWidget(imgQrCode);
    btnDownload = new QPushButton(QStringLiteral("下载二维码图片"), qr);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnDownload->setMinimumHeight(44);
    qrColumn->addWidget(btnDownload);
    auto* note =
        new QLabel(QStringLiteral("请打印二维码图片，贴在餐台上，客人扫描后即可点菜下单。"), qr);
    note->setWordWrap(true);
    qrColumn->addWidget(note);
    body->addWidget(qr);
    column->addLayout(body, 1);
    // The input lengths follow the columns of the DiningTable table, so a text too long for its
    // column is stopped while it is typed.
    TqmLimitTextsToColumns(QStringLiteral("DiningTable"), {{cxTextCode, QStringLiteral("Code")},
                                                           {cxTextName, QStringLiteral("Name")},
                                                           {cxTextArea, QStringLiteral("Area")}});
    auto* buttons = CreateSaveButtons(QStringLiteral("取消(&C)"));
    btnPrev = new QPushButton(QStringLiteral("<"), this);
    btnPrev->setToolTip(QStringLiteral("上一张"));
    btnNext = new QPushButton(QStringLiteral(">"), this);
    btnNext->setToolTip(QStringLiteral("下一张"));
    // Each button is inserted at the front, so the next button goes in first and the previous one
    // ends up to its left.
    for (QPushButton* b : {btnNext, btnPrev}) {
        b->setMinimumSize(44, 44);
        buttons->insertWidget(0, b);
    }
    column->addLayout(buttons);
    ConnectStepButtons(btnPrev, btnNext);
    // Drawing and saving can throw TqmException, and an exception must not pass through Qt's
    // signal delivery, so these slots run inside TqmGuarded.
    connect(btnDownload, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { download(); }); });
    connect(cxTextCode, &QLineEdit::textChanged, this,
            [this] { TqmGuarded(this, [&] { redrawQrCode(); }); });
    connect(cxTextName, &QLineEdit::textChanged, this,
            [this] { TqmGuarded(this, [&] { redrawQrCode(); }); });
    // Without the tick the box only displays the type's number, so it is locked and any number
    // typed before is replaced by the type's.
    connect(chkCapability, &QCheckBox::toggled, this, [this](bool own) {
        cxCapability->setEnabled(own);
        if (!own)
            showTypeCapability();
    });
    // A new type brings its own seat number along, unless the table has a number of its own, which
    // a change of type must not overwrite.
    connect(qmLookupType, &TqmLookupEdit::EditValueChanged, this, [this] {
        if (!chkCapability->isChecked())
            showTypeCapability();
    });
}

void TfmDiningTable::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    // A new input field has to be added here as well, or changes to it go unnoticed by the
    // monitor. The two lookups are registered through MonitorLookup instead.
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextCode, cxTextName, chkCapability,
                                                      cxCapability, cxTextArea})
        FDataChangeMonitor->AddMonitorItem(w);
    MonitorLookup(qmLookupType);
    MonitorLookup(qmLookupWaiter);
}

void TfmDiningTable::loadChoosers(const QString& typeID, const QString& waiterID)
{
    // The chosen rows stay in the lists even from the recycle bin.
    try {
        // The lookup receives a bare pointer while dsType owns the rows; showTypeCapability reads
        // the same rows later. If the query throws, dsType keeps its former rows.
        dsType = TDiningTableService::GetDiningTableTypeAll(typeID.isEmpty() ? QStringList()
                                                                             : QStringList{typeID});
        qmLookupType->SetListSource(dsType.get());
        qmLookupType->SetEditValue(typeID);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    // A separate try block, so that a failure with the types still leaves the waiters to be
    // loaded.
    try {
        dsWaiter = TEmployeeService::GetWaiterAll(
            QString(), waiterID.isEmpty() ? QStringList() : QStringList{waiterID});
        qmLookupWaiter->SetListSource(dsWaiter.get());
        qmLookupWaiter->SetEditValue(waiterID);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

// Finds the chosen type among the rows in dsType and shows its seat number. The box keeps its
// present value when the list is not loaded, no type is chosen or the type is not in the list.
void TfmDiningTable::showTypeCapability()
{
    const QString typeID = VarToString(qmLookupType->EditValue());
    if (!dsType || typeID.isEmpty())
        return;
    for (int r = 0; r < dsType->RecordCount(); ++r)
        if (VarToString(dsType->ValueAt(r, QStringLiteral("TableTypeID"))) == typeID) {
            cxCapability->setValue(VarToInt(dsType->ValueAt(r, QStringLiteral("Capability"))));
            return;
        }
}

void TfmDiningTable::redrawQrCode()
{
    // A table without a code has no QR code: nothing of the table shown
    // before may be downloaded under this table's name.
    m_qrPicture = DiningTableQrPicture(cxTextCode->text().trimmed(), cxTextName->text().trimmed());
    if (m_qrPicture.isNull())
        imgQrCode->clear();
    else
        imgQrCode->setPixmap(QPixmap::fromImage(m_qrPicture));
    // The button follows the picture, so download() is offered only while there is one.
    btnDownload->setEnabled(!m_qrPicture.isNull());
}

void TfmDiningTable::download()
{
    if (m_qrPicture.isNull())
        return;
    // The two-argument form of arg() fills both places at once, so a "%2" inside a code is not
    // replaced by the name. Code A01 and name Hall propose "二维码(A01-Hall).bmp".
    const QString proposed = QStringLiteral("二维码(%1-%2).bmp")
                                 .arg(cxTextCode->text().trimmed(), cxTextName->text().trimmed());
    const QString chosen =
        g_saveFileName ? g_saveFileName(this, proposed)
                       : QFileDialog::getSaveFileName(this, QStringLiteral("下载二维码图片"),
                                                      QDir::home().filePath(proposed),
                                                      QStringLiteral("二维码图片文件 (*.bmp)"));
    // An empty name means the dialog was cancelled, which is no error.
    if (chosen.isEmpty())
        return;
    // The format is given explicitly, so the file is a BMP whatever extension the operator typed.
    if (!m_qrPicture.save(chosen, "BMP"))
        throw TqmException(QStringLiteral("无法写入文件[%1]").arg(chosen));
    const QString folder = QFileInfo(chosen).absolutePath();
    if (g_openFolder)
        g_openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool TfmDiningTable::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增餐台"));
    // The lists are read again with the current choices put back. As ClearEntity leaves both
    // lookups alone, several tables of one type and waiter can be entered in a row.
    loadChoosers(VarToString(qmLookupType->EditValue()), VarToString(qmLookupWaiter->EditValue()));
    const bool result = TqmSaveButtonsForm::DoNewEntity(params);
    const QString type = DataParamValue(params, QStringLiteral("TypeID"));
    // The caller's type is set after the base class has done its work, so it wins over the type
    // carried along. It is set unmonitored because it is not an edit by the operator.
    if (!type.isEmpty())
        Unmonitored([&] { qmLookupType->SetEditValue(type); });
    return result;
}

bool TfmDiningTable::ClearEntity()
{
    // With no stored code, validation and saving treat the code as a new one.
    FCode.clear();
    cxTextCode->setText(
        TCommonService::NewEntityCode(QStringLiteral("DiningTable"), cxTextCode->text()));
    cxTextName->clear();
    cxTextArea->clear();
    chkCapability->setChecked(false);
    // The toggled signal comes only when the tick really changes, so the lock and the type's
    // number are also set directly.
    cxCapability->setEnabled(false);
    showTypeCapability();
    // Needed even when the texts did not change: an empty code in a fresh window sends no signal,
    // and the download button would stay enabled.
    redrawQrCode();
    return true;
}

bool TfmDiningTable::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑餐台"));
    TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(entityID);
    if (!table || table->IsEmpty())
        return false;
    // Filling the fields must not count as editing, so the monitor is off until the whole record
    // is in place.
    FDataChangeMonitor->SetEnableMonitor(false);
    // Must come before the seat number is handled, since showTypeCapability needs both the type
    // rows and the chosen type.
    loadChoosers(table->AsString(QStringLiteral("TableTypeID")),
                 table->AsString(QStringLiteral("WaiterID")));
    FCode = table->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(table->AsString(QStringLiteral("Name")));
    cxTextArea->setText(table->AsString(QStringLiteral("Area")));
    // A stored 8 ticks the box and shows 8; a stored -1 clears the tick and shows the type's
    // number, say 4, in a locked box. A stored 0 counts as the table's own number.
    const int capability = table->AsInteger(QStringLiteral("Capability"));
    chkCapability->setChecked(capability != -1);
    cxCapability->setEnabled(capability != -1);
    if (capability != -1)
        cxCapability->setValue(capability);
    else
        showTypeCapability();
    redrawQrCode();
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TfmDiningTable::ValidateEntity()
{
    bool ok = ValidateCodeAndName(cxTextCode, QStringLiteral("DiningTable"), FCode,
                                  QStringLiteral("请录入餐台号!"), cxTextName,
                                  QStringLiteral("请录入餐台名称!"));
    // Checked even when the code or name has already failed, so the operator sees the hints
    // together.
    if (VarToString(qmLookupType->EditValue()).isEmpty()) {
        qmValidate->AddHint(qmLookupType, QStringLiteral("请选择餐台类型!"));
        ok = false;
    }
    return ok;
}

bool TfmDiningTable::WriteEntity()
{
    const QString typeID = VarToString(qmLookupType->EditValue());
    return TqmInTransaction(*TqmSession::GetSession(), [&] {
        // A table that holds a bill keeps its type: the bill was opened on
        // the type's charges. Checked under the row's lock, since another
        // station may open a bill on it at any moment.
        QString storedType;
        // A new table has no ID and cannot hold a bill yet. For a stored one the type in the
        // database is compared, not the one loaded into the window, so a table in use can still
        // have its name, area or waiter changed.
        if (!FEntityID.isEmpty() && DiningTableInUse(FEntityID, &storedType) &&
            storedType != typeID)
            throw TqmException(TypeChangeInUseMessage());
        TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(FEntityID);
        EditCodeNameRow(*table, cxTextCode, cxTextName);
        table->SetValue(QStringLiteral("TableTypeID"), typeID);
        table->SetValue(QStringLiteral("WaiterID"), VarToString(qmLookupWaiter->EditValue()));
        table->SetValue(QStringLiteral("Area"), cxTextArea->text().trimmed());
        // Stores -1 rather than the number displayed, so that the table keeps following its type
        // when the type's number is changed later.
        table->SetValue(QStringLiteral("Capability"),
                        chkCapability->isChecked() ? cxCapability->value() : -1);
        table->Post();
        const bool saved = TDiningTableService::SaveDiningTable(table.get());
        TakeSavedRow(*table, QStringLiteral("TableID"), FCode);
        return saved;
    });
}

void TfmDiningTable::SetDataMessage(TqmDataMessage& dataMsg)
{
    // The table list subscribes to this same name; if the two differ, it no longer hears of saved
    // tables.
    dataMsg.DataType = QStringLiteral("wmDiningTable");
}
