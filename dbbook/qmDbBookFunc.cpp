/*
 * Helpers behind the book windows: they derive database and file names from a book name, keep the
 * list of recent servers, run long work on a second thread, upgrade a book and bring a running
 * program forward. The task runner is the centre of the long work: it blocks its caller in a
 * nested event loop while the worker reports progress through queued calls. The upgrade first
 * waits on the window thread for other programs to let go of the book, then hands the real work to
 * that runner.
 */
#include "qmDbBookFunc.h"

#include "qmDataBaseService.h"
#include "qmException.h"
#include "qmIniFile.h"
#include "qmLocalChannel.h"
#include "qmPinyin.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

QString TqmDbBookNames::DbNameBase(const QString& ABookName)
{
    if (ABookName.isEmpty())
        return QString();
    QString initials;
    for (const QChar c : GetPinyin2(ABookName)) {
        const char16_t u = c.unicode();
        // Plain ASCII ranges are used because QChar::isLetterOrNumber would also accept letters
        // outside ASCII. With ASCII alone one character is one byte, so the cut to 56 below leaves
        // 7 of the 63 bytes for the count.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_')
            initials += c;
    }
    if (initials.isEmpty())
        initials = QStringLiteral("Book");
    // Room for the count that makes the name unique within the 63 bytes a
    // database name may have.
    return (QStringLiteral("Dorvel_") + initials).left(56);
}

QString TqmDbBookNames::NewDbName(const QString& ABookName, TqmSession& AServer)
{
    const QString base = DbNameBase(ABookName);
    return base.isEmpty() ? QString() : TDataBaseService::GetNewDbName(base, AServer);
}

// Replaces one character by one, so the length stays the same and an empty name stays empty.
// Different names can meet in one result: "A/B" and "A:B" both become "A_B".
QString TqmDbBookNames::FileNamePart(const QString& ABookName)
{
    QString name = ABookName;
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return name;
}

QList<TqmLoginDbList::Entry> TqmLoginDbList::Read(const TqmIniFile& AIni)
{
    QList<Entry> entries;
    for (const QString& value : AIni.ReadSectionValues(Section)) {
        // Only the comma decides: "srv" is skipped, while "srv," gives an entry with an empty
        // port.
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() >= 2)
            entries.append({parts[0].trimmed(), parts[1].trimmed()});
    }
    return entries;
}

void TqmLoginDbList::Save(TqmIniFile& AIni, const QString& AServer, const QString& APort)
{
    // The old values must be read before the loop below deletes their keys. With old values a, b,
    // c and b accepted again, the result is Item1=b, Item2=a and Item4=c.
    const QStringList old = AIni.ReadSectionValues(Section);
    for (int i = 1; i <= MaxCount; ++i)
        AIni.DeleteKey(Section, QStringLiteral("Item%1").arg(i));
    AIni.WriteString(Section, QStringLiteral("Item1"), AServer + QLatin1Char(',') + APort);
    // Nine old values at most: the last index, 8, lands on Item10. The index counts the values as
    // read, not their key numbers.
    for (int i = 0; i < old.size() && i < MaxCount - 1; ++i) {
        const QStringList parts = old[i].split(QLatin1Char(','));
        if (parts.size() < 2)
            continue;
        const QString server = parts[0].trimmed();
        const QString port = parts[1].trimmed();
        if (server == AServer && port == APort)
            continue;
        AIni.WriteString(Section, QStringLiteral("Item%1").arg(i + 2),
                         server + QLatin1Char(',') + port);
    }
}

