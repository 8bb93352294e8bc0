/*
 * Runs a modal pick of one dining table and hands back its ID. SelectTable loads the map first and
 * opens the window only if that read succeeded; after that, changes of the search text read the
 * tables again with the same status. The choose button, a double click and the floating keyboard's
 * action end in Choose, which stores the ID before accepting. Closing passes through done, which
 * also takes the keyboard down.
 */
#include "DiningTableSelect.h"

#include "DiningGrid.h"
#include "DiningItem.h"
#include "DiningWindowParts.h"
#include "KeyboardForm.h"
#include "qmDataSet.h"
#include "qmDiningTableService.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Matches the minimum height TouchButton gives its buttons, so the search box lines up with them.
constexpr int kTouchHeight = 44;

} // namespace

TfmDiningTableSelect::TfmDiningTableSelect(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningTableSelect"));
    setWindowTitle(QStringLiteral("选择餐台"));
    resize(800, 560);
    auto* root = new QVBoxLayout(this);
    dxLayoutLabeledItemTitle = TitleLabel(DefaultTitle(), this);
    root->addWidget(dxLayoutLabeledItemTitle);
    m_grid = new TDiningGrid(this);
    m_grid->setObjectName(QStringLiteral("DiningGrid"));
    root->addWidget(m_grid, 1);

    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("查询餐台:"), this));
    cxTextSearch = new QLineEdit(this);
    cxTextSearch->setObjectName(QStringLiteral("cxTextSearch"));
    cxTextSearch->setMinimumHeight(kTouchHeight);
    // The filter sees keys before the edit does, which lets searchKey take arrows and Enter for
    // the map.
    cxTextSearch->installEventFilter(this);
    search->addWidget(cxTextSearch, 1);
    cxBtnSearch = TouchButton(QStringLiteral("查找"), QString(), this);
    GraphicBtnKeyboard = TouchButton(QStringLiteral("触摸键盘"), QString(), this);
    GraphicBtnKeyboard->setObjectName(QStringLiteral("GraphicBtnKeyboard"));
    // The keyboard types into the search box, which keeps the focus.
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    cxBtnSave = TouchButton(QStringLiteral("选择(&S)"), QStringLiteral("OK_16_FORM_IMAGE"), this);
    cxBtnCancel =
        TouchButton(QStringLiteral("取消(&C)"), QStringLiteral("CANCEL_16_FORM_IMAGE"), this);
    search->addWidget(cxBtnSearch);
    search->addWidget(GraphicBtnKeyboard);
    search->addStretch();
    search->addWidget(cxBtnSave);
    search->addWidget(cxBtnCancel);
    root->addLayout(search);

    connect(cxTextSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!FLockSearch)
            LoadTables(FDiningStatus, text);
    });
    connect(cxBtnSearch, &QPushButton::clicked, this,
            [this] { LoadTables(FDiningStatus, cxTextSearch->text()); });
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this,
            &TfmDiningTableSelect::GraphicBtnKeyboardClick);
    connect(cxBtnSave, &QPushButton::clicked, this, &TfmDiningTableSelect::Choose);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked item is ignored: Choose takes the grid's current selection.
    connect(m_grid, &TDiningGrid::OnItemDoubleClick, this,
            [this](TDiningItem*, Qt::MouseButton, TDiningStatus) { Choose(); });
}

// Covers a dialog destroyed with its keyboard still open; after done the pointer is already null.
// Disconnecting first keeps signals of the closing keyboard from reaching a half-destroyed dialog.
TfmDiningTableSelect::~TfmDiningTableSelect()
{
    if (FKeyboard) {
        FKeyboard->disconnect(this);
        FKeyboard->close();
    }
}

