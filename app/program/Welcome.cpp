/*
 * Lays out the frameless start window and shows the progress reported to it, keeping a record of
 * each report.
 */
#include "Welcome.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TfmWelcome::TfmWelcome(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmWelcome"));
    setWindowTitle(QStringLiteral("欢迎使用Farnok餐饮软件"));
    setFixedSize(480, 240);

    auto* title = new QLabel(QStringLiteral("Velmaro餐饮管理专家"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);

    cxLabelVersion = new QLabel(QStringLiteral("V5.0.2015.06.28 版"), this);
    cxLabelVersion->setObjectName(QStringLiteral("cxLabelVersion"));
    cxLabelVersion->setAlignment(Qt::AlignRight);
    cxLabelNote = new QLabel(this);
    cxLabelNote->setObjectName(QStringLiteral("cxLabelNote"));
    cxProgressBar = new QProgressBar(this);
    cxProgressBar->setObjectName(QStringLiteral("cxProgressBar"));
    cxProgressBar->setRange(0, 100);
    cxProgressBar->setValue(0);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(cxLabelVersion);
    layout->addStretch();
    layout->addWidget(cxLabelNote);
    layout->addWidget(cxProgressBar);
    // The selector goes by object name, so the border is not repeated on the labels and the bar.
    // It has to match the name set at the top of the constructor.
    setStyleSheet(QStringLiteral("#fmWelcome { background: #f4f1ea; border: 1px solid #8a7f6a; }"));
}

void TfmWelcome::SetProgress(int progress, const QString& note)
{
    // The bar is held within its range, but the record keeps the number as given: 120 shows as 100
    // and is stored as 120.
    cxProgressBar->setValue(qBound(0, progress, 100));
    cxLabelNote->setText(note);
    m_steps.append({progress, note});
    // Paints immediately, where update() would wait for an event loop that may not be running
    // during the start.
    repaint();
}
