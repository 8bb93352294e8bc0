/*
 * Shows one dialog for two jobs: creating a book database and editing the names kept in an
 * existing one. NewEntity and LoadEntity build the dialog, fill it through NewBook or LoadBook,
 * and only then run it. FEditStyle, set by those two, decides whether the database name follows
 * the typed book name and whether a save first creates a database. A successful save ends in
 * LoadBook, so a new book's dialog turns into an editing one, which is how NewEntity recognises
 * success.
 */
#include "qmDbBook.h"

#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmDbBookFunc.h"
#include "qmDbBookWidgets.h"
#include "qmException.h"
#include "qmSession.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace qmDbBookWidgets;

namespace {

// The Version table's StoreName column holds this many characters.
constexpr int kStoreNameChars = 100;

} // namespace

// Builds the fields and connections but fills in no book: NewBook or LoadBook must run before the
// dialog is shown, since they set the edit style and the texts.
TfmDbBook::TfmDbBook(TqmSession& ASession, QWidget* parent)
    : QDialog(parent)
    , FTempSession(ASession)
{
    setObjectName(QStringLiteral("TfmDbBook"));
    setWindowTitle(QStringLiteral("新建帐套"));
    setMinimumWidth(560);
    qmValidate = new TqmValidateHint(this);
    qmValidate->SetForm(this);

    lblHead = HeadLabel(this);
    cxBookName = new QLineEdit(this);
    cxStoreName = new QLineEdit(this);
    // A book's name is a name the windows show (held as the other names);
    // the restaurant's takes what the version row's column holds.
    TqmLimitText(cxBookName, TqmNameChars);
    TqmLimitText(cxStoreName, kStoreNameChars);
    cxVersion = ReadOnlyBox(this);
    cxCreated = ReadOnlyBox(this);
    cxDbName = ReadOnlyBox(this);
    cxImgDatabase = ReadOnlyBox(this);
    cxFiles = ReadOnlyBox(this);
    cxStarted = ReadOnlyBox(this);
    chkStarted = new QCheckBox(
        QStringLiteral("直接新建为正式帐套（所有营业数据全部正式生效，不能清理）"), this);
    lblStartedNote =
        new QLabel(QStringLiteral("测试帐套可以随时清理营业数据；正式启用后，营业数据不能再清理，"
                                  "基础资料仍可修改。"),
                   this);
    lblStartedNote->setWordWrap(true);
    btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);

    auto* form = m_form = new QFormLayout;
    form->addRow(QStringLiteral("帐套名称:"), cxBookName);
    form->addRow(QStringLiteral("餐馆(企业)名称: "), cxStoreName);
    form->addRow(QStringLiteral("帐套版本号:"), cxVersion);
    form->addRow(QStringLiteral("创建时间:"), cxCreated);
    form->addRow(QStringLiteral("数据库名称（PostgreSQL 数据库或 SQLite 帐套文件）："), cxDbName);
    form->addRow(QStringLiteral("图片数据库名称："), cxImgDatabase);
    form->addRow(QStringLiteral("数据库文件存放位置:"), cxFiles);
    form->addRow(QStringLiteral("是否正式启用:"), cxStarted);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHead);
    layout->addLayout(form);
    layout->addWidget(chkStarted);
    layout->addWidget(lblStartedNote);
    layout->addStretch();
    layout->addLayout(ButtonRow(btnSave, btnCancel));

    // textChanged also fires when code sets the text, so the name NewBook proposes yields a
    // database name without the user typing.
    connect(cxBookName, &QLineEdit::textChanged, this, &TfmDbBook::bookNameChanged);
    // Only an empty restaurant name is filled from the book name; one already entered or loaded
    // stays.
    connect(cxBookName, &QLineEdit::editingFinished, this, [this] {
        if (cxStoreName->text().isEmpty())
            cxStoreName->setText(cxBookName->text());
    });
    // The dialog closes only after a successful save; otherwise it stays open with the input
    // intact.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmDbBook::~TfmDbBook() = default;

// Hides or shows a form row as a whole; hiding the field alone would leave its label standing. The
// field must be a row of m_form for its label to be found.
void TfmDbBook::setRowVisible(QWidget* field, bool visible)
{
    field->setVisible(visible);
    if (QWidget* label = m_form->labelForField(field))
        label->setVisible(visible);
}

void TfmDbBook::NewBook()
{
    FEditStyle = TqmEditStyle::essNew;
    FBookName.clear();
    FEntityID.clear();
    setWindowTitle(QStringLiteral("新建帐套"));
    lblHead->setText(QStringLiteral("新增帐套"));
    // These rows describe a database that already exists, so they have nothing to show yet.
    for (QWidget* field : {static_cast<QWidget*>(cxVersion), static_cast<QWidget*>(cxFiles),
                           static_cast<QWidget*>(cxStarted), static_cast<QWidget*>(cxImgDatabase)})
        setRowVisible(field, false);
    chkStarted->setVisible(true);
    lblStartedNote->setVisible(true);
    // The edit style must be essNew by now: this text change runs bookNameChanged, which fills
    // cxDbName only in that style.
    cxBookName->setText(TDataBaseService::GetNewBookName(QStringLiteral("我的帐套"), FTempSession));
    cxCreated->setText(TqmClock::Now().toString(QLatin1String(DateTimeFormat)));
}

