/*
 * Drives a card read from waiting to confirmation, with the controller holding the result and the
 * dialog showing it. StartReading picks the path: an RF reader is asked at once and then by timer,
 * while other readers leave the dialog waiting for input. Timer ticks and the Enter key both end
 * in ShowOutcome, which updates the labels and decides whether the card can be confirmed. A
 * derived dialog adds its widgets first, then calls StartReading, then exec.
 */
#include "ICCardReadDialog.h"

#include "DialogButtons.h"
#include "ICCardParts.h"
#include "qmAppEnv.h"
#include "qmGuarded.h"
#include "qmLongText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// An empty ICReaderType reaches the controller as "R". The constructor only builds the widgets;
// nothing is read until StartReading.
TICCardReadDialog::TICCardReadDialog(TCardReadController::TPurpose purpose,
                                     const QString& okCaption, QWidget* parent)
    : QDialog(parent)
    , m_controller(purpose, TqmAppEnv::getAppEnv()->ICReaderType.isEmpty()
                                ? QStringLiteral("R")
                                : TqmAppEnv::getAppEnv()->ICReaderType)
{
    setWindowTitle(QStringLiteral("读取IC卡"));
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    pbWaiting = new QProgressBar(this);
    pbWaiting->setObjectName(QStringLiteral("pbWaiting"));
    pbWaiting->setRange(0, 0); // moving while the dialog waits for a card
    pbWaiting->setTextVisible(false);
    pbWaiting->setVisible(false);
    column->addWidget(pbWaiting);

    auto* form = new QFormLayout;
    lblMember = new TqmElidedLabel(this);
    lblMember->setObjectName(QStringLiteral("lblMember"));
    lblCode = new QLabel(this);
    lblCode->setObjectName(QStringLiteral("lblCode"));
    lblKind = new QLabel(this);
    lblKind->setObjectName(QStringLiteral("lblKind"));
    form->addRow(QStringLiteral("会员:"), lblMember);
    form->addRow(QStringLiteral("卡号:"), lblCode);
    form->addRow(QStringLiteral("类型:"), lblKind);
    column->addLayout(form);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    column->addWidget(lblStatus);
    lblReadStatus = new QLabel(this);
    lblReadStatus->setObjectName(QStringLiteral("lblReadStatus"));
    lblReadStatus->setVisible(false);
    column->addWidget(lblReadStatus);

    m_body = new QVBoxLayout;
    column->addLayout(m_body);
    column->addStretch(1);

    btnOk = NewDialogButton(okCaption, QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnOk, btnCancel}));
    // Asks the controller again at the click, so the dialog is accepted only while its read is
    // good.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (m_controller.IsReadOk())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    tmRead = new QTimer(this);
    tmRead->setInterval(PollIntervalMs);
    connect(tmRead, &QTimer::timeout, this, [this] { pollReader(); });
}

void TICCardReadDialog::StartReading()
{
    btnOk->setEnabled(false);
    // Installs the filter on the widgets that exist now; one added later would not pass its keys
    // to the card buffer.
    watchKeys(this);
    if (!m_controller.IsRFReader()) {
        setWindowTitle(QStringLiteral("读取磁卡(ID卡)"));
        pbWaiting->setVisible(true);
        WaitingForCard();
        return;
    }
    // Stays false if the guarded read is cut short by an exception, so polling starts then too.
    bool found = false;
    TqmGuarded(this, [&] { found = m_controller.ReadReader(); });
    if (!found) {
        pbWaiting->setVisible(true);
        lblReadStatus->setVisible(true);
        tmRead->start();
        WaitingForCard();
    }
    ShowOutcome();
}

void TICCardReadDialog::ShowOutcome()
{
    lblStatus->setText(m_controller.StatusText());
    lblReadStatus->setText(m_controller.ReadStatusText());
    // A card that is found but not accepted also ends the polling: its details stay on show and
    // the confirm button stays disabled.
    if (m_controller.IsCardFound()) {
        lblMember->setText(m_controller.MemberText());
        lblCode->setText(m_controller.CardCode());
        lblKind->setText(m_controller.KindText());
        lblReadStatus->setVisible(false);
        pbWaiting->setVisible(false);
        tmRead->stop();
        CardShown();
    }
    btnOk->setEnabled(m_controller.IsReadOk());
    // Focus comes after enabling, because a disabled button cannot take it.
    if (m_controller.IsReadOk())
        btnOk->setFocus();
}

void TICCardReadDialog::pollReader()
{
    TqmGuarded(this, [this] { m_controller.ReadReader(); });
    ShowOutcome();
}

// Qt sends a key to the focused widget first, so the filter goes on the whole widget tree, not
// just the dialog. Children that are not widgets, such as layouts and the timer, are skipped.
void TICCardReadDialog::watchKeys(QObject* object)
{
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType())
            watchKeys(child);
}

bool TICCardReadDialog::eventFilter(QObject* watched, QEvent* event)
{
    // After a good read keys pass through untouched, so they work the focused confirm button
    // instead of filling the buffer.
    if (event->type() != QEvent::KeyPress || !m_controller.IsKeyReader() || m_controller.IsReadOk())
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter ends the number: the keys gathered so far are looked up as one card.
        TqmGuarded(this, [this] { m_controller.LookUpBuffer(); });
        ShowOutcome();
        // Enter then moves on as Tab does.
        if (!m_controller.IsReadOk())
            focusNextChild();
        return true;
    }
    // A key the controller takes stops here; one it declines goes on to the widget as usual.
    if (m_controller.TakeKey(key->text()))
        return true;
    return QDialog::eventFilter(watched, event);
}
