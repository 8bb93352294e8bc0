#include "qmDbBookFunc.h"

#include "qmDataBaseService.h"
#include "qmException.h"
#include "qmIniFile.h"
#include "qmLocalChannel.h"
#include "qmPinyin.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <exception>

QString TqmDbBookNames::DbNameBase(const QString& ABookName)
{
    if (ABookName.isEmpty())
        return QString();
    QString initials;
    for (const QChar c : GetPinyin2(ABookName)) {
        const char16_t u = c.unicode();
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
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() >= 2)
            entries.append({parts[0].trimmed(), parts[1].trimmed()});
    }
    return entries;
}

void TqmLoginDbList::Save(TqmIniFile& AIni, const QString& AServer, const QString& APort)
{
    const QStringList old = AIni.ReadSectionValues(Section);
    for (int i = 1; i <= MaxCount; ++i)
        AIni.DeleteKey(Section, QStringLiteral("Item%1").arg(i));
    AIni.WriteString(Section, QStringLiteral("Item1"), AServer + QLatin1Char(',') + APort);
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

void TqmDbBookTask::Run(QWidget* AParent, const QString& ACaption,
                        const std::function<void(const TqmProgress&)>& AWork)
{
    QProgressDialog dialog(ACaption, QString(), 0, 100, AParent);
    dialog.setWindowTitle(ACaption);
    dialog.setCancelButton(nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    QPointer<QProgressDialog> shown(&dialog);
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
        TqmSession::FreeCurrentThreadSession();
    });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    dialog.show();
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    // The progress posted last must not reach a dialog that is going away.
    QCoreApplication::removePostedEvents(&dialog);
    if (failure)
        std::rethrow_exception(failure);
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

void TqmDbBookActivate::Answer(QWidget* AWindow)
{
    if (!Enabled())
        return;
    QPointer<QWidget> window(AWindow);
    auto* listener = new TqmLocalListener(
        [window](quint32 message, const QByteArray&) -> qint32 {
            if (message != WM_NotifyActiveMessageID || !window)
                return 0;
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