// Fills the dialog from the version row of the book named by EntityID, which is its database name.
// SaveEntity calls it again after a save, so FBookName then holds the name just stored.
void TfmDbBook::LoadBook(const QString& EntityID)
{
    FEditStyle = TqmEditStyle::essLoad;
    FEntityID = EntityID;
    setWindowTitle(QStringLiteral("编辑帐套"));
    lblHead->setText(QStringLiteral("编辑数据库帐套"));
    chkStarted->setVisible(false);
    lblStartedNote->setVisible(false);
    TqmDataSetPtr version = TDataBaseService::GetVersion(EntityID, FTempSession);
    if (version && !version->IsEmpty()) {
        cxVersion->setText(version->AsString(QStringLiteral("Version")));
        FBookName = version->AsString(QStringLiteral("BookName"));
        cxStoreName->setText(version->AsString(QStringLiteral("StoreName")));
        cxCreated->setText(
            version->AsDateTime(QStringLiteral("Created")).toString(QLatin1String(DateTimeFormat)));
        // A version row may lack this column or ImgDatabase; the box then simply keeps its present
        // text.
        if (version->FindField(QStringLiteral("IsStarted")) >= 0)
            cxStarted->setText(version->AsBoolean(QStringLiteral("IsStarted"))
                                   ? QStringLiteral("是[正式帐套]")
                                   : QStringLiteral("否[测试帐套]"));
        if (version->FindField(QStringLiteral("ImgDatabase")) >= 0)
            cxImgDatabase->setText(version->AsString(QStringLiteral("ImgDatabase")));
    }
    // Set after FEditStyle: the database name no longer follows the name.
    cxBookName->setText(FBookName);
    cxDbName->setText(EntityID);
    cxFiles->setText(TDataBaseService::GeDatabaseFiles(EntityID, FTempSession));
}

void TfmDbBook::bookNameChanged()
{
    if (FEditStyle != TqmEditStyle::essNew)
        return;
    try {
        cxDbName->setText(TqmDbBookNames::NewDbName(cxBookName->text(), FTempSession));
    } catch (const TqmException& e) {
        // A name left from the previous text would no longer match the book name, so the box is
        // emptied before the message.
        cxDbName->clear();
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
}

bool TfmDbBook::validate()
{
    qmValidate->ClearAll();
    const QString name = cxBookName->text();
    // Only a changed name is looked up, or an edited book would clash with itself. For a new book
    // FBookName is empty, so every name typed is checked.
    if (name.isEmpty())
        qmValidate->AddHint(cxBookName, QStringLiteral("请录入帐套名称!"));
    else if (name != FBookName && TDataBaseService::IsBookExist(name, FTempSession))
        qmValidate->AddHint(cxBookName, QStringLiteral("帐套名称重复，请用其他名称!"));
    if (qmValidate->ControlHintCount() == 0)
        return true;
    qmValidate->ShowHint();
    return false;
}

// Returns true only when the version row was stored. A TqmException from any step, the
// validation's lookup included, is shown here and gives false.
bool TfmDbBook::SaveEntity()
{
    try {
        if (!validate())
            return false;
        const bool isNew = FEditStyle == TqmEditStyle::essNew;
        if (isNew) {
            const QString dbName = cxDbName->text();
            // The database must exist before the session below can open it and read its version
            // row.
            TDataBaseService::NewDatabase(dbName, QString(), FTempSession);
            FEntityID = dbName;
        }
        // The version row is stored in the book's own database, so a second session is opened with
        // the same connection details and only the database name changed.
        TqmDatabaseInfo info = FTempSession.DatabaseInfo();
        info.DbName = FEntityID;
        TqmSession book(info);
        TqmDataSetPtr version = TDataBaseService::GetVersion(&book);
        if (version->IsEmpty())
            throw TqmException(QStringLiteral("帐套\"%1\"的版本信息不存在").arg(FEntityID));
        version->Edit();
        version->SetValue(QStringLiteral("BookName"), cxBookName->text());
        version->SetValue(QStringLiteral("StoreName"), cxStoreName->text());
        // The creation time is the book's: an edit keeps it.
        if (isNew) {
            version->SetValue(QStringLiteral("Created"), TqmClock::Now());
            // The started flag is written only at creation: LoadBook hides the check box, and an
            // edit leaves the column alone.
            version->SetValue(QStringLiteral("IsStarted"), chkStarted->isChecked() ? 1 : 0);
        }
        // An identity is given only where none is stored, so later edits keep the one the book
        // has.
        if (version->AsString(QStringLiteral("DbID")).isEmpty())
            version->SetValue(QStringLiteral("DbID"), TqmSchema::NewBookIdentity());
        version->Post();
        const bool saved = TDataBaseService::SaveVersion(*version, book);
        if (saved)
            LoadBook(FEntityID);
        return saved;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return false;
    }
}

// Returns the new book's database name, or an empty string when the user cancels or the dialog
// cannot be prepared.
QString TfmDbBook::NewEntity(TqmSession& ASession, QWidget* parent)
{
    TfmDbBook dialog(ASession, parent);
    try {
        dialog.NewBook();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
        return QString();
    }
    dialog.exec();
    return dialog.EditStyle() == TqmEditStyle::essLoad ? dialog.EntityID() : QString();
}

// Reports nothing back: a caller showing the book's names has to read them again afterwards.
void TfmDbBook::LoadEntity(const QString& EntityID, TqmSession& ASession, QWidget* parent)
{
    TfmDbBook dialog(ASession, parent);
    try {
        dialog.LoadBook(EntityID);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
        return;
    }
    dialog.exec();
}
