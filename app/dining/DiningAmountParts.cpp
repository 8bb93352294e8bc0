#include "DiningAmountParts.h"

#include "CommonFunc.h"
#include "qmLookupComboBox.h"
#include "qmTouchKeyboard.h"

#include <QLineEdit>

QLineEdit* AmountBox(const QString& name, QWidget* parent, int height)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setMinimumHeight(height);
    return box;
}

TqmTouchKeyboard2* AmountKeypad(const QString& name, QLineEdit* edit, QWidget* parent)
{
    auto* keypad = new TqmTouchKeyboard2(parent);
    keypad->setObjectName(name);
    keypad->SetLayout(QStringLiteral("Number"));
    keypad->SetInputTextEdits({edit});
    keypad->setMinimumSize(220, 220);
    QObject::connect(keypad, &TqmTouchKeyboard2::OnCustomButtonClick, edit,
                     [edit](TCustomKeyboardButton* key) {
                         const QString& id = key->Key.KeyID;
                         if (id.startsWith(QStringLiteral("_NUM_")))
                             AddAmountToEdit(id.mid(5).toInt(), edit);
                     });
    return keypad;
}

void SetMemberListColumns(TqmLookupComboBox* box)
{
    TqmLookupComboBoxProperties& p = box->Properties();
    p.KeyFieldNames = QStringLiteral("MemberID");
    p.ListColumns = {{QStringLiteral("会员"), QStringLiteral("CodeName"), 160},
                     {QStringLiteral("等级"), QStringLiteral("RankName"), 80},
                     {QStringLiteral("手机"), QStringLiteral("MobilePhone"), 110},
                     {QString(), QStringLiteral("PinyinColumn"), 0}};
    p.SearchFieldIndex = 3;
}
