/*
 * Draws a fixed-size frameless start-up window with a title, a note line, a bar and a version line
 * stacked in one layout. The constructor builds it all once; afterwards the starting program
 * reports each step through SetProgress, which updates the note and the bar and lets them repaint
 * before the program goes on.
 */
#include "Splash.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TfmSplash::TfmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TfmSplash"));
    setFixedSize(600, 400);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x1f, 0x4e, 0x79));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    auto* root = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Velmaro无线点菜服务"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    // The stretches share the spare height 2 to 3, which puts the title a little above the middle.
    root->addStretch(2);
    root->addWidget(title);
    root->addStretch(3);
    m_note = new QLabel(QStringLiteral("加载...."), this);
    root->addWidget(m_note);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    root->addWidget(m_progress);
    auto* version = new QLabel(QStringLiteral("V5.0.2015.06.28 版"), this);
    version->setAlignment(Qt::AlignRight);
    root->addWidget(version);
}

void TfmSplash::SetProgress(int progress, const QString& note, const QColor& fontColor)
{
    // QProgressBar ignores a value outside its range: 120 would leave the bar where it was.
    m_progress->setValue(progress);
    m_note->setText(note);
    QPalette palette = m_note->palette();
    palette.setColor(QPalette::WindowText, fontColor);
    m_note->setPalette(palette);
    // The program is busy starting; the picture must still be drawn.
    QCoreApplication::processEvents();
}
