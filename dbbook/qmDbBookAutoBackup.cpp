/*
 * Edits the plan of automatic backups held in the application environment, together with the
 * autostart entry of the book manager program. LoadSettings must run after construction: it lists
 * the server's books, reads the stored plan into the controls and remembers whether the autostart
 * entry exists. While the dialog is open, the switch and the two scheme buttons show or hide the
 * parts that apply. Save checks the input, writes the plan back into the same environment object,
 * stores it, and then adds or removes the autostart entry if the wish differs from the remembered
 * state. LoadBackup runs this sequence for callers.
 */
#include "qmDbBookAutoBackup.h"

#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmDB.h"
#include "qmDataBaseService.h"
#include "qmDbBookFunc.h"
#include "qmDbBookWidgets.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmSession.h"
#include "qmSysFunc.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

void showMessage(const QString& text, QWidget* parent)
{
    TqmWindows::GetWindows().ShowMessage(text, parent);
}

// Only the time of day of a plan's time counts; it is kept on 1900-01-01.
QDateTime planTime(const QTime& time)
{
    // Milliseconds are dropped as well: 09:30:15.250 is kept as 09:30:15.
    return QDateTime(QDate(1900, 1, 1), QTime(time.hour(), time.minute(), time.second()));
}

} // namespace

// Builds the controls with their presets only; the books and the stored plan come in with
// LoadSettings. Both the environment and the session are kept as references, so they must outlive
// the dialog.
TfmDbBookAutoBackup::TfmDbBookAutoBackup(TqmAppEnv& env, TqmSession& ASession, QWidget* parent)
    : QDialog(parent)
    , m_env(env)
    , FTempSession(ASession)
{
    setObjectName(QStringLiteral("TfmDbBookAutoBackup"));
    setWindowTitle(QStringLiteral("自动备份帐套设置"));

    chkAuto = new QCheckBox(QStringLiteral("启用帐套自动备份"), this);
    chkStartedRun = new QCheckBox(QStringLiteral("开机时启动帐套管理器"), this);

    // The chooser lists book name and database name; its value is the
    // database name.
    cxBooks = new QComboBox(this);
    // The open list shows both columns, while the closed box shows column 0, the book name.
    // Lookups by data also go to column 0, so the database name has to hang on that column's item.
    auto* books = new QStandardItemModel(0, 2, cxBooks);
    books->setHorizontalHeaderLabels({QStringLiteral("帐套名"), QStringLiteral("对应的数据库名")});
    auto* view = new QTableView(cxBooks);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setVisible(false);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->setDefaultSectionSize(36);
    view->setMinimumWidth(420);
    cxBooks->setModel(books);
    cxBooks->setView(view);
    cxBooks->setMinimumHeight(44);

    rbDaily = new QRadioButton(QStringLiteral("方案1:每天定时备份"), this);
    rbLoop = new QRadioButton(QStringLiteral("方案2:间隔时间备份"), this);
    pnlDaily = new QWidget(this);
    auto* daily = new QGridLayout(pnlDaily);
    const QString captions[3] = {QStringLiteral("第一次备份时间:"),
                                 QStringLiteral("第二次备份时间:"),
                                 QStringLiteral("第三次备份时间:")};
    const int presets[3] = {9, 15, 21};
    for (int i = 0; i < 3; ++i) {
        chkTime[i] = new QCheckBox(captions[i], pnlDaily);
        edtTime[i] = new QTimeEdit(QTime(presets[i], 0), pnlDaily);
        edtTime[i]->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        edtTime[i]->setMinimumHeight(44);
        // Matches the box, which starts unticked; from then on the connection below keeps the two
        // in step.
        edtTime[i]->setEnabled(false);
        daily->addWidget(chkTime[i], i, 0);
        daily->addWidget(edtTime[i], i, 1);
        connect(chkTime[i], &QCheckBox::toggled, edtTime[i], &QWidget::setEnabled);
    }
    pnlLoop = new QWidget(this);
    auto* loop = new QHBoxLayout(pnlLoop);
    spnLoopHour = new QSpinBox(pnlLoop);
    // The spin box pulls a value outside 1 to 24 to the nearer end, so a stored 0 shows as 1 and
    // is written back as 1 by the next save.
    spnLoopHour->setRange(1, 24);
    spnLoopHour->setMinimumHeight(44);
    loop->addWidget(new QLabel(QStringLiteral("每过"), pnlLoop));
    loop->addWidget(spnLoopHour);
    loop->addWidget(new QLabel(QStringLiteral("小时备份一次"), pnlLoop));
    loop->addStretch();

    // Adding the widgets to this panel's layout makes the panel their parent. One setVisible on it
    // then hides the whole plan, and the two radio buttons, being siblings, exclude each other.
    pnlPlan = new QWidget(this);
    auto* plan = new QVBoxLayout(pnlPlan);
    plan->setContentsMargins(0, 0, 0, 0);
    plan->addWidget(rbDaily);
    plan->addWidget(pnlDaily);
    plan->addWidget(rbLoop);
    plan->addWidget(pnlLoop);

    cxPath = new QLineEdit(this);
    cxPath->setMinimumHeight(44);
    btnPath = new QToolButton(this);
    btnPath->setText(QStringLiteral("..."));
    lblNote =
        new QLabel(QStringLiteral("注意:自动备份目录里只保留今天和昨天的备份,其他的备份将被删除;"
                                  "只有帐套管理器运行时才会自动备份,备份文件写在本机。"),
                   this);
    lblNote->setWordWrap(true);

    btnOK = new QPushButton(QStringLiteral("确定(&S)"), this);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    // A box answers a finger on its mark and text only: it is no wider than
    // those.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             chkAuto, chkStartedRun, chkTime[0], chkTime[1], chkTime[2], rbDaily, rbLoop}) {
        b->setMinimumHeight(44);
        b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    auto* layout = new QVBoxLayout(this);
    auto* switches = new QHBoxLayout;
    switches->addWidget(chkAuto);
    switches->addWidget(chkStartedRun);
    switches->addStretch();
    layout->addLayout(switches);
    layout->addWidget(new QLabel(QStringLiteral("指定需要自动备份帐套:"), this));
    layout->addWidget(cxBooks);
    lblPlanned = new QLabel(this);
    lblPlanned->setWordWrap(true);
    layout->addWidget(lblPlanned);
    layout->addWidget(pnlPlan);
    layout->addWidget(new QLabel(QStringLiteral("指定自动备份目录:"), this));
    layout->addLayout(qmDbBookWidgets::WithButton(cxPath, btnPath));
    layout->addWidget(lblNote);
    layout->addStretch();
    layout->addLayout(qmDbBookWidgets::ButtonRow(btnOK, btnCancel));
    resize(560, 600);

    connect(chkAuto, &QCheckBox::toggled, this, &TfmDbBookAutoBackup::autoChanged);
    // Switching the scheme toggles both buttons, so schemeChanged runs twice; it only reads the
    // present state, and the second run changes nothing.
    connect(rbDaily, &QRadioButton::toggled, this, &TfmDbBookAutoBackup::schemeChanged);
    connect(rbLoop, &QRadioButton::toggled, this, &TfmDbBookAutoBackup::schemeChanged);
    connect(btnPath, &QToolButton::clicked, this, &TfmDbBookAutoBackup::choosePath);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Qt does not support exceptions that leave a slot, so a failed save is shown here. The
        // dialog then stays open, because accept is not reached.
        try {
            if (Save())
                accept();
        } catch (const TqmException& e) {
            showMessage(e.message(), this);
        }
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfmDbBookAutoBackup::StartedRunKeyItem()
{
    return QStringLiteral("DvDb");
}

QString TfmDbBookAutoBackup::StartedRunApp()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DvDb"));
}

