/*
 * Two modal dialogs act on one book that is still in its test state: one empties it of data, the
 * other marks it formal. Both are entered through a LoadEntity that hands over to a shared
 * template, which reads the book's Version row, refuses a formal book and sets the heading. A
 * dialog's main button runs its SaveEntity and closes with OK only when that answers true, so a
 * true LoadEntity means the work was done. A TqmException is shown to the user and turned into
 * false.
 */
#include "qmDbBookClean.h"

#include "qmDataBaseService.h"
#include "qmDbBookFunc.h"
#include "qmDbBookWidgets.h"
#include "qmException.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

using namespace qmDbBookWidgets;

namespace {

QLabel* noteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The heading of a test book; nothing when the book has no Version row or
// is formal (which the user is told).
std::optional<QString> testBookHeading(const QString& ADbName, TqmSession& ASession,
                                       QWidget* parent)
{
    TqmDataSetPtr version = TDataBaseService::GetVersion(ADbName, ASession);
    if (!version || version->IsEmpty())
        return std::nullopt;
    // A book of a version without the flag counts as started.
    if (version->FindField(QStringLiteral("IsStarted")) < 0 ||
        version->AsBoolean(QStringLiteral("IsStarted"))) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("已经正式启用帐套，不能清理数据！"),
                                             parent);
        return std::nullopt;
    }
    // Both values go in with one arg call, so a "%2" typed into a book name stays as it is. A book
    // "Shop" in database "abc" gives "Shop [abc]", quotes included.
    return QStringLiteral("\"%1 [%2]\"")
        .arg(version->AsString(QStringLiteral("BookName")), ADbName);
}

// Shows the dialog of a test book under its heading; a formal book, or one
// without a Version row, opens none. True when the dialog closed with OK.
template <class Dialog>
bool showForTestBook(const QString& ADbName, TqmSession& ASession, QWidget* parent,
                     const QString& headingPrefix)
{
    // The try also covers reading the Version row: an error there becomes a message and no dialog
    // opens.
    try {
        const std::optional<QString> heading = testBookHeading(ADbName, ASession, parent);
        if (!heading)
            return false;
        Dialog dialog(ADbName, ASession, parent);
        dialog.lblHead->setText(headingPrefix + *heading);
        return dialog.exec() == QDialog::Accepted;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
        return false;
    }
}

} // namespace

// ---- cleaning

