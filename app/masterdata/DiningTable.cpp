#include "DiningTable.h"

#include "EntryListForm.h"
#include "ListDelete.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDeleteService.h"
#include "qmDiningTableService.h"
#include "qmEmployeeService.h"
#include "qmException.h"
#include "qmFeeService.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"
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

const QString kSettingTable = QStringLiteral("_SETTING_TABLE");
const QStringList kFeeMethodFields = {
    QStringLiteral("DayFeeMethodID"), QStringLiteral("Week1FeeMethodID"),
    QStringLiteral("Week2FeeMethodID"), QStringLiteral("HolidayFeeMethodID")};

TfmDiningTable::SaveFileNameHook g_saveFileName;
TfmDiningTable::OpenFolderHook g_openFolder;

// The QR code one pixel per module, black on white, with a quiet zone of two
// modules.
QImage qrModules(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        throw TqmException(QStringLiteral("生成二维码失败!"));
    constexpr int quiet = 2;
    const int side = code->width + 2 * quiet;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                picture.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
    QRcode_free(code);
    return picture;
}

// Whether the table holds an open bill, read under the row's write lock;
// typeID takes its stored type.
bool tableInUse(const QString& tableID, QString* typeID = nullptr)
{
    TqmSession& s = *TqmSession::GetSession();
    TqmDataSetPtr row = s.ExecQuery(
        QStringLiteral("SELECT T.DiningStatus, T.DiningBillID, T.TableTypeID FROM DiningTable T"
                       " WHERE T.TableID = :TableID") +
            s.Dialect().RowLockSuffix(),
        TqmParameters().Add(QStringLiteral("TableID"), tableID));
    if (row->IsEmpty())
        return false;
    if (typeID)
        *typeID = row->AsString(QStringLiteral("TableTypeID"));
    return !row->AsString(QStringLiteral("DiningBillID")).isEmpty() ||
           row->AsString(QStringLiteral("DiningStatus")) == u"DINING";
}

} // namespace

QString DiningTableQrText(const QString& code)
{
    return QStringLiteral("table:") + code;
}

QImage DiningTableQrPicture(const QString& code, const QString& name)
{
    if (code.isEmpty())
        return QImage();
    const QImage modules = qrModules(DiningTableQrText(code));
    QImage picture(180, 220, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(QRect(0, 0, 180, 180), modules);
    painter.setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
    painter.drawLine(0, 185, 180, 185);
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(10);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.setPen(Qt::black);
    painter.drawText(15, 190 + metrics.ascent(), name);
    painter.setPen(QColor(0, 131, 201));
    painter.drawText(90, 190 + metrics.ascent(), QStringLiteral("Velmaro软件"));
    return picture;
}

// ---- the master-detail window

TfmDiningTableMasterList::TfmDiningTableMasterList(QWidget* parent)
    : TfmMasterList(parent)
{
    setObjectName(QStringLiteral("fmDiningTableMasterList"));
    FPermissionID = kSettingTable;
    SetCaptions({QStringLiteral("餐台"), QStringLiteral("餐台类型"), QStringLiteral("全部餐台"),
                 QStringLiteral("餐台"), QStringLiteral("新增餐台类型"), QStringLiteral("编辑类型"),
                 QStringLiteral("删除类型"), QStringLiteral("新增餐台"), QStringLiteral("编辑餐台"),
                 QStringLiteral("删除餐台")});
}

QString TfmDiningTableMasterList::TypeHasTablesMessage(const QString& typeName)
{
    return QStringLiteral("不能删除\"%1\"餐台类型，因为餐台类型下还有餐台。\n"
                          "请删除餐台类型下所有的餐台后，再删除餐台类型！")
        .arg(typeName);
}

void TfmDiningTableMasterList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\DiningTableList.xml");
    FMasterNotityDataType = QStringLiteral("wmDiningTableType");
    FSubscriptNotifyDataTypes = {QStringLiteral("wmDiningTable")};
    FDetailNotityDataType = QStringLiteral("wmDiningTable");
    FMasterEntityName = QStringLiteral("DiningTableType");
    FMasterEntityDescription = QStringLiteral("餐台类别");
    FDetailEntityName = QStringLiteral("DiningTable");
    FDetailEntityDescription = QStringLiteral("餐台");
    FMasterEntityFormClass = TfmEntryListForm::registeredClass<TfmDiningTableType>();
    FDetailMasterKeyField = QStringLiteral("TableTypeID");
    FDetailEntityFormClass = TfmEntryListForm::registeredClass<TfmDiningTable>();
}

