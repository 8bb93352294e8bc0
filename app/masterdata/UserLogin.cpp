/*
 * Edits one operator: login name, name, password, discount and signing limits, picture, and either
 * administrator rights or single permissions. Opening an operator fills the boxes and
 * FPermissions, one list per catalogue. The grid shows one list at a time, and its ticks live only
 * in the cells until gridToCatalog copies them back, so that has to run before another tab is
 * shown and before rights are checked or saved. ValidateEntity compares the lists with
 * FLoadedPoints to find what is newly granted; WriteEntity turns them into grant rows and makes
 * them the new loaded state.
 */
#include "UserLogin.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmException.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmProductService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kIncome = QStringLiteral("_INCOME");

QString checkMark(bool ticked)
{
    return ticked ? QStringLiteral("☑") : QStringLiteral("☐");
}

} // namespace

// The order matters: entry i names the catalogue held in FPermissions[i] and, for the first three,
// tab i of tabCatalog. _INCOME has no tab, so it has to stay last; its points go from loading to
// saving without passing through the grid.
const std::array<QString, 4>& TfmUserLogin::catalogIDs()
{
    static const std::array<QString, 4> ids{QStringLiteral("_DINING"), QStringLiteral("_STOCK"),
                                            QStringLiteral("_SETTING"), kIncome};
    return ids;
}