TfmDbBookClean::TfmDbBookClean(const QString& ADbName, TqmSession& ASession, QWidget* parent)
    : QDialog(parent)
    , FTempSession(ASession)
    , FdbName(ADbName)
{
    setObjectName(QStringLiteral("TfmDbBookClean"));
    setWindowTitle(QStringLiteral("清理帐套数据"));
    setMinimumWidth(560);
    lblHead = HeadLabel(this);
    chkEntry =
        new QCheckBox(QStringLiteral("清除前台营业数据和出入库业务数据，包括前台收银、"), this);
    chkBase =
        new QCheckBox(QStringLiteral("同时清理基础数据，包括菜品、餐台、会员等（不推荐） "), this);
    btnClean = new QPushButton(QStringLiteral("清除数据"), this);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    // Both start disabled because no box is ticked yet; entryChanged enables them once chkEntry
    // is.
    chkBase->setEnabled(false);
    btnClean->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHead);
    layout->addWidget(noteLabel(
        QStringLiteral("这个帐套还处于测试状态，可以清理测试时录入的数据。清理后的数据不能恢复，"
                       "建议清理前先备份帐套。"),
        this));
    layout->addWidget(chkEntry);
    layout->addWidget(noteLabel(QStringLiteral("      顾客预定、采购、领用、盘点等"), this));
    layout->addWidget(chkBase);
    layout->addStretch();
    layout->addLayout(ButtonRow(btnClean, btnCancel));

    connect(chkEntry, &QCheckBox::toggled, this, &TfmDbBookClean::entryChanged);
    connect(chkBase, &QCheckBox::toggled, this,
            [this] { btnClean->setEnabled(chkEntry->isChecked() || chkBase->isChecked()); });
    // A failed cleaning leaves the dialog open with its boxes as they were, so the user can try
    // again or cancel.
    connect(btnClean, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Base data can be chosen only together with the business data. chkBase is unticked before it is
// disabled, since a tick left behind would be in force again as soon as chkEntry is ticked.
void TfmDbBookClean::entryChanged()
{
    const bool entry = chkEntry->isChecked();
    if (!entry)
        chkBase->setChecked(false);
    chkBase->setEnabled(entry);
    btnClean->setEnabled(entry);
}

bool TfmDbBookClean::SaveEntity()
{
    // Holds for a caller that does not come through the button, which is disabled in this state.
    if (!chkEntry->isChecked())
        return false;
    const TqmCleanDBType kind =
        chkBase->isChecked() ? TqmCleanDBType::cldbEntryBase : TqmCleanDBType::cldbEntry;
    try {
        const TqmDatabaseInfo server = FTempSession.DatabaseInfo();
        const QString dbName = FdbName;
        // The worker opens a server session of its own from the copied settings and leaves
        // FTempSession to the window thread. Capturing by reference works because Run returns only
        // after the worker has ended.
        TqmDbBookTask::Run(this, QStringLiteral("正在清理帐套数据..."),
                           [&](const TqmProgress& progress) {
                               TqmSession session(server, TqmConnectionKind::Server);
                               TDataBaseService::CleanDatabase(dbName, session, kind, progress);
                           });
        // Run raises an error of the worker again on this thread, so this line is reached only
        // when CleanDatabase returned normally.
        return true;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return false;
    }
}

bool TfmDbBookClean::LoadEntity(const QString& ADbName, TqmSession& ASession, QWidget* parent)
{
    return showForTestBook<TfmDbBookClean>(ADbName, ASession, parent, QString());
}

// ---- formal start

TfmDbBookStarted::TfmDbBookStarted(const QString& ADbName, TqmSession& ASession, QWidget* parent)
    : QDialog(parent)
    , FTempSession(ASession)
    , FdbName(ADbName)
{
    setObjectName(QStringLiteral("TfmDbBookStarted"));
    setWindowTitle(QStringLiteral("正式启用帐套"));
    setMinimumWidth(560);
    lblHead = HeadLabel(this);
    btnStart = new QPushButton(QStringLiteral("启用帐套"), this);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHead);
    layout->addWidget(noteLabel(
        QStringLiteral("正式启用后，帐套处于正式状态，营业数据不能再清理；基础设置、基础资料和"
                       "库存信息仍可以修改。"),
        this));
    layout->addStretch();
    layout->addLayout(ButtonRow(btnStart, btnCancel));
    connect(btnStart, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Works on a session to the book itself: the server's settings are copied and only DbName is
// replaced, so FTempSession stays on the server. An answer of false keeps the dialog open.
bool TfmDbBookStarted::SaveEntity()
{
    try {
        TqmDatabaseInfo info = FTempSession.DatabaseInfo();
        info.DbName = FdbName;
        TqmSession book(info);
        TqmDataSetPtr version = TDataBaseService::GetVersion(&book);
        if (!version || version->IsEmpty())
            return false;
        // Edit, SetValue and Post change the row held in the data set; SaveVersion then takes that
        // data set, and its answer decides whether the dialog closes.
        version->Edit();
        version->SetValue(QStringLiteral("IsStarted"), 1);
        version->Post();
        return TDataBaseService::SaveVersion(*version, book);
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return false;
    }
}

bool TfmDbBookStarted::LoadEntity(const QString& ADbName, TqmSession& ASession, QWidget* parent)
{
    return showForTestBook<TfmDbBookStarted>(ADbName, ASession, parent,
                                             QStringLiteral("欢迎正式启用帐套 "));
}