bool TfmDiningTableMasterList::PrepareDelete(bool master, TqmListDeleteParam& param)
{
    if (master) {
        // A type with live tables stays, asked before and checked again
        // inside the delete.
        auto refuse = [this](const QString& key) {
            if (!TDeleteService::ExistChildEntity(QStringLiteral("DiningTable"),
                                                  QStringLiteral("TableTypeID"), key))
                return false;
            TqmDataSetPtr type = TDiningTableService::GetDiningTableTypeByID(key);
            TqmWindows::GetWindows().ShowMessage(
                TypeHasTablesMessage(type->IsEmpty() ? QString()
                                                     : type->AsString(QStringLiteral("Name"))),
                this);
            return true;
        };
        if (refuse(param.Key))
            return false;
        param.InsideTransaction = [refuse](const QString& key) { return !refuse(key); };
        return true;
    }
    // A table with an open bill stays on the map.
    auto inUse = [this](const QString& key) {
        if (!tableInUse(key))
            return false;
        TqmWindows::GetWindows().ShowMessage(TableInUseMessage(), this);
        return true;
    };
    if (inUse(param.Key))
        return false;
    param.InsideTransaction = [inUse](const QString& key) { return !inUse(key); };
    return true;
}

// ---- the table type

TfmDiningTableType::TfmDiningTableType(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmDiningTableType"));
    setWindowTitle(QStringLiteral("餐台类型"));
    FPermissionID = kSettingTable;
    resize(460, 340);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    cxCapability = new QSpinBox(this);
    cxCapability->setObjectName(QStringLiteral("cxCapability"));
    cxCapability->setRange(1, 9999);
    form->addRow(QStringLiteral("餐台类型编号:"), cxTextCode);
    form->addRow(QStringLiteral("餐台类型名:"), cxTextName);
    form->addRow(QStringLiteral("每餐台就餐人数（默认）:"), cxCapability);
    column->addLayout(form);
    auto* fees = new QGroupBox(QStringLiteral("餐台消费设置"), this);
    auto* feeForm = new QFormLayout(fees);
    cxMinFee = CreateMoneyBox(fees, QStringLiteral("cxMinFee"));
    chkFixFee = new QCheckBox(QStringLiteral("有固定包房费: "), fees);
    chkFixFee->setObjectName(QStringLiteral("chkFixFee"));
    cxFixFee = CreateMoneyBox(fees, QStringLiteral("cxFixFee"));
    feeForm->addRow(QStringLiteral("最低消费:"), cxMinFee);
    feeForm->addRow(chkFixFee, cxFixFee);
    column->addWidget(fees);
    column->addStretch(1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
    connect(chkFixFee, &QCheckBox::toggled, cxFixFee, &QWidget::setEnabled);
}

void TfmDiningTableType::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxCapability,
                                                      cxMinFee, chkFixFee, cxFixFee})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmDiningTableType::AfterFormCreate()
{
    TqmSaveButtonsForm::AfterFormCreate();
    TqmWindows::GetWindows().SubscriptDataNotify(QStringLiteral("wmFeeMethod"), this);
}

void TfmDiningTableType::NotityDataUpdate(TqmChildForm* senderForm,
                                          const TqmDataMessage& dataMessage)
{
    TqmSaveButtonsForm::NotityDataUpdate(senderForm, dataMessage);
    if (dataMessage.DataType == u"wmFeeMethod")
        loadFeeMethods();
}

