#include "DvPrintWindow.h"

#include "DvPrintSpool.h"
#include "qmProgramStyle.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

TDvPrintWindow::TDvPrintWindow(TDvPrintSpool& spool, QWidget* parent)
    : QWidget(parent)
    , m_spool(spool)
    , m_list(new QTreeWidget(this))
    , m_status(new QLabel(this))
    , m_refusal(new QLabel(this))
    , m_retry(new QPushButton(QStringLiteral("重试打印"), this))
    , m_redirect(new QPushButton(QStringLiteral("改打印机"), this))
    , m_remove(new QPushButton(QStringLiteral("删除单据"), this))
{
    setObjectName(QStringLiteral("Tfmqorvanprintmain"));
    setWindowTitle(QStringLiteral("打印任务"));
    resize(720, 360);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("时间"), QStringLiteral("单据"),
                             QStringLiteral("标题"), QStringLiteral("打印机"),
                             QStringLiteral("份数"), QStringLiteral("状态")});
    m_list->header()->setStretchLastSection(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Buttons a finger presses on a touch station.
    for (QPushButton* b : {m_redirect, m_remove, m_retry})
        b->setMinimumHeight(TqmProgramStyle::kTouchHeight);
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_status, 1);
    bar->addWidget(m_redirect);
    bar->addWidget(m_remove);
    bar->addWidget(m_retry);
    // A ticket the program could not take is no row: it is said here.
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_refusal->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_refusal);
    layout->addLayout(bar);

    connect(m_retry, &QPushButton::clicked, this, [this] { m_spool.RetryAll(); });
    connect(m_redirect, &QPushButton::clicked, this, &TDvPrintWindow::redirect);
    connect(m_remove, &QPushButton::clicked, this, &TDvPrintWindow::remove);
    const auto choose = [this] {
        const bool any = !m_list->selectedItems().isEmpty();
        m_redirect->setEnabled(any);
        m_remove->setEnabled(any);
    };
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, choose);
    // The worker thread reports changes; the list is rebuilt in this thread.
    connect(&m_spool, &TDvPrintSpool::Changed, this, &TDvPrintWindow::Refresh,
            Qt::QueuedConnection);
    Refresh();
    choose();
}

QStringList TDvPrintWindow::PrinterChoices()
{
    return QPrinterInfo::availablePrinterNames() + PrintPdfTargetNames();
}

TDvPrintWindow::~TDvPrintWindow() = default;

void TDvPrintWindow::ShowMain(quintptr owner)
{
    if (owner != m_ownerId) {
        // The window system keeps it above the station's window it was
        // opened from, as a dialog of that window (only a dialog names its
        // owner to the window manager); a platform that cannot name another
        // program's windows leaves it on its own.
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | (owner ? Qt::Dialog : Qt::Window));
        winId();
        std::unique_ptr<QWindow> foreign(owner ? QWindow::fromWinId(WId(owner)) : nullptr);
        if (QWindow* handle = windowHandle())
            handle->setTransientParent(foreign.get());
        m_owner = std::move(foreign);
        m_ownerId = owner;
    }
    showNormal();
    raise();
    activateWindow();
}

void TDvPrintWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc closes it as its close box does: it hides.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TDvPrintWindow::Refresh()
{
    const QList<TDvSpoolEntry> entries = m_spool.Entries();
    // The choice survives the rebuild.
    const QList<qint64> wasChosen = chosen();
    m_list->clear();
    // A job a stopped queue holds waits (it prints by itself once the
    // printer is back); it counts as failed only when it failed. One in
    // doubt is failed and does not wait: it prints only when retried.
    int failed = 0;
    int inDoubt = 0;
    int stuck = 0;
    for (const TDvSpoolEntry& entry : entries) {
        QString state = entry.Printing ? QStringLiteral("正在打印") : QStringLiteral("等待打印");
        if (entry.CupsJob > 0)
            state = QStringLiteral("已交打印服务(CUPS)，等待打印");
        if (entry.Stuck()) {
            state = entry.Error.isEmpty() ? entry.Held : entry.Error;
            ++stuck;
        }
        // In doubt: what it holds, so that somebody can ask the kitchen.
        if (entry.Doubt) {
            ++inDoubt;
            const QString content = TDvPrintSpool::ContentText(entry);
            state = QStringLiteral("无法确认是否已经打印") +
                    (content.isEmpty() ? QString() : QStringLiteral("（%1）").arg(content)) +
                    QStringLiteral("：") + entry.Error;
        }
        if (entry.Failed())
            ++failed;
        auto* item = new QTreeWidgetItem(
            {QString::number(entry.Seq), entry.Queued.toString(QStringLiteral("HH:mm:ss")),
             entry.Readable ? TDvPrintSpool::TemplateCaption(entry.Template) : QString(),
             entry.Title, entry.Printer, QString::number(entry.Copies), state});
        item->setData(0, Qt::UserRole, entry.Seq);
        item->setToolTip(6, state);
        m_list->addTopLevelItem(item);
        item->setSelected(wasChosen.contains(entry.Seq));
    }
    m_status->setText(
        QStringLiteral("待打印：%1  打印失败：%2").arg(entries.size() - inDoubt).arg(failed));
    const QString refusal = m_spool.LastRefusal();
    m_refusal->setText(refusal);
    m_refusal->setVisible(!refusal.isEmpty());
    m_retry->setEnabled(stuck > 0);
}

QList<qint64> TDvPrintWindow::chosen() const
{
    QList<qint64> seqs;
    for (const QTreeWidgetItem* item : m_list->selectedItems())
        seqs << item->data(0, Qt::UserRole).toLongLong();
    return seqs;
}

void TDvPrintWindow::redirect()
{
    const QList<qint64> seqs = chosen();
    if (seqs.isEmpty())
        return;
    bool ok = false;
    const QString printer =
        QInputDialog::getItem(this, QStringLiteral("改打印机"),
                              QStringLiteral("选中的 %1 张单据改到打印机：").arg(seqs.size()),
                              PrinterChoices(), 0, false, &ok);
    if (!ok || printer.isEmpty())
        return;
    QString error;
    if (!m_spool.Redirect(seqs, printer, &error))
        QMessageBox::information(this, QStringLiteral("提示"), error);
}

void TDvPrintWindow::remove()
{
    const QList<qint64> seqs = chosen();
    if (seqs.isEmpty())
        return;
    if (QMessageBox::question(
            this, QStringLiteral("提示"),
            QStringLiteral("删除后这 %1 张单据不再打印，厨房或客人将收不到它们。确定删除吗？")
                .arg(seqs.size()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    if (!m_spool.Remove(seqs, &error))
        QMessageBox::information(this, QStringLiteral("提示"), error);
}

void TDvPrintWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
