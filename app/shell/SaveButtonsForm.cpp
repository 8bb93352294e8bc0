#include "SaveButtonsForm.h"

#include "qmDataChangeMonitor.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <optional>

TqmSaveButtonsForm::TqmSaveButtonsForm(QWidget* parent)
    : TqmEntityForm(parent)
{
}

QHBoxLayout* TqmSaveButtonsForm::CreateSaveButtons(const QString& closeCaption)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnSaveNew = new QPushButton(QStringLiteral("保存并新增(&N)"), this);
    btnSaveNew->setObjectName(QStringLiteral("btnSaveNew"));
    btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(closeCaption, this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* b : {btnSaveNew, btnSave, btnClose}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveClicked(false); });
    connect(btnSaveNew, &QPushButton::clicked, this, [this] { SaveClicked(true); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    return row;
}

QLabel* TqmSaveButtonsForm::CreateTitleLabel()
{
    auto* label = new QLabel(this);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 3);
    label->setFont(font);
    return label;
}

void TqmSaveButtonsForm::MonitorLookup(TqmLookupEdit* lookup)
{
    connect(lookup, &TqmLookupEdit::EditValueChanged, this, [this] {
        if (FDataChangeMonitor->EnableMonitor())
            FDataChangeMonitor->SetChanged(true);
    });
}

void TqmSaveButtonsForm::SaveClicked(bool andNew)
{
    TqmGuarded(this, [&] {
        if (!SaveEntity())
            return;
        if (!andNew) {
            close();
            return;
        }
        // The parameters outlive the release of the entity's data.
        const std::optional<QStringList> params =
            DataParam() ? std::optional<QStringList>(*DataParam()) : std::nullopt;
        ReleaseEntityData();
        DoNewEntity(params ? &*params : nullptr);
    });
}