TfmUserLogin::TfmUserLogin(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmUserLogin"));
    setWindowTitle(QStringLiteral("操作员"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
    // With empty lists from the start, code that dereferences an entry before loadCatalogs has run
    // finds no permissions rather than a null pointer.
    for (auto& list : FPermissions)
        list = std::make_unique<TPermissions>();

    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);

    auto* top = new QHBoxLayout;
    auto* form = new QFormLayout;
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumHeight(32);
        return e;
    };
    cxTextLoginName = edit("cxTextLoginName");
    cxTextName = edit("cxTextName");
    cxTextPassword = edit("cxTextPassword");
    cxTextPassword2 = edit("cxTextPassword2");
    for (QLineEdit* e : {cxTextPassword, cxTextPassword2})
        e->setEchoMode(QLineEdit::Password);
    cxTextMinDiscount = edit("cxTextMinDiscount");
    cxTextSignAmount = edit("cxTextSignAmount");
    cxCheckIsVoid = new QCheckBox(QStringLiteral("账号禁用"), this);
    cxCheckIsVoid->setObjectName(QStringLiteral("cxCheckIsVoid"));
    form->addRow(QStringLiteral("登录名:"), cxTextLoginName);
    form->addRow(QStringLiteral("姓名:"), cxTextName);
    form->addRow(QStringLiteral("密码:"), cxTextPassword);
    form->addRow(QStringLiteral("确认密码:"), cxTextPassword2);
    form->addRow(QString(),
                 new QLabel(QStringLiteral("(如操作员要用无线平板端，请用数字密码)"), this));
    auto* discount = new QHBoxLayout;
    discount->addWidget(cxTextMinDiscount);
    discount->addWidget(new QLabel(QStringLiteral("折(8.0为8折,不能大于10.0)"), this));
    form->addRow(QStringLiteral("最低打折权限:"), discount);
    form->addRow(QStringLiteral("签单金额:"), cxTextSignAmount);
    form->addRow(QString(), cxCheckIsVoid);
    top->addLayout(form, 1);

    auto* picture = new QVBoxLayout;
    imgUser = new QLabel(this);
    imgUser->setObjectName(QStringLiteral("imgUser"));
    imgUser->setFixedSize(80, 100);
    imgUser->setFrameShape(QFrame::Box);
    imgUser->setAlignment(Qt::AlignCenter);
    btnUploadImage = new QPushButton(QStringLiteral("上传图片(照片)"), this);
    btnUploadImage->setObjectName(QStringLiteral("btnUploadImage"));
    btnUploadImage->setMinimumHeight(44);
    picture->addWidget(imgUser, 0, Qt::AlignHCenter);
    picture->addWidget(btnUploadImage);
    picture->addStretch(1);
    top->addLayout(picture);
    column->addLayout(top);

    rbAdmin = new QRadioButton(QStringLiteral("我是管理员(有全部权限)"), this);
    rbAdmin->setObjectName(QStringLiteral("rbAdmin"));
    rbNormal = new QRadioButton(QStringLiteral("普通操作员(只有具体权限)"), this);
    rbNormal->setObjectName(QStringLiteral("rbNormal"));
    auto* kind = new QHBoxLayout;
    for (QRadioButton* r : {rbAdmin, rbNormal}) {
        r->setMinimumHeight(44);
        kind->addWidget(r);
    }
    kind->addStretch(1);
    column->addLayout(kind);

    grpPermission = new QGroupBox(this);
    grpPermission->setObjectName(QStringLiteral("grpPermission"));
    auto* grid = new QVBoxLayout(grpPermission);
    tabCatalog = new QTabBar(grpPermission);
    tabCatalog->setObjectName(QStringLiteral("tabCatalog"));
    // The captions follow the order of catalogIDs, since a tab's index is used directly as the
    // index into FPermissions.
    for (const char* caption : {"餐厅营业", "货品管理", "系统设置"})
        tabCatalog->addTab(QString::fromUtf8(caption));
    tabCatalog->setFixedHeight(44);
    tabCatalog->setExpanding(false);
    gridPermission = new QTableWidget(0, 4, grpPermission);
    gridPermission->setObjectName(QStringLiteral("gridPermission"));
    gridPermission->setHorizontalHeaderLabels({QStringLiteral("功能"), QStringLiteral("授权"),
                                               QStringLiteral("浏览"), QStringLiteral("编辑")});
    // Cells cannot be edited in place; the user changes a tick through cellClicked, which keeps
    // the three tick columns of a row consistent.
    gridPermission->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridPermission->setSelectionMode(QAbstractItemView::NoSelection);
    gridPermission->verticalHeader()->setVisible(false);
    gridPermission->verticalHeader()->setDefaultSectionSize(36);
    gridPermission->horizontalHeader()->setSectionResizeMode(colName, QHeaderView::Stretch);
    grid->addWidget(tabCatalog);
    grid->addWidget(gridPermission, 1);
    column->addWidget(grpPermission, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("关闭(&C)")));
    TqmLimitTextsToColumns(
        QStringLiteral("UserLogin"),
        {{cxTextLoginName, QStringLiteral("LoginName")}, {cxTextName, QStringLiteral("Name")}});

    // The radio is set before its signal is connected, so the matching layout has to be applied by
    // hand here.
    rbAdmin->setChecked(true);
    applyAdminRadio();

    // One connection is enough: the two radios share a parent and exclude each other, so choosing
    // either one toggles rbAdmin.
    connect(rbAdmin, &QRadioButton::toggled, this, [this] { applyAdminRadio(); });
    // FCurrentTab still names the tab being left when this signal comes, so the ticks are copied
    // into that list first; the other way round showCatalog would overwrite them. m_filling mutes
    // the handler while loadCatalogs moves the tab itself.
    connect(tabCatalog, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_filling)
            TqmGuarded(this, [&] {
                gridToCatalog();
                showCatalog(tab);
            });
    });
    connect(gridPermission, &QTableWidget::cellClicked, this,
            [this](int row, int col) { cellClicked(row, col); });
    connect(btnUploadImage, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QString(), QString(),
            QStringLiteral("全部 (*.png *.jpg *.jpeg *.bmp);;PNG  图片文件 (*.png);;"
                           "JPEG 图片文件 (*.jpg);;JPEG 图片文件(*.jpeg);; BMP图片文件(*.bmp)"));
        // A cancelled dialog returns an empty name, and the picture stays as it is.
        if (!file.isEmpty())
            UploadPicture(file);
    });
}

// Defined here rather than in the class so that the types its unique_ptr members delete are
// complete.
TfmUserLogin::~TfmUserLogin() = default;

// Registers the controls whose edits mark the form as changed. The permission grid and the picture
// are not among them, so cellClicked and UploadPicture report their changes through SetChanged.
void TfmUserLogin::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* control : std::initializer_list<QWidget*>{
             cxTextLoginName, cxTextName, cxTextPassword, cxTextPassword2, cxTextMinDiscount,
             cxTextSignAmount, cxCheckIsVoid, rbAdmin, rbNormal})
        FDataChangeMonitor->AddMonitorItem(control);
}