void TfmDiningTableType::loadFeeMethods()
{
    try {
        dsFeeMethod = TFeeService::GetFeeMethodAll();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

bool TfmDiningTableType::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增餐台类型"));
    return TqmSaveButtonsForm::DoNewEntity(params);
}

bool TfmDiningTableType::ClearEntity()
{
    FCode.clear();
    cxTextCode->setText(
        TCommonService::NewEntityCode(QStringLiteral("DiningTableType"), cxTextCode->text()));
    cxTextName->clear();
    cxCapability->setValue(6);
    cxMinFee->setValue(0);
    chkFixFee->setChecked(false);
    cxFixFee->setValue(0);
    cxFixFee->setEnabled(false);
    m_isTimeFee = false;
    m_feeMethodIDs = QVariantList(kFeeMethodFields.size(), QString());
    return true;
}

bool TfmDiningTableType::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑餐台类型"));
    TqmDataSetPtr type = TDiningTableService::GetDiningTableTypeByID(entityID);
    if (!type || type->IsEmpty())
        return false;
    loadFeeMethods();
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = type->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(type->AsString(QStringLiteral("Name")));
    cxCapability->setValue(type->AsInteger(QStringLiteral("Capability")));
    cxMinFee->setValue(type->AsFloat(QStringLiteral("MinFee")));
    chkFixFee->setChecked(type->AsBoolean(QStringLiteral("IsFixFee")));
    cxFixFee->setValue(type->AsFloat(QStringLiteral("FixFee")));
    cxFixFee->setEnabled(chkFixFee->isChecked());
    m_isTimeFee = type->Value(QStringLiteral("IsTimeFee"));
    m_feeMethodIDs.clear();
    for (const QString& field : kFeeMethodFields)
        m_feeMethodIDs.append(type->Value(field));
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(true);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TfmDiningTableType::ValidateEntity()
{
    return ValidateCodeAndName(cxTextCode, QStringLiteral("DiningTableType"), FCode,
                               QStringLiteral("请录入编号!"), cxTextName,
                               QStringLiteral("请录入名称!"));
}

bool TfmDiningTableType::WriteEntity()
{
    TqmDataSetPtr type = TDiningTableService::GetDiningTableTypeByID(FEntityID);
    EditCodeNameRow(*type, cxTextCode, cxTextName);
    type->SetValue(QStringLiteral("Capability"), cxCapability->value());
    type->SetValue(QStringLiteral("MinFee"), cxMinFee->value());
    type->SetValue(QStringLiteral("IsFixFee"), chkFixFee->isChecked());
    type->SetValue(QStringLiteral("FixFee"), cxFixFee->value());
    type->SetValue(QStringLiteral("IsTimeFee"), VarToBoolean(m_isTimeFee));
    for (int i = 0; i < kFeeMethodFields.size(); ++i)
        type->SetValue(kFeeMethodFields[i], VarToString(m_feeMethodIDs.value(i)));
    type->Post();
    const bool saved = TDiningTableService::SaveDiningTableType(type.get());
    TakeSavedRow(*type, QStringLiteral("TableTypeID"), FCode);
    return saved;
}

void TfmDiningTableType::ReleaseEntityData()
{
    dsFeeMethod.reset();
    TqmSaveButtonsForm::ReleaseEntityData();
}

void TfmDiningTableType::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDiningTableType");
}

// ---- the table

void TfmDiningTable::SetSaveFileNameHook(SaveFileNameHook hook)
{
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
    FPermissionID = kSettingTable;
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
    auto* buttons = CreateSaveButtons(QStringLiteral("取消(&C)"));
    btnPrev = new QPushButton(QStringLiteral("<"), this);
    btnPrev->setToolTip(QStringLiteral("上一张"));
    btnNext = new QPushButton(QStringLiteral(">"), this);
    btnNext->setToolTip(QStringLiteral("下一张"));
    for (QPushButton* b : {btnNext, btnPrev}) {
        b->setMinimumSize(44, 44);
        buttons->insertWidget(0, b);
    }
    column->addLayout(buttons);
    ConnectStepButtons(btnPrev, btnNext);
    connect(btnDownload, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { download(); }); });
    connect(cxTextCode, &QLineEdit::textChanged, this,
            [this] { TqmGuarded(this, [&] { redrawQrCode(); }); });
    connect(cxTextName, &QLineEdit::textChanged, this,
            [this] { TqmGuarded(this, [&] { redrawQrCode(); }); });
    connect(chkCapability, &QCheckBox::toggled, this, [this](bool own) {
        cxCapability->setEnabled(own);
        if (!own)
            showTypeCapability();
    });
    connect(qmLookupType, &TqmLookupEdit::EditValueChanged, this, [this] {
        if (!chkCapability->isChecked())
            showTypeCapability();
    });
}

