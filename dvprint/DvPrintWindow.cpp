#include "DvPrintWindow.h"

#include "DvPrintSpool.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

TDvPrintWindow::TDvPrintWindow(TDvPrintSpool& spool, QWidget* parent)
    : QWidget(parent)
    , m_spool(spool)
    , m_list(new QTreeWidget(this))
    , m_status(new QLabel(this))
    , m_retry(new QPushButton(QStringLiteral("重试打印"), this))
{
    setObjectName(QStringLiteral("Tfmqorvanprintmain"));
    setWindowTitle(QStringLiteral("打印任务"));
    resize(720, 360);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("时间"), QStringLiteral("单据"),
                             QStringLiteral("标题"), QStringLiteral("打印机"),
                             QStringLiteral("份数"), QStringLiteral("状态")});
    m_list->header()->setStretchLastSection(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_status, 1);
    bar->addWidget(m_retry);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(bar);

    connect(m_retry, &QPushButton::clicked, this, [this] { m_spool.RetryAll(); });
    // The worker thread reports changes; the list is rebuilt in this thread.
    connect(&m_spool, &TDvPrintSpool::Changed, this, &TDvPrintWindow::Refresh,
            Qt::QueuedConnection);
    Refresh();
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
    m_list->clear();
    int failed = 0;
    for (const TDvSpoolEntry& entry : entries) {
        QString state = entry.Printing ? QStringLiteral("正在打印") : QStringLiteral("等待打印");
        if (!entry.Error.isEmpty() && !entry.Printing) {
            state = entry.Error;
            ++failed;
        }
        auto* item = new QTreeWidgetItem(
            {QString::number(entry.Seq), entry.Queued.toString(QStringLiteral("HH:mm:ss")),
             entry.Readable ? TDvPrintSpool::TemplateCaption(entry.Template) : QString(),
             entry.Title, entry.Printer, QString::number(entry.Copies), state});
        m_list->addTopLevelItem(item);
    }
    m_status->setText(QStringLiteral("待打印：%1  打印失败：%2").arg(entries.size()).arg(failed));
    m_retry->setEnabled(failed > 0);
}

void TDvPrintWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