// Finds a list by its catalogue key. The comparison is exact, case included, and an unknown key
// raises TqmException instead of returning an empty list.
TPermissions& TfmUserLogin::catalog(const QString& catalogID)
{
    const auto& ids = catalogIDs();
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == catalogID)
            return *FPermissions[i];
    throw TqmException(QStringLiteral("没有发现权限类别[%1]").arg(catalogID));
}

// Replaces all four lists, with the default permissions when the key is empty and the operator's
// own otherwise, and records the starting points by upper-case permission key for rightNotHeld.
void TfmUserLogin::loadCatalogs(const QString& userLoginID)
{
    FLoadedPoints.clear();
    const auto& ids = catalogIDs();
    for (size_t i = 0; i < ids.size(); ++i) {
        FPermissions[i] = userLoginID.isEmpty()
                              ? TUserLoginService::GetPermissions(ids[i])
                              : TUserLoginService::GetPermissionsUserLogin(ids[i], userLoginID);
        for (int p = 0; p < FPermissions[i]->Count(); ++p) {
            const TPermission* item = FPermissions[i]->Items(p);
            // A new operator's defaults are not his grants yet.
            FLoadedPoints.insert(item->PermissionId.toUpper(), userLoginID.isEmpty()
                                                                   ? TPermissionPointSet()
                                                                   : item->PermissionPointSet);
        }
    }
    // No tab counts as current while the lists are new: gridToCatalog then returns at once and
    // cannot write the previous operator's ticks over them. showCatalog is called directly because
    // setCurrentIndex sends no signal when tab 0 is already current.
    FCurrentTab = -1;
    m_filling = true;
    tabCatalog->setCurrentIndex(0);
    m_filling = false;
    showCatalog(0);
}

// Fills the grid from the list of the tab and notes the tab in FCurrentTab, which tells
// gridToCatalog where the ticks belong.
void TfmUserLogin::showCatalog(int tab)
{
    const TPermissions& list = *FPermissions.at(static_cast<size_t>(tab));
    FCurrentTab = tab;
    gridPermission->setRowCount(list.Count());
    for (int r = 0; r < list.Count(); ++r) {
        const TPermission* p = list.Items(r);
        auto* name = new QTableWidgetItem(p->PermissionName);
        // The key and the display order have no column of their own. They travel in the name
        // cell's data roles, from which gridToCatalog rebuilds the permission, so both methods
        // must use the same roles.
        name->setData(Qt::UserRole, p->PermissionId);
        name->setData(Qt::UserRole + 1, p->DisplayOrder);
        gridPermission->setItem(r, colName, name);
        setCell(r, colAll, p->PermissionPointSet.Contains(TPermissionPoint::tepAll));
        setCell(r, colRead, p->PermissionPointSet.Contains(TPermissionPoint::tepRead));
        setCell(r, colEdit, p->PermissionPointSet.Contains(TPermissionPoint::tepEdit));
    }
}

// Rebuilds the current tab's list from the cells and does nothing before a tab has been shown. The
// TPermission objects are replaced, so a pointer taken from Items must not be kept across this
// call. Running it twice without a click in between gives the same list.
void TfmUserLogin::gridToCatalog()
{
    if (FCurrentTab < 0)
        return;
    TPermissions& list = *FPermissions.at(static_cast<size_t>(FCurrentTab));
    const QString catalogID = catalogIDs().at(static_cast<size_t>(FCurrentTab));
    list.Clear();
    for (int r = 0; r < gridPermission->rowCount(); ++r) {
        auto p = std::make_shared<TPermission>();
        p->PermissionId = gridPermission->item(r, colName)->data(Qt::UserRole).toString();
        p->PermissionName = gridPermission->item(r, colName)->text();
        p->DisplayOrder = gridPermission->item(r, colName)->data(Qt::UserRole + 1).toInt();
        p->CatalogID = catalogID;
        if (cell(r, colAll))
            p->PermissionPointSet.Include(TPermissionPoint::tepAll);
        if (cell(r, colRead))
            p->PermissionPointSet.Include(TPermissionPoint::tepRead);
        if (cell(r, colEdit))
            p->PermissionPointSet.Include(TPermissionPoint::tepEdit);
        list.Add(std::move(p));
    }
}