// The path is quoted so that a folder with blanks stays one word of the command line: "/opt/my
// app/DvDb" -startrun. The check for an existing entry takes the bare path of StartedRunApp
// instead, not this text.
QString TfmDbBookAutoBackup::StartedRunValue()
{
    return QLatin1Char('"') + StartedRunApp() + QStringLiteral("\" -startrun");
}

QString TfmDbBookAutoBackup::DefaultFolder()
{
    return QDir(TqmAppPaths::BackupDir()).filePath(QStringLiteral("自动备份"));
}

void TfmDbBookAutoBackup::LoadSettings()
{
    auto* books = static_cast<QStandardItemModel*>(cxBooks->model());
    // Emptied first, so that a second load does not list the books twice.
    books->removeRows(0, books->rowCount());
    const TqmDataSetPtr list = TqmDB::GetDatabases(FTempSession);
    for (int row = 0; list && row < list->RecordCount(); ++row) {
        const QString dbName = VarToString(list->ValueAt(row, QStringLiteral("SysDbName")));
        auto* name = new QStandardItem(VarToString(list->ValueAt(row, QStringLiteral("BookName"))));
        name->setData(dbName, Qt::UserRole);
        books->appendRow({name, new QStandardItem(dbName)});
    }

    // The plan must be read before anything below looks at AutoBackupInfo, since info is a
    // reference to that very object and not a copy.
    m_env.ReadAutoBackupConfig();
    const TqmAutoBackupInfo& info = m_env.AutoBackupInfo;
    chkAuto->setChecked(info.IsAuto);
    // The chooser lists this server's books: the plan's book is chosen only
    // when it is one of them, never a book of the same name elsewhere.
    const TqmDatabaseInfo& station = m_env.DefaultDatabaseInfo;
    // A plan without a place of its own is taken to be on the station's default server, and one
    // without a database name falls back to the station's default book.
    const TqmDatabaseInfo& place = info.IsPlaced ? info.Place : station;
    const QString dbName = info.DbName.isEmpty() ? station.DbName : info.DbName;
    const bool here = place.SamePlace(FTempSession.DatabaseInfo());
    // The fixed string match ignores letter case. When the place differs, or the book is not
    // listed, the index is -1 and nothing is chosen.
    cxBooks->setCurrentIndex(here ? cxBooks->findData(dbName, Qt::UserRole, Qt::MatchFixedString)
                                  : -1);
    // Tells the user which book is planned even when the chooser is empty because that book lives
    // on another server. The name here is the plan's own, without the fallback to the station's
    // book.
    lblPlanned->setText(info.IsAuto && !info.DbName.isEmpty()
                            ? QStringLiteral("现在自动备份的是%1")
                                  .arg(TDataBaseService::BookPlaceText(info.DbName, place))
                            : QString());
    lblPlanned->setVisible(!lblPlanned->text().isEmpty());
    // Save compares against this remembered state, so that it touches the autostart entry only on
    // a change.
    FOldIsStartedRun = IsHaveStartedRun(StartedRunKeyItem(), StartedRunApp());
    chkStartedRun->setChecked(FOldIsStartedRun);
    (info.BackupScheme == QLatin1String("D") ? rbDaily : rbLoop)->setChecked(true);
    const QDateTime* times[3] = {&info.Time1, &info.Time2, &info.Time3};
    for (int i = 0; i < 3; ++i) {
        // A zero time means the slot is unused: its box is cleared and the edit keeps what it
        // shows, such as the preset 09:00 of the first slot.
        const bool used = !IsZeroDateTime(*times[i]);
        chkTime[i]->setChecked(used);
        edtTime[i]->setEnabled(used);
        if (used)
            edtTime[i]->setTime(times[i]->time());
    }
    spnLoopHour->setValue(info.LoopHour);
    cxPath->setText(QDir::toNativeSeparators(info.Path));
    // Both are called by hand because setChecked sends no signal when the state stays the same: a
    // plan that is off leaves chkAuto as it was built, and its dependent controls would not be
    // adjusted.
    autoChanged();
    schemeChanged();

    // The outer folder is made before the one inside it. Both are made even when the plan names
    // another folder; the default path is filled in only where the plan has none.
    MakeDbBookFolder(TqmAppPaths::BackupDir());
    const QString folder = MakeDbBookFolder(DefaultFolder());
    if (cxPath->text().trimmed().isEmpty())
        cxPath->setText(QDir::toNativeSeparators(folder));
}

