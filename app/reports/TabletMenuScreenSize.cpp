/*
 * Lets the user pick, edit, add and delete tablet screens, and hands the confirmed one back to the
 * caller. The list rows mirror m_screens index by index: fillScreens reloads both together, and
 * the row handlers look up the screen by row number. Selecting a row copies the screen into the
 * edits, and edits() turns them back into a record. Saving goes through saveScreen, which confirm
 * also uses, so LoadForm returns a screen only after it has been stored.
 */
#include "TabletMenuScreenSize.h"

#include "TabletMenuDialogParts.h"
#include "qmGuarded.h"
#include "qmMenuLayoutService.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

using namespace TabletMenuChecks;

TfmTabletScreenSize::TfmTabletScreenSize(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("平板屏幕尺寸管理"));
    auto* root = new QHBoxLayout(this);
    lstScreens = new QListWidget(this);
    root->addWidget(lstScreens);
    auto* side = new QVBoxLayout;
    auto* form = new QFormLayout;
    edtInch = new QLineEdit(QStringLiteral("7.9"), this);
    // Accepts one or two digits with an optional fraction of one or two digits: "7.9" and "12.25"
    // pass, "123" cannot be typed.
    edtInch->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{1,2}(\\.\\d{1,2})?")), edtInch));
    spnWidth = new QSpinBox(this);
    spnWidth->setRange(600, 3000);
    spnWidth->setValue(1024);
    spnHeight = new QSpinBox(this);
    spnHeight->setRange(480, 3000);
    spnHeight->setValue(768);
    form->addRow(QStringLiteral("屏幕尺寸(英寸)："), edtInch);
    form->addRow(QStringLiteral("宽度(像素):"), spnWidth);
    form->addRow(QStringLiteral("高度(像素):"), spnHeight);
    side->addLayout(form);
    auto* edits = new QHBoxLayout;
    btnSave = DialogButton(QStringLiteral("保存"), this);
    btnNew = DialogButton(QStringLiteral("新增"), this);
    btnDelete = DialogButton(QStringLiteral("删除"), this);
    edits->addWidget(btnSave);
    edits->addWidget(btnNew);
    edits->addWidget(btnDelete);
    side->addLayout(edits);
    side->addStretch();
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    side->addLayout(ButtonRow(btnOK, btnCancel));
    root->addLayout(side);

    connect(lstScreens, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the list can report row -1, which must not be used as an index; the edits then
        // keep their values.
        if (row < 0 || row >= m_screens.size())
            return;
        const TTabletScreen& s = m_screens.at(row);
        // Fifteen significant digits print 7.9 as "7.9", without the tail of its binary form.
        edtInch->setText(QString::number(s.Inch, 'g', 15));
        spnWidth->setValue(s.WidthPix);
        spnHeight->setValue(s.HeightPix);
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { saveScreen(false); });
    connect(btnNew, &QPushButton::clicked, this, [this] { saveScreen(true); });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        const int row = lstScreens->currentRow();
        if (row < 0 || row >= m_screens.size())
            return;
        TqmGuarded(this, [&] {
            TMenuLayoutService::DeleteTabletScreen(m_screens.at(row));
            fillScreens();
            // Keeps the selection near the deleted row. Deleting row 2 of three leaves two rows,
            // so row 1 is selected; deleting the only row gives -1, no selection. The signal is
            // not blocked here, so the edits follow the new row.
            lstScreens->setCurrentRow(std::min(row, lstScreens->count() - 1));
        });
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TqmGuarded(this, [&] { fillScreens(); });
}

void TfmTabletScreenSize::fillScreens()
{
    // m_screens is replaced before the rows are added, and the rows are added in its order, so a
    // row number stays a valid index into it.
    m_screens = TMenuLayoutService::GetTabletScreen(true);
    lstScreens->clear();
    for (const TTabletScreen& s : m_screens)
        lstScreens->addItem(
            TMenuLayoutService::GetTabletScreenText(s.Inch, s.WidthPix, s.HeightPix));
}

TTabletScreen TfmTabletScreenSize::edits() const
{
    TTabletScreen s;
    s.Inch = edtInch->text().toDouble();
    s.WidthPix = spnWidth->value();
    s.HeightPix = spnHeight->value();
    s.IsCustom = true;
    return s;
}

bool TfmTabletScreenSize::saveScreen(bool asNew)
{
    // The validator lets an unfinished entry such as "7." stand while typing, so the text is
    // checked again before it is saved.
    if (!IsScreenInchText(edtInch->text())) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("屏幕尺寸(英寸)格式不正确！"), this);
        edtInch->setFocus();
        return false;
    }
    const int row = lstScreens->currentRow();
    // The key names the entry being changed and comes from the screen as it was loaded, not from
    // the edits, which may already differ. It must be taken before fillScreens replaces m_screens.
    const QString oldKey = !asNew && row >= 0 && row < m_screens.size()
                               ? TMenuLayoutService::TabletScreenKey(m_screens.at(row))
                               : QString();
    const TTabletScreen screen = edits();
    // Starts false, so guarded work that stops before the assignment counts as not saved.
    bool saved = false;
    TqmGuarded(this, [&] {
        saved = TMenuLayoutService::SaveTabletScreen(screen, oldKey);
        fillScreens();
        const QString text =
            TMenuLayoutService::GetTabletScreenText(screen.Inch, screen.WidthPix, screen.HeightPix);
        for (int i = 0; i < lstScreens->count(); ++i)
            if (lstScreens->item(i)->text() == text) {
                // The saved screen is found again by its text, because the reload dropped the
                // selection. Blocking the signal keeps the row handler from rewriting the edits,
                // which LoadForm still reads after the dialog closes.
                const QSignalBlocker block(lstScreens);
                lstScreens->setCurrentRow(i);
            }
    });
    return saved;
}

void TfmTabletScreenSize::confirm()
{
    // With no row selected the edits are added as a new screen; otherwise the selected one is
    // changed. A failed save leaves the dialog open.
    if (saveScreen(lstScreens->currentRow() < 0))
        accept();
}

bool TfmTabletScreenSize::LoadForm(TTabletScreen& screen)
{
    TfmTabletScreenSize form(TqmWindows::GetWindows().DialogOwner());
    if (form.exec() != QDialog::Accepted)
        return false;
    screen = form.edits();
    return true;
}