// Creates the cell on first use and reuses it afterwards. The state is kept in UserRole; the box
// character is only its picture, so cell never has to interpret text.
void TfmUserLogin::setCell(int row, int column, bool ticked)
{
    QTableWidgetItem* item = gridPermission->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        gridPermission->setItem(row, column, item);
    }
    item->setData(Qt::UserRole, ticked);
    item->setText(checkMark(ticked));
}

// A cell that does not exist yet reads as not ticked.
bool TfmUserLogin::cell(int row, int column) const
{
    const QTableWidgetItem* item = gridPermission->item(row, column);
    return item && item->data(Qt::UserRole).toBool();
}

// Clicking the second column sets the whole row; clicking one of the other two flips that point
// and derives the second column from both. With only read ticked, a click on edit ticks all three;
// a further click on read then clears read and the second column and leaves edit ticked.
void TfmUserLogin::cellClicked(int row, int column)
{
    if (column == colName || row < 0)
        return;
    const bool ticked = !cell(row, column);
    if (column == colAll) {
        for (int c : {colAll, colRead, colEdit})
            setCell(row, c, ticked);
    } else {
        setCell(row, column, ticked);
        setCell(row, colAll, cell(row, colRead) && cell(row, colEdit));
    }
    // Clicks made while the monitor is off do not mark the form as changed.
    if (FDataChangeMonitor->EnableMonitor())
        FDataChangeMonitor->SetChanged(true);
}

// Shows the permission grid for a normal operator only. The height is set anew each time, at least
// 438 without the grid and 618 with it, so the window shrinks again on the way back to
// administrator; the width never falls below 640.
void TfmUserLogin::applyAdminRadio()
{
    const bool admin = rbAdmin->isChecked();
    grpPermission->setVisible(!admin);
    // The rights grid needs room for its rows; the window is never smaller
    // than its controls. Grown, it goes back to the middle of its screen so
    // that its buttons stay in reach.
    resize(qMax(width(), 640), qMax(admin ? 438 : 618, minimumSizeHint().height()));
    if (!admin && isVisible())
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // Only the height is centred. With 1040 pixels available and a frame of 640, the
            // window starts 200 below the top of the area; a frame taller than the area gives a
            // negative difference, and qMax puts it at the top.
            move(x(), area.top() + qMax(0, (area.height() - frameGeometry().height()) / 2));
        }
}