void TfmDiningTable::InitForm()
{
    TqmSaveButtonsForm::InitForm();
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
        dsType = TDiningTableService::GetDiningTableTypeAll(typeID.isEmpty() ? QStringList()
                                                                             : QStringList{typeID});
        qmLookupType->SetListSource(dsType.get());
        qmLookupType->SetEditValue(typeID);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    try {
        dsWaiter = TEmployeeService::GetWaiterAll(
            QString(), waiterID.isEmpty() ? QStringList() : QStringList{waiterID});
        qmLookupWaiter->SetListSource(dsWaiter.get());
        qmLookupWaiter->SetEditValue(waiterID);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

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
    btnDownload->setEnabled(!m_qrPicture.isNull());
}

void TfmDiningTable::download()
{
    if (m_qrPicture.isNull())
        return;
    const QString proposed = QStringLiteral("二维码(%1-%2).bmp")
                                 .arg(cxTextCode->text().trimmed(), cxTextName->text().trimmed());
    const QString chosen =
        g_saveFileName ? g_saveFileName(this, proposed)
                       : QFileDialog::getSaveFileName(this, QStringLiteral("下载二维码图片"),
                                                      QDir::home().filePath(proposed),
                                                      QStringLiteral("二维码图片文件 (*.bmp)"));
    if (chosen.isEmpty())
        return;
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
    loadChoosers(VarToString(qmLookupType->EditValue()), VarToString(qmLookupWaiter->EditValue()));
    const bool result = TqmSaveButtonsForm::DoNewEntity(params);
    const QString type = DataParamValue(params, QStringLiteral("TypeID"));
    if (!type.isEmpty())
        Unmonitored([&] { qmLookupType->SetEditValue(type); });
    return result;
}

bool TfmDiningTable::ClearEntity()
{
    FCode.clear();
    cxTextCode->setText(
        TCommonService::NewEntityCode(QStringLiteral("DiningTable"), cxTextCode->text()));
    cxTextName->clear();
    cxTextArea->clear();
    chkCapability->setChecked(false);
    cxCapability->setEnabled(false);
    showTypeCapability();
    redrawQrCode();
    return true;
}

bool TfmDiningTable::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    lblTitle->setText(QStringLiteral("编辑餐台"));
    TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(entityID);
    if (!table || table->IsEmpty())
        return false;
    FDataChangeMonitor->SetEnableMonitor(false);
    loadChoosers(table->AsString(QStringLiteral("TableTypeID")),
                 table->AsString(QStringLiteral("WaiterID")));
    FCode = table->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(table->AsString(QStringLiteral("Name")));
    cxTextArea->setText(table->AsString(QStringLiteral("Area")));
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
        if (!FEntityID.isEmpty() && tableInUse(FEntityID, &storedType) && storedType != typeID)
            throw TqmException(TypeChangeInUseMessage());
        TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(FEntityID);
        EditCodeNameRow(*table, cxTextCode, cxTextName);
        table->SetValue(QStringLiteral("TableTypeID"), typeID);
        table->SetValue(QStringLiteral("WaiterID"), VarToString(qmLookupWaiter->EditValue()));
        table->SetValue(QStringLiteral("Area"), cxTextArea->text().trimmed());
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
    dataMsg.DataType = QStringLiteral("wmDiningTable");
}
