/*
 * Supplies the title line and button row used by the small dish dialogs, and the common part of a
 * dialog that asks for a quantity up to a given maximum. A descendant calls Prepare before showing
 * the dialog, which stores the maximum and presets the editor to it. Keys and keypad then change
 * the editor, Enter goes to the descendant's QtyEntered, and its Confirm is expected to call
 * CheckQuantity before accepting.
 */
#include "DiningItemQty.h"

#include "CommonFunc.h"
#include "qmFigureText.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Quantities compare to four decimals, as the book keeps them.
constexpr double kQtyEpsilon = 0.00005;

} // namespace

QLabel* NewDialogTitle(QWidget* parent)
{
    // A title naming a dish is cut to the dialog's width.
    auto* title = new TqmElidedLabel(parent);
    QFont font = title->font();
    // Relative to the label's default font, so a 9 point default gives a 13 point title.
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    title->setFont(font);
    return title;
}

// Both buttons are handed back through the references and belong to the dialog. The row has no
// parent yet: the caller must add it to a layout, and must connect ok itself.
QHBoxLayout* NewDialogButtons(QDialog* dialog, QPushButton*& ok, const QString& okCaption,
                              QPushButton*& cancel)
{
    ok = new QPushButton(okCaption, dialog);
    cancel = new QPushButton(QStringLiteral("取消(&C)"), dialog);
    for (QPushButton* b : {ok, cancel}) {
        b->setMinimumSize(110, 50);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit would
        // then press one of them.
        b->setAutoDefault(false);
    }
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

TfmDiningItemQty::TfmDiningItemQty(const QString& title, const QString& maxCaption,
                                   const QString& qtyCaption, const QString& okCaption,
                                   QWidget* parent)
    : QDialog(parent)
    , m_title(title)
{
    setWindowTitle(title);
    setModal(true);

    lblTitle = NewDialogTitle(this);
    lblMaxQty = new QLabel(this);
    cxCurrencyQty = new QLineEdit(this);
    cxCurrencyQty->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cxCurrencyQty->setMinimumHeight(44);
    cxCurrencyQty->installEventFilter(this);
    InstallDecimalEditKeyDown(cxCurrencyQty);
    SetFigureValidator(cxCurrencyQty, 11, 4);

    KeyboardQty = new TqmTouchKeyboard2(this);
    KeyboardQty->setObjectName(QStringLiteral("KeyboardQty"));
    KeyboardQty->SetLayout(QStringLiteral("Number"));
    KeyboardQty->SetInputTextEdits({cxCurrencyQty});
    KeyboardQty->setMinimumSize(240, 240);
    connect(KeyboardQty, &TqmTouchKeyboard2::OnCustomButtonClick, this,
            [this](TCustomKeyboardButton* button) {
                // "_NUM_10", "_NUM_50" and "_NUM_100" add their amount.
                const QString& id = button->Key.KeyID;
                if (id.startsWith(QStringLiteral("_NUM_")))
                    AddAmountToEdit(id.mid(5).toInt(), cxCurrencyQty);
            });

    auto* form = new QFormLayout;
    form->addRow(maxCaption, lblMaxQty);
    form->addRow(qtyCaption, cxCurrencyQty);
    // Kept as a member so that a descendant's constructor can append its own rows below the
    // quantity, beside the keypad.
    m_body = new QVBoxLayout;
    m_body->addLayout(form);

    auto* middle = new QHBoxLayout;
    middle->addLayout(m_body, 1);
    middle->addWidget(KeyboardQty, 0, Qt::AlignTop);

    QHBoxLayout* buttons = NewDialogButtons(this, cxBtnOK, okCaption, cxBtnCancel);
    // Confirm runs without TqmGuarded here, unlike QtyEntered, so a descendant must guard those of
    // its steps that can fail.
    connect(cxBtnOK, &QPushButton::clicked, this, [this] { Confirm(); });

    auto* root = new QVBoxLayout(this);
    root->addWidget(lblTitle);
    root->addLayout(middle, 1);
    root->addLayout(buttons);
}

double TfmDiningItemQty::Quantity() const
{
    return TqmFigureText::Quantity(cxCurrencyQty->text()).value_or(0.0);
}

bool TfmDiningItemQty::CheckPermission(const QString& permissionID)
{
    if (TUserLoginsPermissions::GetCurrent().HasPermission(permissionID))
        return true;
    TqmWindows::GetWindows().ShowMessage(TqmWindows::NoPermissionText());
    return false;
}

void TfmDiningItemQty::Prepare(const QString& label, double maxQty)
{
    m_maxQty = maxQty;
    lblTitle->setText(m_title + QStringLiteral(" -") + label);
    // The same text serves label and editor, so an untouched editor offers the full quantity: a
    // maximum of 2.5 shows 2.5 in both. With the text selected, the first key typed replaces it.
    const QString plain = QString::number(maxQty, 'g', 15);
    lblMaxQty->setText(plain);
    cxCurrencyQty->setText(plain);
    cxCurrencyQty->selectAll();
}

bool TfmDiningItemQty::CheckQuantity(const QString& overMessage, const QString& zeroMessage)
{
    // The order matters: an unreadable text counts as 0 and would otherwise get the message for
    // zero. The tolerance is half of the fourth decimal. With a maximum of 3, a quantity of
    // 3.00004 passes and 3.0001 is refused; at the lower end 0.0001 passes, while 0 and negative
    // figures get zeroMessage.
    const double qty = Quantity();
    QString problem;
    if (IsNoFigure(cxCurrencyQty->text()))
        problem = NotAFigureMessage(cxCurrencyQty->text());
    else if (qty > m_maxQty + kQtyEpsilon)
        problem = overMessage;
    else if (qty <= kQtyEpsilon)
        problem = zeroMessage;
    // An empty problem means success, so callers must pass messages that are not empty.
    if (problem.isEmpty())
        return true;
    TqmWindows::GetWindows().ShowMessage(problem, this);
    cxCurrencyQty->setFocus();
    cxCurrencyQty->selectAll();
    return false;
}

bool TfmDiningItemQty::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxCurrencyQty && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key is consumed afterwards, so Enter does just what the descendant's QtyEntered
            // decides.
            TqmGuarded(this, [this] { QtyEntered(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
