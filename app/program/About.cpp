#include "About.h"

#include "qmDB.h"
#include "qmException.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

QString TfmAbout::VersionText()
{
    // The book's own version, as far as its upgrades took it; an about
    // window that cannot read the book still opens.
    QString book;
    try {
        if (const std::unique_ptr<TqmBookInfo> info = TqmDB::GetCurrentBook())
            book = info->Version;
    } catch (const TqmException&) {
    }
    return QStringLiteral("软件版本:V5.0.2015.06.28  帐套版本:") + book;
}

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于Velmaro餐饮管理软件"));
    auto* layout = new QVBoxLayout(this);
    m_picture = new QLabel(QStringLiteral("Velmaro"), this);
    QFont big = m_picture->font();
    big.setPointSize(28);
    big.setBold(true);
    m_picture->setFont(big);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(400, 160);
    m_picture->setStyleSheet(
        QStringLiteral("background: #4a9697; color: white; border-radius: 6px;"));
    lblVersion = new QLabel(VersionText(), this);
    layout->addWidget(m_picture);
    layout->addWidget(lblVersion);
    m_picture->installEventFilter(this);
    lblVersion->installEventFilter(this);
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Only the upper part answers: the contact lines below stay readable.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (mapFromGlobal(click->globalPosition().toPoint()).y() < 320)
            accept();
    }
    return QDialog::eventFilter(watched, event);
}