// Clearing first means that an operator without a picture, or one whose image cannot be had, shows
// an empty box and not the previous face. The picture keeps its proportions: one of 160 by 100 is
// drawn at 80 by 50 in the 80 by 100 box.
void TfmUserLogin::showPicture()
{
    imgUser->clear();
    if (FUserImageID.isEmpty())
        return;
    std::unique_ptr<TImageData> image = TProductService::GetImageData(FUserImageID);
    if (image && !image->GraphicImage().IsNull())
        imgUser->setPixmap(QPixmap::fromImage(image->GraphicImage().Image.scaled(
            imgUser->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Drops the state left by the operator edited before, namely the administrator flag and the
// picture key, and loads the default permissions. showPicture then empties the box, as the key is
// blank.
bool TfmUserLogin::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增操作员"));
    FWasAdmin = false;
    FUserImageID.clear();
    loadCatalogs(QString());
    const bool result = TqmEntityForm::DoNewEntity(params);
    showPicture();
    return result;
}

// Sets the boxes to a new operator's values. A discount limit of 10.0 is the top of the range
// ValidateEntity accepts. The picture and the permission lists are not touched here; DoNewEntity
// resets those.
bool TfmUserLogin::ClearEntity()
{
    FCode.clear();
    for (QLineEdit* e : {cxTextLoginName, cxTextName, cxTextPassword, cxTextPassword2})
        e->clear();
    cxTextMinDiscount->setText(QStringLiteral("10.0"));
    cxTextSignAmount->setText(QStringLiteral("0"));
    cxCheckIsVoid->setChecked(false);
    return true;
}

bool TfmUserLogin::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr ds = TUserLoginService::GetUserLoginByID(entityID);
    // Leaving before anything is assigned keeps the window's present contents when the operator is
    // not found.
    if (!ds || ds->IsEmpty())
        return false;
    FEntityID = entityID;
    lblTitle->setText(QStringLiteral("编辑操作员"));
    // The monitor is switched off before the boxes are filled, so that loading does not count as
    // an edit.
    FDataChangeMonitor->SetEnableMonitor(false);
    // FCode keeps the stored login name, which ValidateEntity passes along with the typed one to
    // the uniqueness check.
    FCode = ds->AsString(QStringLiteral("LoginName"));
    cxTextLoginName->setText(FCode);
    cxTextName->setText(ds->AsString(QStringLiteral("Name")));
    // The book keeps only hashes: the boxes stay empty, and empty keeps the
    // password as it is.
    cxTextPassword->clear();
    cxTextPassword2->clear();
    cxTextMinDiscount->setText(QString::number(ds->AsFloat(QStringLiteral("MinDiscount")), 'f', 1));
    cxTextSignAmount->setText(ds->AsCurrency(QStringLiteral("SignAmount")).ToString());
    cxCheckIsVoid->setChecked(ds->AsBoolean(QStringLiteral("IsVoid")));
    // FWasAdmin remembers the stored state, independent of the radio: ValidateEntity needs it to
    // tell an operator who already was administrator from one being made so now.
    FWasAdmin = ds->AsBoolean(QStringLiteral("IsAdmin"));
    (FWasAdmin ? rbAdmin : rbNormal)->setChecked(true);
    FUserImageID = ds->AsString(QStringLiteral("UserImageID"));
    showPicture();
    loadCatalogs(entityID);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Returns the name of the first permission that is being newly granted and that the current
// operator does not hold, or an empty string when there is none. An administrator may grant
// everything. Only read and edit points are compared.
QString TfmUserLogin::rightNotHeld() const
{
    const TUserLoginsPermissions& mine = TUserLoginsPermissions::GetCurrent();
    if (mine.IsAdmin())
        return QString();
    for (const auto& list : FPermissions)
        for (int i = 0; i < list->Count(); ++i) {
            const TPermission* p = list->Items(i);
            // A key without an entry yields an empty set, so its points count as added. A
            // permission loaded with read and now having read and edit is an addition; one merely
            // reduced, or left as it was loaded, is not and passes even if the current operator
            // lacks it.
            const TPermissionPointSet loaded = FLoadedPoints.value(p->PermissionId.toUpper());
            const bool added = (p->PermissionPointSet.Contains(TPermissionPoint::tepRead) &&
                                !loaded.Contains(TPermissionPoint::tepRead)) ||
                               (p->PermissionPointSet.Contains(TPermissionPoint::tepEdit) &&
                                !loaded.Contains(TPermissionPoint::tepEdit));
            if (added && !mine.HasPermission(p->PermissionId))
                return p->PermissionName;
        }
    return QString();
}

// Checks the boxes first and marks every wrong one before returning, so the user sees all hints at
// once. The rights checks follow only when the boxes are in order, and each of them stops with its
// own message.
bool TfmUserLogin::ValidateEntity()
{
    bool ok = true;
    if (cxTextName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入操作员姓名!"));
        ok = false;
    }
    const QString loginName = cxTextLoginName->text().trimmed();
    if (loginName.isEmpty()) {
        qmValidate->AddHint(cxTextLoginName, QStringLiteral("请录入操作员登录名!"));
        ok = false;
    }
    // Two empty boxes match, which lets an edit that leaves the password alone pass.
    if (cxTextPassword->text() != cxTextPassword2->text()) {
        qmValidate->AddHint(cxTextPassword2, QStringLiteral("两次输入的密码不一致!"));
        ok = false;
    }
    if (!loginName.isEmpty()) {
        const QString clash = TCommonService::CheckLoingNameUnique(loginName, FCode);
        if (!clash.isEmpty()) {
            qmValidate->AddHint(cxTextLoginName, QStringLiteral("登录名，已有 ") + clash);
            ok = false;
        }
    }
    // An empty limit is accepted, and WriteEntity stores 10.0 for it. Both ends of the range are
    // allowed: 0 and 10 pass, 10.5 does not, nor does text that is not a number.
    const QString discount = cxTextMinDiscount->text().trimmed();
    if (!discount.isEmpty()) {
        const std::optional<double> value = TqmFigureText::Quantity(discount);
        if (!value || *value < 0 || *value > 10) {
            qmValidate->AddHint(cxTextMinDiscount, QStringLiteral("折扣率必须是0~10之间的值!"));
            ok = false;
        }
    }
    const QString amount = cxTextSignAmount->text().trimmed();
    if (!amount.isEmpty() && !TqmCurrency::Parse(amount)) {
        qmValidate->AddHint(cxTextSignAmount, QStringLiteral("请录入正确的签单金额!"));
        ok = false;
    }
    if (!ok)
        return false;

    // Rights: what this station's operator may hand out.
    if (!TUserLoginsPermissions::GetCurrent().IsAdmin() && rbAdmin->isChecked() && !FWasAdmin) {
        TqmWindows::GetWindows().ShowMessage(AdminOnlyMessage(), this);
        rbNormal->setChecked(true);
        return false;
    }
    // The tab on show has its latest ticks only in the grid; without this copy rightNotHeld would
    // judge the old list.
    gridToCatalog();
    if (rbNormal->isChecked()) {
        const QString lacking = rightNotHeld();
        if (!lacking.isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(RightNotHeldMessage().arg(lacking), this);
            return false;
        }
    }

    // An operator saved as normal or as disabled may not leave the system without an
    // administrator. When ExistAdmin refuses, the form is put back to an enabled administrator,
    // and the user has to save again.
    if ((rbNormal->isChecked() || cxCheckIsVoid->isChecked()) &&
        !TUserLoginService::ExistAdmin(FEntityID)) {
        TqmWindows::GetWindows().ShowMessage(TUserLoginService::LastAdminMessage(), this);
        rbAdmin->setChecked(true);
        cxCheckIsVoid->setChecked(false);
        return false;
    }
    return true;
}

// Writes the operator's row and then brings the grant rows into line with the lists. It relies on
// ValidateEntity having accepted the figures; value_or covers the boxes left empty.
bool TfmUserLogin::WriteEntity()
{
    gridToCatalog();
    TqmDataSetPtr user = TUserLoginService::GetUserLoginByID(FEntityID);
    // No row under the key means a new operator, so a row is appended instead of edited.
    const bool isNew = user->IsEmpty();
    if (isNew)
        user->Append();
    else
        user->Edit();
    user->SetValue(QStringLiteral("LoginName"), cxTextLoginName->text().trimmed());
    user->SetValue(QStringLiteral("Name"), cxTextName->text().trimmed());
    // Empty keeps the stored password (the column reads empty).
    user->SetValue(QStringLiteral("Password"), cxTextPassword->text());
    user->SetValue(QStringLiteral("UserImageID"), FUserImageID);
    const QString discount = cxTextMinDiscount->text().trimmed();
    user->SetValue(QStringLiteral("MinDiscount"),
                   discount.isEmpty() ? 10.0 : TqmFigureText::Quantity(discount).value_or(10.0));
    const QString amount = cxTextSignAmount->text().trimmed();
    user->SetValue(QStringLiteral("SignAmount"),
                   QVariant::fromValue(TqmCurrency::Parse(amount).value_or(TqmCurrency())));
    user->SetValue(QStringLiteral("IsVoid"), cxCheckIsVoid->isChecked());
    user->SetValue(QStringLiteral("IsAdmin"), rbAdmin->isChecked());
    user->SetValue(QStringLiteral("IsSysInner"), false);
    user->Post();

    // The grant rows end up exactly the permissions with a point.
    TqmDataSetPtr grants = TUserLoginService::GetUserLoginPermissionByID(FEntityID);
    // Upper-case keys already dealt with. A permission that occurs in two catalogues is written
    // once, with the points of the first list that grants it, and the set later decides which
    // stored rows stay.
    QSet<QString> written;
    for (const auto& list : FPermissions)
        for (int i = 0; i < list->Count(); ++i) {
            const TPermission* p = list->Items(i);
            const bool read = p->PermissionPointSet.Contains(TPermissionPoint::tepRead);
            const bool edit = p->PermissionPointSet.Contains(TPermissionPoint::tepEdit);
            if (!read && !edit)
                continue;
            const QString key = p->PermissionId.toUpper();
            if (written.contains(key))
                continue;
            written.insert(key);
            bool found = false;
            // Record numbers start at 1. The loop ends as soon as the key matches, which leaves
            // the cursor on the row that Edit then changes.
            for (int r = 1; r <= grants->RecordCount() && !found; ++r) {
                grants->SetRecNo(r);
                found = grants->AsString(QStringLiteral("PermissionID")).toUpper() == key;
            }
            if (found) {
                grants->Edit();
            } else {
                grants->Append();
                grants->SetValue(QStringLiteral("UserLoginID"), FEntityID);
                grants->SetValue(QStringLiteral("PermissionID"), p->PermissionId);
            }
            grants->SetValue(QStringLiteral("ReadPermission"), read);
            grants->SetValue(QStringLiteral("EditPermission"), edit);
            grants->Post();
        }
    // Removes the rows whose permission no longer has a point. If A, B and C are stored and the
    // lists now grant A and D, A was edited and D appended above, and B and C go here. Counting
    // down matters, since a deletion shifts only the numbers of rows already visited.
    for (int r = grants->RecordCount(); r >= 1; --r) {
        grants->SetRecNo(r);
        if (!written.contains(grants->AsString(QStringLiteral("PermissionID")).toUpper()))
            grants->Delete();
    }

    const bool saved = TUserLoginService::SaveUserLogin(user.get(), grants.get());
    // Key and login name are taken from the saved row, so that another save from the open window
    // works on this operator and checks the name against the current one.
    user->First();
    FEntityID = user->AsString(QStringLiteral("UserLoginID"));
    FCode = user->AsString(QStringLiteral("LoginName"));
    FWasAdmin = rbAdmin->isChecked();
    // The saved points are the loaded ones from now on.
    for (const auto& list : FPermissions)
        for (int i = 0; i < list->Count(); ++i)
            FLoadedPoints.insert(list->Items(i)->PermissionId.toUpper(),
                                 list->Items(i)->PermissionPointSet);
    // The password boxes never keep a typed password once it is stored.
    FDataChangeMonitor->SetEnableMonitor(false);
    // With the monitor off, emptying the boxes does not mark the freshly saved form as changed.
    cxTextPassword->clear();
    cxTextPassword2->clear();
    FDataChangeMonitor->SetEnableMonitor(true);

    TCommonService::UpdataDataSyn(QStringLiteral("UserLogin"));
    TProductService::ClearInvalidateImage();
    TUserLoginService::LoadUserLoginsCache();
    // The logged-in operator's menus follow at once (the main window follows
    // "wmUserLogin").
    if (FEntityID == TUserLoginService::GetCurrentUserLoginID())
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    return saved;
}

void TfmUserLogin::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmUserLogin");
}

// Uploads the picture at once, but the operator's row receives its key only when WriteEntity runs.
// The result turns true as the last step, so a file over the limit or a refused upload returns
// false and leaves FUserImageID as it was.
bool TfmUserLogin::UploadPicture(const QString& fileName)
{
    bool uploaded = false;
    TqmGuarded(this, [&] {
        const QFileInfo info(fileName);
        if (info.size() > kMaxPictureBytes) {
            TqmWindows::GetWindows().ShowMessage(PictureTooLargeMessage(), this);
            return;
        }
        TqmPicture picture;
        QString suffix;
        // Smaller files are sent as they are and keep their own suffix. From kCompressFromBytes
        // on, that size included, the picture is compressed with 80 and 100, the measures of the
        // box, and the suffix comes from the resulting format, which may differ from the file's.
        if (info.size() < kCompressFromBytes) {
            ShowTipMessage(QStringLiteral("开始上传图片..."));
            picture = ProductService::LoadPictureFile(fileName);
            suffix = QLatin1Char('.') + info.suffix();
        } else {
            ShowTipMessage(QStringLiteral("上传图片尺寸大于50K，将进行自动压缩后上传..."));
            picture = ProductService::CompressImage(fileName, 80, 100);
            suffix = QLatin1Char('.') + ProductService::GetGraphicFileFormat(picture);
        }
        TImageData image;
        // The present key goes in with the image and is read back after the upload, so a key
        // assigned on the way reaches the form.
        image.ImageID = FUserImageID;
        image.SetFileSuffix(suffix);
        image.FileType = QStringLiteral("IMG");
        image.FileSize = picture.Data.size();
        image.ImageType = QStringLiteral("USERLOGIN");
        image.UpdateTime = QDateTime::currentDateTime();
        image.SetGraphicImage(picture);
        if (!TProductService::UploadImageData(image))
            return;
        FUserImageID = image.ImageID;
        if (FDataChangeMonitor->EnableMonitor())
            FDataChangeMonitor->SetChanged(true);
        showPicture();
        uploaded = true;
    });
    return uploaded;
}