// Blocks the caller until the work has ended, though events of the window thread still run
// meanwhile. Since the caller's frame stays alive, the work may capture its locals by reference.
void TqmDbBookTask::Run(QWidget* AParent, const QString& ACaption,
                        const std::function<void(const TqmProgress&)>& AWork)
{
    QProgressDialog dialog(ACaption, QString(), 0, 100, AParent);
    dialog.setWindowTitle(ACaption);
    dialog.setCancelButton(nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Shown at once rather than after Qt's usual delay. Auto close and auto reset are off so that
    // a report of 100 does not hide the dialog while the work is still finishing.
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    QPointer<QProgressDialog> shown(&dialog);
    // Called on the worker thread, where widgets must not be touched, so each report is queued to
    // the dialog's own thread. An empty step keeps the label, and a percent of 120 is shown as
    // 100.
    const TqmProgress progress = [shown](int percent, const QString& step) {
        QMetaObject::invokeMethod(
            shown.data(),
            [shown, percent, step] {
                if (!shown)
                    return;
                // The label first: a modal dialog's setValue delivers the
                // progress posted after this one before it returns, and a
                // label set after it would put this older step back.
                if (!step.isEmpty())
                    shown->setLabelText(step);
                shown->setValue(qBound(0, percent, 100));
            },
            Qt::QueuedConnection);
    };
    // Written by the worker and read only after wait(), so it needs no lock. An exception that
    // left the thread function would end the program, hence the catch of everything.
    std::exception_ptr failure;
    QThread* worker = QThread::create([&] {
        try {
            AWork(progress);
        } catch (const std::bad_alloc&) {
            // Said in the window's words like any other failure.
            failure = std::make_exception_ptr(TqmException(OutOfMemoryText()));
        } catch (...) {
            failure = std::current_exception();
        }
        // Runs after a failure too, because the catches above let nothing through; it must be
        // called on the worker, whose session it frees.
        TqmSession::FreeCurrentThreadSession();
    });
    QEventLoop loop;
    // Connected before the start, and delivered through the loop's own thread, so even work that
    // ends at once still ends the loop.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    dialog.show();
    worker->start();
    loop.exec();
    // The finished signal comes shortly before the thread has really ended, and a QThread must not
    // be deleted while it runs.
    worker->wait();
    delete worker;
    // The progress posted last must not reach a dialog that is going away.
    QCoreApplication::removePostedEvents(&dialog);
    if (failure)
        std::rethrow_exception(failure);
}

QString TqmDbBookUpgrade::WaitText(const QStringList& AOthers)
{
    return QStringLiteral("升级帐套前，请先关闭正在使用这个帐套的 %1 个程序：\n%2\n\n"
                          "它们全部关闭后，升级会自动开始。")
        .arg(AOthers.size())
        .arg(AOthers.join(QStringLiteral("\n")));
}

// The returned function is called once per look at the holders. It makes the dialog on its first
// call, reuses it later and takes it down when its last copy goes. True means look again, false
// that the user gave up.
TqmWaitForOthers TqmDbBookUpgrade::WaitInDialog(QWidget* AParent)
{
    struct TWaiting {
        QPointer<QDialog> Dialog;
        QLabel* Names = nullptr;
        bool GaveUp = false;
        // The QPointer is null when the owner window has already deleted the dialog, so it is not
        // deleted twice.
        ~TWaiting() { delete Dialog.data(); }
    };
    auto waiting = std::make_shared<TWaiting>();
    return [waiting, AParent](const QStringList& others) {
        if (!waiting->Dialog) {
            auto* dialog = new QDialog(TqmWindows::GetWindows().DialogOwner(AParent));
            dialog->setObjectName(QStringLiteral("TfmDbBookWaitOthers"));
            dialog->setWindowTitle(QStringLiteral("升级帐套"));
            auto* layout = new QVBoxLayout(dialog);
            waiting->Names = new QLabel(dialog);
            waiting->Names->setObjectName(QStringLiteral("lblOthers"));
            waiting->Names->setWordWrap(true);
            layout->addWidget(waiting->Names);
            auto* buttons = new QDialogButtonBox(dialog);
            QPushButton* giveUp =
                buttons->addButton(QStringLiteral("取消升级"), QDialogButtonBox::RejectRole);
            giveUp->setObjectName(QStringLiteral("btnCancel"));
            layout->addWidget(buttons);
            // Esc, the close box and the button all give up.
            QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
            // A weak pointer, because the dialog would otherwise keep alive the very state whose
            // destructor deletes the dialog.
            QObject::connect(dialog, &QDialog::rejected, dialog,
                             [w = std::weak_ptr<TWaiting>(waiting)] {
                                 if (auto alive = w.lock())
                                     alive->GaveUp = true;
                             });
            dialog->setWindowModality(Qt::ApplicationModal);
            waiting->Dialog = dialog;
            dialog->show();
        }
        waiting->Names->setText(WaitText(others));
        // Waits a second, or less when the user gives up. The flag is tested before the loop
        // starts, since a dialog rejected earlier sends no further signal to end it.
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        QObject::connect(waiting->Dialog.data(), &QDialog::rejected, &loop, &QEventLoop::quit);
        if (!waiting->GaveUp)
            loop.exec();
        return !waiting->GaveUp;
    };
}

// Gives UpadateDB's answer, or the text naming the holders when the user gave up waiting, which
// ShowOutcome then reports as a failure. Errors are raised to the caller. The inner block closes
// the first session before the worker opens its own.
QString TqmDbBookUpgrade::Run(const TqmDatabaseInfo& ABook, QWidget* AParent)
{
    {
        // Looked at, and waited for, here on the window thread; the upgrade
        // looks once more and refuses any program that came meanwhile.
        TqmSession book(ABook);
        if (TDataBaseService::NeedsUpgrade(book)) {
            // Made once outside the loop so that the same dialog serves each round.
            const TqmWaitForOthers wait = WaitInDialog(AParent);
            for (;;) {
                const QStringList others = TDataBaseService::OtherHolders(book);
                if (others.isEmpty())
                    break;
                if (!wait(others))
                    return TDataBaseService::OthersHoldText(ABook.DbName, others);
            }
        }
    }
    QString result;
    TqmDbBookTask::Run(
        AParent, QStringLiteral("正在升级帐套..."), [&](const TqmProgress& progress) {
            TqmSession book(ABook);
            result = TDataBaseService::UpadateDB(&book, TqmSchema::ScriptsDir(),
                                                 TqmSchema::ProgramVersion(), {}, progress);
        });
    return result;
}

bool TqmDbBookUpgrade::ShowOutcome(const QString& AResult, QWidget* AParent)
{
    if (AResult.isEmpty())
        return true;
    if (AResult == TDataBaseService::UpgradeOK) {
        TqmWindows::GetWindows().ShowMessage(TDataBaseService::UpadateDBMessage(AResult), AParent);
        return true;
    }
    TqmWindows::GetWindows().ShowMessage(FailedText() + AResult, AParent);
    return false;
}

// A folder that already exists counts as made. The path is handed back unchanged, for use inside
// an expression.
QString MakeDbBookFolder(const QString& AFolder)
{
    if (!QDir().mkpath(AFolder))
        throw TqmException(QStringLiteral("不能创建目录: ") + QDir::toNativeSeparators(AFolder));
    return AFolder;
}

bool& TqmDbBookActivate::Enabled()
{
    static bool enabled = false;
    return enabled;
}

// The object name serves as the address, so it must be set before this call and match a name
// AskRunning tries.
void TqmDbBookActivate::Answer(QWidget* AWindow)
{
    if (!Enabled())
        return;
    QPointer<QWidget> window(AWindow);
    auto* listener = new TqmLocalListener(
        [window](quint32 message, const QByteArray&) -> qint32 {
            if (message != WM_NotifyActiveMessageID || !window)
                return 0;
            // Read before showNormal, after which the window would count as shown in either case.
            const bool shown = window->isVisible() && !window->isMinimized();
            window->showNormal();
            window->raise();
            window->activateWindow();
            return shown ? WasShown : CameForward;
        },
        AWindow);
    listener->Listen(AWindow->objectName());
}

bool TqmDbBookActivate::AskRunning()
{
    for (const char* name : {"TfmLoginDb", "TfmDbBookManage"})
        if (TqmLocalChannel::Send(QString::fromLatin1(name), WM_NotifyActiveMessageID, {}, 5000))
            return true;
    return false;
}