// Turning the switch off also clears the autostart tick, so saving then removes an existing entry.
// Turning it on again takes the tick from the entry itself, not from what the user had ticked
// before.
void TfmDbBookAutoBackup::autoChanged()
{
    const bool on = chkAuto->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(cxBooks), static_cast<QWidget*>(cxPath),
                       static_cast<QWidget*>(btnPath), static_cast<QWidget*>(rbDaily),
                       static_cast<QWidget*>(rbLoop)})
        w->setEnabled(on);
    pnlPlan->setVisible(on);
    chkStartedRun->setChecked(on && IsHaveStartedRun(StartedRunKeyItem(), StartedRunApp()));
}

void TfmDbBookAutoBackup::schemeChanged()
{
    pnlDaily->setVisible(rbDaily->isChecked());
    pnlLoop->setVisible(rbLoop->isChecked());
}

void TfmDbBookAutoBackup::choosePath()
{
    // An empty result means the user cancelled; the path in the box then stays.
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), cxPath->text());
    if (!chosen.isEmpty())
        cxPath->setText(QDir::toNativeSeparators(chosen));
}

// The folder and the book are checked only while the plan is on. A plan that is off is saved with
// whatever the controls hold, so its times and path are there when it is turned on again.
bool TfmDbBookAutoBackup::Save()
{
    const bool on = chkAuto->isChecked();
    const QString folder = cxPath->text().trimmed();
    const QString dbName = cxBooks->currentData(Qt::UserRole).toString();
    if (on) {
        if (folder.isEmpty() || !QDir(folder).exists()) {
            showMessage(QStringLiteral("指定的备份文件夹无效! ") + folder, this);
            cxPath->setFocus();
            return false;
        }
        if (dbName.isEmpty()) {
            showMessage(QStringLiteral("请指定需要自动备份的帐套! "), this);
            cxBooks->setFocus();
            return false;
        }
    }
    // An empty dbName gets this far only with the plan off; the book and place stored before are
    // then left untouched.
    TqmAutoBackupInfo& info = m_env.AutoBackupInfo;
    info.IsAuto = on;
    // The plan names its book with its place and login, never its password:
    // the backups take the password of a login this station holds there.
    if (!dbName.isEmpty()) {
        info.DbName = dbName;
        info.IsPlaced = true;
        // Starts from a fresh record so that nothing of the former place remains. The place's own
        // DbName stays empty, as the book is named by info.DbName.
        info.Place = TqmDatabaseInfo();
        info.Place.Engine = FTempSession.DatabaseInfo().Engine;
        info.Place.BooksFolder = FTempSession.DatabaseInfo().BooksFolder;
        info.Place.Server = FTempSession.DatabaseInfo().Server;
        info.Place.Port = FTempSession.DatabaseInfo().Port;
        info.Place.UserID = FTempSession.DatabaseInfo().UserID;
        info.Place.DbName.clear();
    }
    // LoadSettings reads "D" as the daily scheme and any other text as the interval scheme.
    info.BackupScheme = rbDaily->isChecked() ? QStringLiteral("D") : QStringLiteral("L");
    // An unticked slot is stored as the zero time, which is how LoadSettings recognises it as
    // unused; the time shown in its edit is not kept.
    QDateTime* times[3] = {&info.Time1, &info.Time2, &info.Time3};
    for (int i = 0; i < 3; ++i)
        *times[i] = chkTime[i]->isChecked() ? planTime(edtTime[i]->time()) : ZeroDateTime();
    info.LoopHour = spnLoopHour->value();
    info.Path = QDir::fromNativeSeparators(folder);
    // The plan is stored before the autostart entry is tried, so a failure there is reported but
    // does not undo the plan, and Save still returns true.
    m_env.SaveAutoBackupConfig();

    const bool wanted = on && chkStartedRun->isChecked();
    if (wanted != FOldIsStartedRun) {
        // On failure FOldIsStartedRun keeps the old state, so another Save on this dialog would
        // try the change again.
        const bool done = wanted ? AddStartedRun(StartedRunKeyItem(), StartedRunValue())
                                 : DeleteStartedRun(StartedRunKeyItem());
        if (!done)
            showMessage(QStringLiteral("不能设置开机时启动帐套管理器: ") +
                            QDir::toNativeSeparators(StartedRunFolder()),
                        this);
        else
            FOldIsStartedRun = wanted;
    }
    return true;
}

bool TfmDbBookAutoBackup::LoadBackup(TqmAppEnv& env, TqmSession& ASession, QWidget* parent)
{
    // Covers building and loading; errors of the save itself are already shown by the button's
    // handler.
    try {
        TfmDbBookAutoBackup dialog(env, ASession, parent);
        dialog.LoadSettings();
        dialog.exec();
    } catch (const TqmException& e) {
        showMessage(e.message(), parent);
    }
    return true;
}