QString TfmDiningTableSelect::SelectTable(const QString& diningStatus, const QString& caption,
                                          QWidget* parent)
{
    TfmDiningTableSelect dialog(TqmWindows::GetWindows().DialogOwner(parent));
    dialog.FDiningStatus = diningStatus;
    if (!caption.isEmpty()) {
        dialog.dxLayoutLabeledItemTitle->setText(caption);
        dialog.setWindowTitle(caption);
    }
    // A read that succeeds but finds no table still opens the window; only a failed one skips it.
    if (!dialog.LoadTables(diningStatus, QString()) || dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.FTableID;
}

// Does not store diningStatus: later reads from the search box use FDiningStatus, which
// SelectTable sets beforehand.
bool TfmDiningTableSelect::LoadTables(const QString& diningStatus, const QString& search)
{
    m_grid->Clear();
    bool read = true;
    try {
        const TqmDataSetPtr tables =
            TDiningTableService::GetDiningTableByStatus(diningStatus, QString(), QString(), search);
        for (tables->First(); !tables->Eof(); tables->Next())
            m_grid->AddItem(new TDiningItem(
                tables->AsString(QStringLiteral("TableID")),
                tables->AsString(QStringLiteral("Code")), tables->AsString(QStringLiteral("Name")),
                tables->AsString(QStringLiteral("DiningStatus")),
                QLatin1Char('[') + tables->AsString(QStringLiteral("TypeName")) +
                    QLatin1Char(']')));
    } catch (const std::exception& e) {
        // Drops cells added before the read failed halfway, so no partial map is left to choose
        // from.
        m_grid->Clear();
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        read = false;
    }
    m_grid->Render();
    if (m_grid->ItemCount() > 0)
        m_grid->SetSelectItemIndex(0);
    return read;
}

void TfmDiningTableSelect::Choose()
{
    const TDiningItem* item = m_grid->SelectItem();
    if (!item) {
        TqmWindows::GetWindows().ShowMessage(NoTableMessage(), this);
        return;
    }
    FTableID = item->TableID;
    accept();
}

QString TfmDiningTableSelect::Title() const
{
    return dxLayoutLabeledItemTitle->text();
}

bool TfmDiningTableSelect::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextSearch && event->type() == QEvent::KeyPress &&
        searchKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Left and Right serve the text cursor first and the map only at the ends of the text. With "ab"
// and the cursor after "a", Left moves the cursor to the start and the next Left selects the
// previous table; in an empty box both keys go straight to the map.
bool TfmDiningTableSelect::searchKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        m_grid->MoveSelectRow(m_grid->ViewSelectRow() - 1);
        return true;
    case Qt::Key_Down:
        m_grid->MoveSelectRow(m_grid->ViewSelectRow() + 1);
        return true;
    case Qt::Key_Left:
        if (cxTextSearch->cursorPosition() > 0)
            return false;
        if (m_grid->SelectItemIndex() > 0)
            m_grid->SetSelectItemIndex(m_grid->SelectItemIndex() - 1);
        return true;
    case Qt::Key_Right:
        if (cxTextSearch->cursorPosition() < cxTextSearch->text().size())
            return false;
        m_grid->SetSelectItemIndex(m_grid->SelectItemIndex() + 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter only moves the focus on and does not choose yet; returning true keeps the key from
        // the edit and the dialog.
        cxBtnSave->setFocus();
        return true;
    default:
        return false;
    }
}

void TfmDiningTableSelect::GraphicBtnKeyboardClick()
{
    // The keyboard button takes no focus itself, so this matters when the focus sits elsewhere,
    // for example on the choose button after Enter.
    if (!cxTextSearch->hasFocus())
        cxTextSearch->setFocus();
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("选择"), {cxTextSearch},
                        [this] { Choose(); });
}

void TfmDiningTableSelect::done(int result)
{
    // The floating keyboard goes with the window.
    if (FKeyboard) {
        // Clearing the member before close() means that code run by the closing finds no keyboard
        // here, and the destructor does not close it a second time.
        TfmKeyboard* keyboard = FKeyboard;
        FKeyboard = nullptr;
        keyboard->close();
    }
    QDialog::done(result);
}

TfmKeyboard* TfmDiningTableSelect::Keyboard() const
{
    return FKeyboard;
}
