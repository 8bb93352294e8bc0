/*
 * Runs the modal dialogs of the tablet menu windows and the page commands that open them. A
 * LoadForm function builds its window on the stack, fills it, runs exec and changes the caller's
 * arguments only after acceptance, so a cancel leaves them as they were. What is stored on the way
 * differs: the screen size dialog saves and deletes at once, and the background dialog stores on
 * confirmation unless it was opened through Choose. The commands at the end take the page or
 * selected view from the preview control, run a dialog, apply its result to the layout and have
 * the control redraw.
 */
#include "TabletMenuDialogs.h"

#include "TabletMenuPages.h"
#include "TabletMenuPictures.h"
#include "qmEntityForm.h"
#include "qmSession.h"

#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmGuarded.h"
#include "qmMenuLayoutService.h"
#include "qmProductService.h"
#include "qmTabletPreview.h"
#include "qmTabletViews.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace TabletMenuChecks {

// Trims and parses first, then checks the range. value is set on every path, so the caller can put
// it into its box whatever the outcome: "14" gives 14 and no message, while "abc" and "95" each
// give 12 and their own message.
QString CheckFontSize(const QString& typed, int& value)
{
    bool ok = false;
    const int size = typed.trimmed().toInt(&ok);
    if (!ok) {
        value = kDefaultFontSize;
        return QStringLiteral("字体大小请输入数字！");
    }
    if (size < kMinFontSize || size > kMaxFontSize) {
        value = kDefaultFontSize;
        return QStringLiteral("字体大小在应 6 ~ 90 磅！");
    }
    value = size;
    return {};
}

// Looks at the width only when it is fixed; with isGroupWidth false even a width of 0 passes.
QString CheckGroupWidth(bool isGroupWidth, int width)
{
    if (isGroupWidth && width < kMinGroupWidth)
        return QStringLiteral("固定宽度必须大于50！");
    return {};
}

// Built at the first call and shared by the later ones, so the pattern is compiled once.
static const QRegularExpression& inchPattern()
{
    // Anchored at both ends, because match() would otherwise accept a hit inside longer text.
    // "7.9" and "10" match; "7.", "100" and "7.955" do not.
    static const QRegularExpression re(QStringLiteral("^\\d{1,2}(\\.\\d{1,2})?$"));
    return re;
}

bool IsScreenInchText(const QString& text)
{
    return inchPattern().match(text).hasMatch();
}

} // namespace TabletMenuChecks

using namespace TabletMenuChecks;

namespace {

QPushButton* dialogButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumSize(88, 44);
    return b;
}

// The returned row has no parent. The caller has to put it into a layout, which then owns it; the
// stretch in front keeps both buttons at the right.
QHBoxLayout* buttonRow(QPushButton* ok, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// These are suggestions and no limit: the boxes are editable, so a size missing here, such as 13,
// can be typed.
const QStringList& captionSizes()
{
    static const QStringList sizes{"6",  "8",  "10", "12", "14", "16", "18", "20",
                                   "24", "28", "30", "36", "40", "48", "64", "72"};
    return sizes;
}

// The box accepts any text. Whoever reads it has to convert and bound the text, as checkSize,
// updateSample and TfmCaptionGroup::Check do in their own ways.
QComboBox* sizeBox(const QStringList& sizes, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(sizes);
    box->setMinimumHeight(36);
    return box;
}

} // namespace

// ---- TfmSelectTypeset

TfmSelectTypeset::TfmSelectTypeset(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择菜品分类的排版方式"));
    auto* root = new QVBoxLayout(this);
    // Both radio buttons have the dialog as parent, so Qt makes them exclusive: checking one
    // clears the other.
    rbAll = new QRadioButton(QStringLiteral("统一排版方式"), this);
    rbFree = new QRadioButton(QStringLiteral("分页排版方式"), this);
    rbAll->setMinimumHeight(44);
    rbFree->setMinimumHeight(44);
    root->addWidget(rbAll);
    root->addWidget(rbFree);
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    root->addLayout(buttonRow(btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// True only when the user confirmed a type different from the one passed in. Confirming the same
// type returns false just like a cancel, so true means the caller has a change to carry out.
bool TfmSelectTypeset::LoadForm(QString& typesetType)
{
    TfmSelectTypeset form(TqmWindows::GetWindows().DialogOwner());
    (typesetType == TMenuLayoutService::TypesetFree ? form.rbFree : form.rbAll)->setChecked(true);
    if (form.exec() != QDialog::Accepted)
        return false;
    // A typesetType that is neither of the two values is shown as the uniform layout. Confirming
    // it then counts as a change, because chosen differs from the text that came in.
    const QString chosen =
        form.rbFree->isChecked() ? TMenuLayoutService::TypesetFree : TMenuLayoutService::TypesetAll;
    if (chosen == typesetType)
        return false;
    typesetType = chosen;
    return true;
}

// ---- TfmTabletScreenSize

TfmTabletScreenSize::TfmTabletScreenSize(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("平板屏幕尺寸管理"));
    auto* root = new QHBoxLayout(this);
    lstScreens = new QListWidget(this);
    root->addWidget(lstScreens);
    auto* side = new QVBoxLayout;
    auto* form = new QFormLayout;
    // The start values 7.9, 1024 and 768 stay in the fields until a row is selected. Pressing the
    // new button before that saves exactly these.
    edtInch = new QLineEdit(QStringLiteral("7.9"), this);
    // The validator compares the whole text, so its pattern needs no anchors. It lets unfinished
    // input such as "7." stand while the user types, which is why saveScreen checks the text
    // again.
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
    btnSave = dialogButton(QStringLiteral("保存"), this);
    btnNew = dialogButton(QStringLiteral("新增"), this);
    btnDelete = dialogButton(QStringLiteral("删除"), this);
    edits->addWidget(btnSave);
    edits->addWidget(btnNew);
    edits->addWidget(btnDelete);
    side->addLayout(edits);
    side->addStretch();
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    side->addLayout(buttonRow(btnOK, btnCancel));
    root->addLayout(side);

    // List rows and m_screens run in parallel, so the row serves as index into both. Row -1
    // arrives when the selection is lost, for instance on clearing the list, and leaves the fields
    // as they are.
    connect(lstScreens, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row >= m_screens.size())
            return;
        const TTabletScreen& s = m_screens.at(row);
        // Up to 15 significant digits without trailing zeros: 7.9 appears as "7.9" and 10 as "10",
        // both in the form IsScreenInchText accepts.
        edtInch->setText(QString::number(s.Inch, 'g', 15));
        // setValue holds the number to the spin box range, so a listed screen 500 pixels wide
        // would show as 600.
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
            // The selection stays near the deleted row. Deleting row 4 of five leaves four entries
            // and selects min(4, 3) = 3; deleting the sole entry gives -1, which means no
            // selection.
            lstScreens->setCurrentRow(std::min(row, lstScreens->count() - 1));
        });
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TqmGuarded(this, [&] { fillScreens(); });
}

// Reloads m_screens and rebuilds the list from it in the same order, which the handlers rely on
// when they index by row. The selection is lost, so callers that want one set it again afterwards.
void TfmTabletScreenSize::fillScreens()
{
    m_screens = TMenuLayoutService::GetTabletScreen(true);
    lstScreens->clear();
    for (const TTabletScreen& s : m_screens)
        lstScreens->addItem(
            TMenuLayoutService::GetTabletScreenText(s.Inch, s.WidthPix, s.HeightPix));
}

// Takes the fields as they stand. Inch text that cannot be converted would become 0, so saveScreen
// checks the format before it calls this, and LoadForm calls it only after a confirmed save.
TTabletScreen TfmTabletScreenSize::edits() const
{
    TTabletScreen s;
    s.Inch = edtInch->text().toDouble();
    s.WidthPix = spnWidth->value();
    s.HeightPix = spnHeight->value();
    s.IsCustom = true;
    return s;
}

// Saves the fields, either as a new entry or over the selected row, then reloads the list and
// selects the saved screen. Returns the answer of SaveTabletScreen, or false when the inch text is
// refused or the save did not complete.
bool TfmTabletScreenSize::saveScreen(bool asNew)
{
    if (!IsScreenInchText(edtInch->text())) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("屏幕尺寸(英寸)格式不正确！"), this);
        edtInch->setFocus();
        return false;
    }
    // The key is taken from the stored row, not from the fields, since the fields may already hold
    // a changed size. It stays empty for a new entry and when no row is selected.
    const int row = lstScreens->currentRow();
    const QString oldKey = !asNew && row >= 0 && row < m_screens.size()
                               ? TMenuLayoutService::TabletScreenKey(m_screens.at(row))
                               : QString();
    const TTabletScreen screen = edits();
    // Set outside the guarded block so that it stays false if the block is left before the save
    // returns.
    bool saved = false;
    TqmGuarded(this, [&] {
        saved = TMenuLayoutService::SaveTabletScreen(screen, oldKey);
        fillScreens();
        // Rows are found again by their text, because the refill may have moved the saved screen
        // to another place.
        const QString text =
            TMenuLayoutService::GetTabletScreenText(screen.Inch, screen.WidthPix, screen.HeightPix);
        for (int i = 0; i < lstScreens->count(); ++i)
            if (lstScreens->item(i)->text() == text) {
                // Selecting the row would run the currentRowChanged handler and write the row's
                // values into the fields. They already hold what was saved, so the signal is held
                // back.
                const QSignalBlocker block(lstScreens);
                lstScreens->setCurrentRow(i);
            }
    });
    return saved;
}

// Confirming includes saving: with no row selected the fields become a new entry, otherwise they
// replace the selected one. The dialog closes only when the save reported success.
void TfmTabletScreenSize::confirm()
{
    if (saveScreen(lstScreens->currentRow() < 0))
        accept();
}

// Hands out the contents of the fields, which match the screen just saved. Returning false does
// not undo anything: screens saved or deleted with the buttons during the dialog stay that way.
bool TfmTabletScreenSize::LoadForm(TTabletScreen& screen)
{
    TfmTabletScreenSize form(TqmWindows::GetWindows().DialogOwner());
    if (form.exec() != QDialog::Accepted)
        return false;
    screen = form.edits();
    return true;
}

// ---- TColorBox

TColorBox::TColorBox(QWidget* parent)
    : QPushButton(parent)
{
    setMinimumSize(80, 32);
    // Enter in the dialog's boxes confirms the dialog, never opens a colour.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { choose(); });
    SetArgb(m_argb);
}

// Emits no signal. Code that fills a box has to refresh whatever depends on the colour itself, as
// TfmMenuTitleFont::LoadForm does with updateSample.
void TColorBox::SetArgb(quint32 argb)
{
    m_argb = argb;
    // name() leaves the alpha out, so 0xFF2C2C2C is shown as "#2C2C2C". Its lightness of 44 is
    // below 128, which selects white text.
    const QColor colour = QColor::fromRgba(argb);
    setText(colour.name().toUpper());
    setStyleSheet(QStringLiteral("background-color:%1;color:%2")
                      .arg(colour.name(), colour.lightness() < 128 ? QStringLiteral("white")
                                                                   : QStringLiteral("black")));
}

void TColorBox::choose()
{
    QColorDialog dialog(QColor::fromRgba(m_argb), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QColor chosen = dialog.currentColor();
    // The dialog is not asked for an alpha value, so the one the box held is put back before the
    // colour is stored.
    chosen.setAlpha(qAlpha(m_argb));
    SetArgb(chosen.rgba());
    // Emitted after SetArgb, so that a listener calling Argb() gets the new colour.
    emit Changed();
}

// ---- TfmMenuTitleFont

TfmMenuTitleFont::TfmMenuTitleFont(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("菜品标题样式设置"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbxCaptionSize = sizeBox(captionSizes(), this);
    cbxPriceSize = sizeBox(captionSizes(), this);
    QStringList descSizes;
    for (int s = 6; s <= 20; s += 2)
        descSizes << QString::number(s);
    // The blank entry allows the detail size to be left open, and checkSize lets it pass. When the
    // size is read, blank text converts to 0 and is raised to 6.
    descSizes << QString();
    cbxDescSize = sizeBox(descSizes, this);
    clrCaption = new TColorBox(this);
    clrPrice = new TColorBox(this);
    clrDesc = new TColorBox(this);
    // Each size with the colour beside it.
    const auto sizeAndColour = [this](QComboBox* size, TColorBox* colour) {
        auto* row = new QHBoxLayout;
        row->addWidget(size, 1);
        row->addWidget(colour);
        connect(colour, &TColorBox::Changed, this, [this] { updateSample(); });
        return row;
    };
    form->addRow(QStringLiteral("菜品名称字体:"), sizeAndColour(cbxCaptionSize, clrCaption));
    form->addRow(QStringLiteral("菜品价格字体:"), sizeAndColour(cbxPriceSize, clrPrice));
    chkDisplayDesc = new QCheckBox(QStringLiteral("显示菜品详情"), this);
    form->addRow(chkDisplayDesc);
    form->addRow(QStringLiteral("菜品详情字体:"), sizeAndColour(cbxDescSize, clrDesc));
    root->addLayout(form);
    lblSample = new QLabel(this);
    lblSample->setMinimumHeight(120);
    root->addWidget(lblSample);
    chkApplyAll = new QCheckBox(QStringLiteral("当前字体设置应用到所有分类的布局中"), this);
    root->addWidget(chkApplyAll);
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    root->addLayout(buttonRow(btnOK, btnCancel));

    // lineEdit() returns an object here only because sizeBox made the boxes editable; a plain
    // combo box would give null.
    for (QComboBox* box : {cbxCaptionSize, cbxPriceSize, cbxDescSize}) {
        // A typed size is checked when the user leaves it or presses Enter.
        connect(box->lineEdit(), &QLineEdit::editingFinished, this,
                [this, box] { checkSize(box); });
        // Fires on every keystroke, so updateSample also sees half-typed sizes and has to cope
        // with them.
        connect(box, &QComboBox::currentTextChanged, this, [this] { updateSample(); });
    }
    connect(chkDisplayDesc, &QCheckBox::toggled, this, [this](bool on) {
        cbxDescSize->setEnabled(on);
        clrDesc->setEnabled(on);
        updateSample();
    });
    // Accepts without a check of its own. LoadForm clamps the sizes it reads, so none outside 6 to
    // 90 reaches the caller.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces a refused size with 12 and shows why. The detail box alone may be empty; the other two
// get the message about entering a number.
void TfmMenuTitleFont::checkSize(QComboBox* box)
{
    if (box == cbxDescSize && box->currentText().isEmpty())
        return;
    int value = 0;
    const QString message = CheckFontSize(box->currentText(), value);
    if (message.isEmpty())
        return;
    // The box is corrected before the message opens. The message window takes the focus, which can
    // make the line edit report editingFinished again, and by then the text has to be acceptable.
    box->setEditText(QString::number(value));
    TqmWindows::GetWindows().ShowMessage(message, this);
}

void TfmMenuTitleFont::updateSample()
{
    // Bounds whatever is being typed at the moment: "1" draws at 6, text that is no number
    // converts to 0 and also draws at 6, and "200" draws at 90.
    auto size = [](const QComboBox* box) {
        return std::clamp(box->currentText().toInt(), kMinFontSize, kMaxFontSize);
    };
    auto colour = [](quint32 argb) { return QColor::fromRgba(argb).name(); };
    // Each arg() call fills every place carrying the lowest number left. The unit after the price
    // therefore reuses the name's size and colour, and the four calls below have to keep this
    // order.
    QString html = QStringLiteral("<span style='font-size:%1px;color:%2'>干烧岩鲤</span> "
                                  "<span style='font-size:%3px;color:%4'>38</span>"
                                  "<span style='font-size:%1px;color:%2'>元/份</span>")
                       .arg(size(cbxCaptionSize))
                       .arg(colour(clrCaption->Argb()))
                       .arg(size(cbxPriceSize))
                       .arg(colour(clrPrice->Argb()));
    if (chkDisplayDesc->isChecked())
        html += QStringLiteral("<br><span style='font-size:%1px;color:%2'>"
                               "精选长江岩鲤，干烧入味</span>")
                    .arg(size(cbxDescSize))
                    .arg(colour(clrDesc->Argb()));
    lblSample->setText(html);
}

// The fonts and isDisplayDesc go both ways and change only on confirmation. isAplayAllPage is
// output only: its incoming value is not shown, and the check box starts cleared.
bool TfmMenuTitleFont::LoadForm(TCaptionFont& captionFont, TCaptionFont& priceFont,
                                TCaptionFont& descriptionFont, bool& isDisplayDesc,
                                bool& isAplayAllPage)
{
    TfmMenuTitleFont form(TqmWindows::GetWindows().DialogOwner());
    form.clrCaption->SetArgb(captionFont.Color);
    form.clrPrice->SetArgb(priceFont.Color);
    form.clrDesc->SetArgb(descriptionFont.Color);
    form.cbxCaptionSize->setEditText(QString::number(captionFont.Size));
    form.cbxPriceSize->setEditText(QString::number(priceFont.Size));
    form.cbxDescSize->setEditText(QString::number(descriptionFont.Size));
    form.chkDisplayDesc->setChecked(isDisplayDesc);
    // The toggled signal fires only on a change. The check box starts cleared with both detail
    // fields enabled, so a page without details would leave them enabled but for these two lines.
    form.cbxDescSize->setEnabled(isDisplayDesc);
    form.clrDesc->setEnabled(isDisplayDesc);
    // Needed when nothing above sent a signal: the boxes start at 6, so fonts of size 6 change no
    // text, and SetArgb is silent.
    form.updateSample();
    if (form.exec() != QDialog::Accepted)
        return false;
    // The same bounds as in the sample, so the page gets the sizes the user saw there.
    auto size = [](const QComboBox* box) {
        return std::clamp(box->currentText().toInt(), kMinFontSize, kMaxFontSize);
    };
    captionFont.Size = size(form.cbxCaptionSize);
    priceFont.Size = size(form.cbxPriceSize);
    descriptionFont.Size = size(form.cbxDescSize);
    captionFont.Color = form.clrCaption->Argb();
    priceFont.Color = form.clrPrice->Argb();
    descriptionFont.Color = form.clrDesc->Argb();
    isDisplayDesc = form.chkDisplayDesc->isChecked();
    isAplayAllPage = form.chkApplyAll->isChecked();
    return true;
}

// ---- TfmCaptionGroup

TfmCaptionGroup::TfmCaptionGroup(bool isSetCaptionNum, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("菜品标题组设置"));
    auto* root = new QVBoxLayout(this);
    auto* count = new QWidget(this);
    count->setObjectName(QStringLiteral("标题组中菜品数量"));
    auto* countForm = new QFormLayout(count);
    spnCount = new QSpinBox(count);
    // The range also bounds what Fill sets: an empty group shows 1, and a group of 40 would show
    // 30.
    spnCount->setRange(1, 30);
    countForm->addRow(QStringLiteral("标题数量:"), spnCount);
    countForm->addRow(new QLabel(QStringLiteral("数量范围为 1~ 30"), count));
    // Hides the row but keeps the spin box, which Fill still sets and LoadForm still reads.
    count->setVisible(isSetCaptionNum);
    root->addWidget(count);
    auto* form = new QFormLayout;
    chkDisplayCaption = new QCheckBox(this);
    edtCaption = new QLineEdit(this);
    cbxFontSize = sizeBox(captionSizes(), this);
    clrFont = new TColorBox(this);
    clrFont->SetArgb(0xFF2C2C2C);
    chkGroupWidth = new QCheckBox(QStringLiteral("标题宽度固定"), this);
    spnGroupWidth = new QSpinBox(this);
    spnGroupWidth->setRange(0, 5000);
    form->addRow(QStringLiteral("显示菜品标题组名称:"), chkDisplayCaption);
    form->addRow(QStringLiteral("标题名称:"), edtCaption);
    form->addRow(QStringLiteral("字体颜色:"), clrFont);
    form->addRow(QStringLiteral("字体尺寸:"), cbxFontSize);
    form->addRow(chkGroupWidth);
    form->addRow(QStringLiteral("固定宽度值:"), spnGroupWidth);
    form->addRow(new QLabel(QStringLiteral("标题宽度默认是自动计算宽度"), this));
    root->addLayout(form);
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    root->addLayout(buttonRow(btnOK, btnCancel));
    if (!isSetCaptionNum)
        setFixedHeight(380);
    connect(chkDisplayCaption, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    connect(chkGroupWidth, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    // All failures go into one message, a line for each, and the dialog stays open until Check
    // returns none.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        const QStringList failures = Check();
        if (failures.isEmpty())
            accept();
        else
            TqmWindows::GetWindows().ShowMessage(failures.join('\n'), this);
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The toggled signals report changes only, so the state at opening has to be set once by hand.
    updateEnabled();
}

// Disables fields without clearing them. A name typed and then switched off comes back when it is
// switched on again, and LoadForm hands its text over in either case.
void TfmCaptionGroup::updateEnabled()
{
    const bool shown = chkDisplayCaption->isChecked();
    edtCaption->setEnabled(shown);
    cbxFontSize->setEnabled(shown);
    clrFont->setEnabled(shown);
    spnGroupWidth->setEnabled(chkGroupWidth->isChecked());
}

// Copies the group's values into the fields. The group is only read here; confirmed values reach
// the layout through the preview control.
void TfmCaptionGroup::Fill(const TqmCaptionGroupLayout& group)
{
    spnCount->setValue(static_cast<int>(group.CatpionLayouts.size()));
    chkDisplayCaption->setChecked(group.IsDisplayCaption);
    edtCaption->setText(group.GroupCaption);
    cbxFontSize->setEditText(QString::number(group.GroupCaptionFont.Size));
    clrFont->SetArgb(group.GroupCaptionFont.Color);
    chkGroupWidth->setChecked(group.IsGroupWidth);
    spnGroupWidth->setValue(group.GroupWidth);
    updateEnabled();
}

// Gathers every failure instead of stopping at the first, and moves the focus to the first one in
// the order width, name, font size. Values of a switched-off option are not checked, so an empty
// name passes while the name is not displayed.
QStringList TfmCaptionGroup::Check()
{
    QStringList failures;
    QWidget* focus = nullptr;
    const QString width = CheckGroupWidth(chkGroupWidth->isChecked(), spnGroupWidth->value());
    if (!width.isEmpty()) {
        failures << width;
        focus = spnGroupWidth;
    }
    if (chkDisplayCaption->isChecked()) {
        if (edtCaption->text().trimmed().isEmpty()) {
            failures << QStringLiteral("菜品标题组的标题不能为空！");
            focus = focus ? focus : edtCaption;
        }
        // A size that is no whole number is a hint like the others, not an
        // error of the conversion.
        bool ok = false;
        const int size = cbxFontSize->currentText().trimmed().toInt(&ok);
        // This check has a lower bound only: 0, 1 and negative sizes are refused, 2 is accepted.
        // The upper limit of CheckFontSize does not apply to the group's name.
        if (!ok || size <= 1) {
            failures << (ok ? QStringLiteral("菜品字体必须大于1！")
                            : QStringLiteral("字体大小请输入数字！"));
            focus = focus ? focus : cbxFontSize;
        }
    }
    if (focus)
        focus->setFocus();
    return failures;
}

// True when confirmed. The values go to the control in a single call; with a null control they are
// dropped and only the answer remains. SetCaptionGroup gets no reference to the group, so the
// control has to have the same group selected.
bool TfmCaptionGroup::LoadForm(const TqmCaptionGroupLayout& group, bool isSetCaptionNum,
                               TqmTabletPreview* control)
{
    TfmCaptionGroup form(isSetCaptionNum, TqmWindows::GetWindows().DialogOwner());
    form.Fill(group);
    if (form.exec() != QDialog::Accepted)
        return false;
    if (control)
        control->SetCaptionGroup(form.chkDisplayCaption->isChecked(), form.edtCaption->text(),
                                 form.clrFont->Argb(), form.cbxFontSize->currentText().toInt(),
                                 form.chkGroupWidth->isChecked(), form.spnGroupWidth->value(),
                                 form.spnCount->value());
    return true;
}

// ---- TfmViewImage

TfmViewImage::TfmViewImage(const QImage& picture, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("查看大图"));
    auto* root = new QVBoxLayout(this);
    imgPicture = new QLabel(this);
    imgPicture->setAlignment(Qt::AlignCenter);
    // The label does not scale its pixmap, so maximizing gives the picture more room and leaves
    // its size alone.
    imgPicture->setPixmap(QPixmap::fromImage(picture));
    root->addWidget(imgPicture, 1);
    btnMaximize = dialogButton(QStringLiteral("最大查看"), this);
    btnClose = dialogButton(QStringLiteral("关闭"), this);
    root->addLayout(buttonRow(btnMaximize, btnClose));
    // The exclusive-or flips just the maximized flag and keeps the others, so the same button also
    // restores the window.
    connect(btnMaximize, &QPushButton::clicked, this,
            [this] { setWindowState(windowState() ^ Qt::WindowMaximized); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// A double click closes the viewer. A plain picture label does not consume mouse events, so clicks
// on the picture arrive here as well.
void TfmViewImage::mouseDoubleClickEvent(QMouseEvent*)
{
    reject();
}

void TfmViewImage::LoadForm(const QImage& picture)
{
    TfmViewImage form(picture, TqmWindows::GetWindows().DialogOwner());
    form.exec();
}

// ---- TfmBindingProduct

namespace {

const QColor kBoundElsewhere(108, 108, 108);

// Whole-row, single selection lets the dialog work with currentRow() alone. Editing is off, so the
// text of the hidden ID columns can be read back as data.
QTableWidget* grid(const QStringList& headers, QWidget* parent)
{
    auto* g = new QTableWidget(0, headers.size(), parent);
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(36);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

} // namespace

TfmBindingProduct::TfmBindingProduct(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("绑定菜品"));
    resize(900, 600);
    auto* root = new QVBoxLayout(this);
    edtSearch = new QLineEdit(this);
    edtSearch->setMinimumHeight(36);
    edtSearch->setPlaceholderText(QStringLiteral("查找菜品"));
    root->addWidget(edtSearch);
    auto* middle = new QHBoxLayout;
    // The hidden columns 2 and 3 carry the product and image IDs. choose() and showPicture() read
    // them by these numbers, so the order here and the order of cells in fillProducts have to
    // change together.
    grdProducts = grid({QStringLiteral("可选菜品"), QStringLiteral("是否已绑定"),
                        QStringLiteral("ProductID"), QStringLiteral("ImageID")},
                       this);
    grdProducts->setColumnHidden(2, true);
    grdProducts->setColumnHidden(3, true);
    grdProducts->setColumnWidth(0, 220);
    middle->addWidget(grdProducts, 2);
    auto* buttons = new QVBoxLayout;
    btnChoose = dialogButton(QStringLiteral("选择绑定->"), this);
    btnRemove = dialogButton(QStringLiteral("<-取消绑定"), this);
    buttons->addStretch();
    buttons->addWidget(btnChoose);
    buttons->addWidget(btnRemove);
    buttons->addStretch();
    middle->addLayout(buttons);
    // Column 1 is hidden and carries the product ID, which choose() compares and ChosenIDs()
    // returns.
    grdChosen = grid({QStringLiteral("已选菜品"), QStringLiteral("ID")}, this);
    grdChosen->setColumnHidden(1, true);
    middle->addWidget(grdChosen, 1);
    auto* pictureBox = new QVBoxLayout;
    imgPicture = new QLabel(this);
    imgPicture->setFixedSize(200, 160);
    imgPicture->setAlignment(Qt::AlignCenter);
    // A label has no click signal, so eventFilter watches it and opens the full-size picture.
    imgPicture->installEventFilter(this);
    lblPicture = new QLabel(QStringLiteral("菜品没有图片"), this);
    lblPicture->setWordWrap(true);
    pictureBox->addWidget(imgPicture);
    pictureBox->addWidget(lblPicture);
    pictureBox->addStretch();
    middle->addLayout(pictureBox);
    root->addLayout(middle, 1);
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    root->addLayout(buttonRow(btnOK, btnCancel));

    // Each change of the text runs the query again. The chosen list is a separate grid and keeps
    // its rows whatever is searched for.
    connect(edtSearch, &QLineEdit::textChanged, this,
            [this](const QString& text) { TqmGuarded(this, [&] { fillProducts(text); }); });
    connect(btnChoose, &QPushButton::clicked, this, [this] { choose(); });
    connect(grdProducts, &QTableWidget::cellDoubleClicked, this, [this] { choose(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { removeChosen(); });
    connect(grdChosen, &QTableWidget::cellDoubleClicked, this, [this] { removeChosen(); });
    connect(grdProducts, &QTableWidget::currentCellChanged, this,
            [this] { TqmGuarded(this, [&] { showPicture(); }); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Prepares the dialog for one picture or caption group. bindingIDs are its own products,
// pageBindingIDs those of the whole page. Products bound to anything else go into
// FBindingProductIDKey with their page and cannot be chosen; its own stay out of that table, so a
// product removed here can be chosen again.
void TfmBindingProduct::Open(const QStringList& bindingIDs, const QStringList& pageBindingIDs,
                             int pageNo, const QString& categoryID, int maxBindingNum)
{
    FCategoryID = categoryID;
    FPageNo = pageNo;
    FMaxBindingNum = std::max(1, maxBindingNum);
    FBindingProductIDKey.clear();
    // Stored bindings of this page are skipped. The caller's pageBindingIDs stand for it instead,
    // which BindSelectedView reads from the page being edited, unsaved changes included.
    for (const TProduct& p : TMenuLayoutService::GetLayoutBindingIDs(categoryID))
        if (p.PageNo != pageNo)
            FBindingProductIDKey.insert(p.ProductID, p.PageNo);
    // If the page binds A, B and C and this object holds A, then B and C are marked with the
    // current page and A stays free.
    for (const QString& id : pageBindingIDs)
        if (!bindingIDs.contains(id))
            FBindingProductIDKey.insert(id, pageNo);
    // Has to follow the loops above, since each product row looks up its state in
    // FBindingProductIDKey.
    fillProducts(QString());
    grdChosen->setRowCount(0);
    for (const QString& id : bindingIDs)
        addChosen(grdChosen->rowCount(), id, TProductService::GetProductNameByID(id, true));
}

// Rebuilds the product grid for the search text. The state column shows bindings as they were when
// the dialog opened; choosing a product does not alter it, and choose() catches repeats by looking
// through the chosen grid.
void TfmBindingProduct::fillProducts(const QString& search)
{
    grdProducts->setRowCount(0);
    const TqmDataSetPtr ds = TProductService::GetSearchCategoryAllProduct(FCategoryID, search);
    if (!ds)
        return;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const QString id = ds->AsString(QStringLiteral("ProductID"));
        const int row = grdProducts->rowCount();
        grdProducts->insertRow(row);
        const auto bound = FBindingProductIDKey.constFind(id);
        const bool isBound = bound != FBindingProductIDKey.constEnd();
        // Page numbers count from 0 internally and from 1 on screen, so page 0 is shown as
        // "第1页已绑定".
        const QString state = isBound ? QStringLiteral("第") + QString::number(*bound + 1) +
                                            QStringLiteral("页已绑定")
                                      : QStringLiteral("<可选>");
        const QStringList cells{ds->AsString(QStringLiteral("CodeName")), state, id,
                                ds->AsString(QStringLiteral("ImageID"))};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // The flag is kept as item data so that choose() can test it without reading the
            // displayed text.
            item->setData(Qt::UserRole, isBound);
            if (isBound)
                item->setForeground(kBoundElsewhere);
            grdProducts->setItem(row, c, item);
        }
    }
}

// row may equal the row count, which appends; a smaller one pushes the later rows down. The table
// takes ownership of the new items.
void TfmBindingProduct::addChosen(int row, const QString& id, const QString& name)
{
    grdChosen->insertRow(row);
    grdChosen->setItem(row, 0, new QTableWidgetItem(name));
    grdChosen->setItem(row, 1, new QTableWidgetItem(id));
}

// Has three outcomes: a product already chosen is only focused, one with room left is appended,
// and at the limit it replaces another. With a limit of 1, choosing B while A is listed leaves
// just B.
void TfmBindingProduct::choose()
{
    const int row = grdProducts->currentRow();
    // Products bound elsewhere are ignored without a message; their state column already names the
    // page.
    if (row < 0 || grdProducts->item(row, 0)->data(Qt::UserRole).toBool())
        return;
    const QString id = grdProducts->item(row, 2)->text();
    const QString name = grdProducts->item(row, 0)->text();
    for (int r = 0; r < grdChosen->rowCount(); ++r)
        if (grdChosen->item(r, 1)->text() == id) {
            grdChosen->setCurrentCell(r, 0);
            grdChosen->setFocus();
            return;
        }
    if (grdChosen->rowCount() < FMaxBindingNum) {
        addChosen(grdChosen->rowCount(), id, name);
        grdChosen->setCurrentCell(grdChosen->rowCount() - 1, 0);
        return;
    }
    // At the limit the focused choice gives way to the new one.
    const int replaced = std::max(0, grdChosen->currentRow());
    // Removing first and inserting at the same index keeps the place in the order. With no focused
    // row, the index was raised from -1 to 0, so the first choice gives way.
    grdChosen->removeRow(replaced);
    addChosen(replaced, id, name);
    grdChosen->setCurrentCell(replaced, 0);
}

void TfmBindingProduct::removeChosen()
{
    const int row = grdChosen->currentRow();
    if (row < 0)
        return;
    grdChosen->removeRow(row);
    // The selection stays in place so that several rows can be removed in a row: removing row 2 of
    // three leaves two and selects min(2, 1) = 1.
    if (grdChosen->rowCount() > 0)
        grdChosen->setCurrentCell(std::min(row, grdChosen->rowCount() - 1), 0);
}

// Resets the text, the label and m_picture before anything else. Each early return then leaves the
// "no picture" state, and a click cannot open the picture of the dish shown before.
void TfmBindingProduct::showPicture()
{
    lblPicture->setText(QStringLiteral("菜品没有图片"));
    imgPicture->clear();
    m_picture = QImage();
    const int row = grdProducts->currentRow();
    if (row < 0)
        return;
    const QString imageID = grdProducts->item(row, 3)->text();
    if (imageID.isEmpty())
        return;
    const std::unique_ptr<TImageData> image = TProductService::GetImageData(imageID);
    if (!image || image->GraphicImage().IsNull())
        return;
    // m_picture keeps the full size for the large view. The label gets a copy fitted to 200 x 160
    // with its proportions kept, so 800 x 400 becomes 200 x 100.
    m_picture = image->GraphicImage().Image;
    imgPicture->setPixmap(QPixmap::fromImage(m_picture).scaled(
        imgPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The size is divided by 1024 and written with English digit grouping: 2097152 bytes read
    // "2,048kb".
    lblPicture->setText(QStringLiteral("类型:") + image->FileSuffix() + QStringLiteral(";尺寸:") +
                        QString::number(m_picture.width()) + 'x' +
                        QString::number(m_picture.height()) + QStringLiteral("; ") +
                        QLocale(QLocale::English).toString(image->FileSize / 1024) +
                        QStringLiteral("kb"));
}

// Opens the large view when the mouse is released over a loaded picture. The event then takes its
// normal course through the base class.
bool TfmBindingProduct::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgPicture && event->type() == QEvent::MouseButtonRelease && !m_picture.isNull())
        TfmViewImage::LoadForm(m_picture);
    return QDialog::eventFilter(watched, event);
}

// Lists the IDs from top to bottom. BindSelectedView passes them to a caption group in this order.
QStringList TfmBindingProduct::ChosenIDs() const
{
    QStringList ids;
    for (int r = 0; r < grdChosen->rowCount(); ++r)
        ids << grdChosen->item(r, 1)->text();
    return ids;
}

// bindingIDs is both input and result. After a confirmation it may be empty, which means the user
// removed every binding.
bool TfmBindingProduct::LoadForm(QStringList& bindingIDs, const QStringList& pageBindingIDs,
                                 int pageNo, const QString& categoryID, int maxBindingNum)
{
    TfmBindingProduct form(TqmWindows::GetWindows().DialogOwner());
    form.Open(bindingIDs, pageBindingIDs, pageNo, categoryID, maxBindingNum);
    if (form.exec() != QDialog::Accepted)
        return false;
    bindingIDs = form.ChosenIDs();
    return true;
}

// ---- TfmBackgroundImage

TfmBackgroundImage::TfmBackgroundImage(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("页面底图设置"));
    resize(640, 520);
    auto* root = new QVBoxLayout(this);
    imgPicture = new QLabel(this);
    imgPicture->setMinimumSize(560, 380);
    imgPicture->setAlignment(Qt::AlignCenter);
    imgPicture->installEventFilter(this);
    root->addWidget(imgPicture, 1);
    lblInfo = new QLabel(this);
    root->addWidget(lblInfo);
    auto* row = new QHBoxLayout;
    btnUpload = dialogButton(QStringLiteral("上传底图"), this);
    btnClear = dialogButton(QStringLiteral("清除底图"), this);
    row->addWidget(btnUpload);
    row->addWidget(btnClear);
    row->addStretch();
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    root->addLayout(row);
    connect(btnUpload, &QPushButton::clicked, this, [this] { upload(); });
    // Only empties the window. A stored picture is not touched before the dialog is confirmed.
    connect(btnClear, &QPushButton::clicked, this, [this] { showImage(nullptr); });
    connect(btnOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmBackgroundImage::~TfmBackgroundImage() = default;

// Remembers the ID apart from the picture, because confirm() still needs it to replace or delete
// the stored picture after the shown one has changed. An empty ID means there is none to load.
void TfmBackgroundImage::Open(const QString& imageID)
{
    FImageID = imageID;
    showImage(imageID.isEmpty() ? nullptr : TProductService::GetImageData(imageID));
}

// Takes over the picture and makes FImageData match the display: a missing picture or one without
// image content ends as null. confirm(), the clear button and eventFilter all go by that one
// pointer.
void TfmBackgroundImage::showImage(std::unique_ptr<TImageData> image)
{
    FImageData = std::move(image);
    imgPicture->clear();
    lblInfo->clear();
    if (FImageData && !FImageData->GraphicImage().IsNull()) {
        // Only the label gets the scaled copy; FImageData keeps the full picture, which is the one
        // stored.
        imgPicture->setPixmap(
            QPixmap::fromImage(FImageData->GraphicImage().Image)
                .scaled(imgPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        lblInfo->setText(DishPictureFile::InfoLine(*FImageData));
    } else {
        FImageData.reset();
    }
    btnClear->setEnabled(FImageData != nullptr);
}

void TfmBackgroundImage::upload()
{
    const QString fileName =
        DishPictureFile::ChooseFile(this, QStringLiteral("图片文件 (*.png *.jpg *.jpeg)"));
    // Cancelling the file choice leaves the present picture in place.
    if (fileName.isEmpty())
        return;
    TqmGuarded(this, [&] {
        QString toast;
        std::unique_ptr<TImageData> image =
            DishPictureFile::Read(fileName, DishPictureFile::BackgroundRule(), toast);
        TqmEntityForm::ShowTip(toast, this);
        // The new picture is shown and held in FImageData; nothing is stored until the dialog is
        // confirmed.
        showImage(std::move(image));
    });
}

// Stores the picture under imageID, or deletes that picture when image is null, inside one
// transaction. Returns the ID the page has to carry from now on, which is empty when no background
// is left. The caller's image is altered: its ID and update time are set.
QString TfmBackgroundImage::StoreBackground(const QString& imageID, TImageData* image)
{
    QString result;
    TqmInTransaction(*TqmSession::GetSession(), [&] {
        if (image) {
            // The page's own picture row is replaced, not duplicated.
            image->ImageID = imageID;
            image->UpdateTime = TqmClock::Now();
            TProductService::UploadImageData(*image);
            // Read back after the upload, so that an ID assigned during it is the one returned.
            result = image->ImageID;
        } else {
            // Without a picture and without an ID there is nothing to delete.
            if (!imageID.isEmpty())
                TProductService::DeleteImage(imageID);
            result.clear();
        }
    });
    return result;
}

// In deferred mode, set by Choose, nothing is written and the picture waits in FImageData for the
// caller. Otherwise it is stored first, and if that fails the dialog stays open with the picture
// still in it.
void TfmBackgroundImage::confirm()
{
    if (m_deferred) {
        accept();
        return;
    }
    const bool stored =
        TqmGuarded(this, [&] { m_resultID = StoreBackground(FImageID, FImageData.get()); });
    if (stored)
        accept();
}

bool TfmBackgroundImage::eventFilter(QObject* watched, QEvent* event)
{
    // FImageData is null whenever no picture is displayed, so testing the pointer is enough before
    // the image is taken from it.
    if (watched == imgPicture && event->type() == QEvent::MouseButtonDblClick && FImageData)
        TfmViewImage::LoadForm(FImageData->GraphicImage().Image);
    return QDialog::eventFilter(watched, event);
}

// When this returns true the picture has already been stored or deleted, and imageID holds the
// resulting ID. Choose is the variant that writes nothing.
bool TfmBackgroundImage::LoadForm(QString& imageID)
{
    TfmBackgroundImage form(TqmWindows::GetWindows().DialogOwner());
    form.Open(imageID);
    if (form.exec() != QDialog::Accepted)
        return false;
    imageID = form.m_resultID;
    return true;
}

// Lets the user pick a background without storing it. The result goes to pending and imageID stays
// unchanged; a cancel leaves an earlier pending choice as it was.
bool TfmBackgroundImage::Choose(const QString& imageID, TPendingBackground& pending)
{
    TfmBackgroundImage form(TqmWindows::GetWindows().DialogOwner());
    form.m_deferred = true;
    // A choice not saved yet takes precedence over the stored picture. Changed with a null Image
    // means the user cleared the background, so the window opens empty instead of loading the
    // stored one again.
    if (pending.Changed) {
        form.FImageID = imageID;
        // The dialog works on a copy, because it owns its picture and may drop it while
        // pending.Image has to survive a cancel.
        form.showImage(pending.Image ? std::make_unique<TImageData>(*pending.Image) : nullptr);
    } else {
        form.Open(imageID);
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    // Set on every confirmation, even if the picture shown was left as it came.
    pending.Changed = true;
    pending.Image = std::move(form.FImageData);
    return true;
}

// ---- TfmLayoutTemplate

TfmLayoutTemplate::TfmLayoutTemplate(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择布局模版"));
    resize(860, 560);
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("模版类型"), this));
    lstKinds = new QListWidget(this);
    lstKinds->setFixedWidth(180);
    for (const auto& [text, kind] :
         {std::pair{QStringLiteral("自由底图模版"), TMenuLayoutService::LayoutStyleFree},
          std::pair{QStringLiteral("魔术线拼图模版"), TMenuLayoutService::LayoutStyleSplit}}) {
        auto* item = new QListWidgetItem(text, lstKinds);
        // The kind travels as item data, so the visible text can change without affecting the
        // filter in FillTemplates.
        item->setData(Qt::UserRole, kind);
        item->setSizeHint(QSize(160, 44));
    }
    left->addWidget(lstKinds);
    root->addLayout(left);
    auto* right = new QVBoxLayout;
    lstTemplates = new QListWidget(this);
    lstTemplates->setViewMode(QListView::IconMode);
    lstTemplates->setIconSize(QSize(160, 140));
    lstTemplates->setGridSize(QSize(190, 190));
    lstTemplates->setResizeMode(QListView::Adjust);
    lstTemplates->setMovement(QListView::Static);
    right->addWidget(lstTemplates, 1);
    btnSelect = dialogButton(QStringLiteral("选择"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    right->addLayout(buttonRow(btnSelect, btnCancel));
    root->addLayout(right, 1);

    connect(lstKinds, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            TqmGuarded(this,
                       [&] { FillTemplates(lstKinds->item(row)->data(Qt::UserRole).toString()); });
    });
    connect(lstTemplates, &QListWidget::itemDoubleClicked, this, [this] { select(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { select(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FillTemplates(TMenuLayoutService::LayoutStyleSplit);
    // Has to come after the connect above: selecting the row runs the handler, which fills the
    // list with the templates of that row's kind.
    lstKinds->setCurrentRow(0);
}

// Lists the templates of one kind. Thumbnails are looked up in the Layout folder below the
// settings folder.
void TfmLayoutTemplate::FillTemplates(const QString& layoutType)
{
    lstTemplates->clear();
    const QDir folder(QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Layout")));
    for (const std::optional<TLayoutTemplate>& t : TMenuLayoutService::GetLayoutTemplates()) {
        // Entries can be empty optionals; they are skipped together with templates of the other
        // kind.
        if (!t || t->LayoutType != layoutType)
            continue;
        auto* item = new QListWidgetItem(t->Name, lstTemplates);
        // select() cuts this prefix off by its length, so both places have to use the same text.
        item->setData(Qt::UserRole, QStringLiteral("FileID=") + t->FileID);
        // A template without a readable thumbnail is still listed, by name and without an icon.
        if (!t->Thumbnail.isEmpty()) {
            const QImage thumbnail(folder.filePath(t->Thumbnail));
            if (!thumbnail.isNull())
                item->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
        }
    }
}

// Loads the chosen template anew by its ID and accepts only when that yields one. Otherwise the
// list is refreshed and the dialog stays open.
void TfmLayoutTemplate::select()
{
    QListWidgetItem* item = lstTemplates->currentItem();
    if (!item)
        return;
    // Drops the prefix put in by FillTemplates: "FileID=abc" gives "abc".
    const QString fileID =
        item->data(Qt::UserRole).toString().mid(QStringLiteral("FileID=").size());
    TqmGuarded(this, [&] { m_chosen = TMenuLayoutService::GetLayoutTemplate(fileID); });
    if (!m_chosen) {
        // The file changed since the list was filled.
        FillTemplates(lstKinds->currentItem()->data(Qt::UserRole).toString());
        return;
    }
    accept();
}

// QDialog would close on Escape. The key is consumed here, so the dialog stays open; other keys
// keep their usual effect.
void TfmLayoutTemplate::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// An empty result means cancelled. After acceptance there is a template, since select() does not
// accept without one.
std::optional<TLayoutTemplate> TfmLayoutTemplate::LoadForm()
{
    TfmLayoutTemplate form(TqmWindows::GetWindows().DialogOwner());
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.Chosen();
}

// ---- TfmMenuTitleLocation

TfmMenuTitleLocation::TfmMenuTitleLocation(bool isOrdinaryPage, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("菜品标题布局位置设置"));
    auto* root = new QVBoxLayout(this);
    rbCenter = new QRadioButton(QStringLiteral("位于图片中间(可再自由拖动)"), this);
    rbBottom = new QRadioButton(QStringLiteral("固定在图片底部"), this);
    rbOutRight = new QRadioButton(QStringLiteral("固定在图片右边(外边)"), this);
    rbOutBottom = new QRadioButton(QStringLiteral("固定在图片底部(外边)"), this);
    for (QRadioButton* rb : {rbCenter, rbBottom, rbOutRight, rbOutBottom}) {
        rb->setMinimumHeight(44);
        root->addWidget(rb);
    }
    // Outside places need room beside the picture, which a split page's
    // cells do not leave; a free page shows its caption below instead.
    rbBottom->setVisible(!isOrdinaryPage);
    rbOutRight->setVisible(isOrdinaryPage);
    rbOutBottom->setVisible(isOrdinaryPage);
    chkWholePage = new QCheckBox(QStringLiteral("布局位置设置应用到当前页面中"), this);
    chkWholePage->setMinimumHeight(44);
    root->addWidget(chkWholePage);
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    root->addLayout(buttonRow(btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Checks the button for the style, with the centre standing in for styles that have no button of
// their own. A style whose button is hidden for this kind of page is still checked, so confirming
// without a click hands the same style back.
void TfmMenuTitleLocation::Select(TCaptionLocationStyle style)
{
    switch (style) {
    case TCaptionLocationStyle::clsBottom:
        rbBottom->setChecked(true);
        break;
    case TCaptionLocationStyle::clsOutRight:
        rbOutRight->setChecked(true);
        break;
    case TCaptionLocationStyle::clsOutBottom:
        rbOutBottom->setChecked(true);
        break;
    default:
        rbCenter->setChecked(true);
        break;
    }
}

// The centre is the fallback, so a style that Select mapped to it comes back as clsPinCenter once
// the dialog is confirmed.
TCaptionLocationStyle TfmMenuTitleLocation::Chosen() const
{
    if (rbBottom->isChecked())
        return TCaptionLocationStyle::clsBottom;
    if (rbOutRight->isChecked())
        return TCaptionLocationStyle::clsOutRight;
    if (rbOutBottom->isChecked())
        return TCaptionLocationStyle::clsOutBottom;
    return TCaptionLocationStyle::clsPinCenter;
}

// isWholePage is output only; the check box starts cleared whatever comes in.
bool TfmMenuTitleLocation::LoadForm(TCaptionLocationStyle& style, bool isOrdinaryPage,
                                    bool& isWholePage)
{
    TfmMenuTitleLocation form(isOrdinaryPage, TqmWindows::GetWindows().DialogOwner());
    form.Select(style);
    if (form.exec() != QDialog::Accepted)
        return false;
    style = form.Chosen();
    isWholePage = form.chkWholePage->isChecked();
    return true;
}

// ---- TfmSegmentRotate

TfmSegmentRotate::TfmSegmentRotate(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("旋转任意角度"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    spnAngle = new QSpinBox(this);
    // The spin box takes whole degrees and holds typed values to one full turn in either
    // direction.
    spnAngle->setRange(-360, 360);
    spnAngle->setValue(30);
    spnAngle->setMinimumHeight(36);
    form->addRow(QStringLiteral("旋转角度:"), spnAngle);
    root->addLayout(form);
    root->addWidget(new QLabel(QStringLiteral("旋转范围为 -360°~ 360°"), this));
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    root->addLayout(buttonRow(btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- the shared page commands

namespace TabletMenuCommands {

QComboBox* NewZoomBox(QWidget* parent, TqmTabletPreview* control)
{
    static const std::pair<const char*, double> zooms[] = {
        {"20%", 0.2},  {"50%", 0.5}, {"80%", 0.8}, {"100%", 1}, {"120%", 1.2},
        {"150%", 1.5}, {"200%", 2},  {"300%", 3},  {"400%", 4}, {"500%", 5}};
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cbxZoom"));
    box->setPlaceholderText(QStringLiteral("缩放"));
    for (const auto& [text, factor] : zooms)
        box->addItem(QString::fromLatin1(text), factor);
    // Adding the first item made it current. Resetting to -1 brings up the placeholder, so no zoom
    // is claimed before the user picks one.
    box->setCurrentIndex(-1);
    // activated reports choices by the user only, also when the same entry is picked again, so
    // 100% can be reapplied after the zoom changed by other means. With control as context the
    // connection ends when the control is destroyed.
    QObject::connect(box, &QComboBox::activated, control, [box, control](int index) {
        control->SetZoom(box->itemData(index).toDouble());
    });
    return box;
}

// Returns false when there is no page or the user cancels. The dialog gets references to the
// page's own fonts and writes them on confirmation, so a cancel leaves the page unchanged.
bool ChangePageFonts(TqmTabletPreview& control)
{
    TqmPageLayout* page = control.PageLayout();
    if (!page)
        return false;
    bool isDisplayDesc = page->IsDisplayDesc;
    bool isApplyAll = false;
    if (!TfmMenuTitleFont::LoadForm(page->CaptionFont, page->PriceFont, page->DescriptionFont,
                                    isDisplayDesc, isApplyAll))
        return false;
    page->IsDisplayDesc = isDisplayDesc;
    // The geometry is worked out again with the new font sizes before the redraw uses it.
    page->Calculate();
    control.UpdateDraw();
    // The fonts go to the other layouts at once, as JSON taken from this page, while the page
    // itself is so far only marked as changed.
    if (isApplyAll)
        TMenuLayoutService::UpdateAllFont(
            TMenuLayoutService::JsonText(TMenuLayoutService::GetJsonSOFromFont(*page)));
    // The new fonts are an edit of the page like any other: leaving the page
    // saves them, closing asks first.
    control.SetIsLayoutChanged(true);
    return true;
}

// Needs a selected caption group; the type test has to come before the static_cast, which checks
// nothing itself. The dialog's answer is not used because LoadForm already passes confirmed values
// to the control.
void SetSelectedCaptionGroup(TqmTabletPreview& control, bool isSetCaptionNum, QWidget* parent)
{
    TqmItemView* view = control.GetSelectedView();
    if (!view || view->ViewType() != TViewType::vtCaptionGroup) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请先选择要设置的菜品标题组！"),
                                             parent);
        return;
    }
    auto* group = static_cast<TqmCaptionGroupView*>(view)->GetLayout();
    TfmCaptionGroup::LoadForm(*group, isSetCaptionNum, &control);
}

// Binds dishes to the selected picture or caption group. It collects the IDs bound now, lets the
// user change them in TfmBindingProduct and writes them back, then marks the layout changed,
// recalculates and redraws. Without a page or a suitable selection the user gets a message and
// nothing changes.
void BindSelectedView(TqmTabletPreview& control, const QString& categoryID, int pageNo,
                      QWidget* parent)
{
    TqmItemView* view = control.GetSelectedView();
    TqmPageLayout* page = control.PageLayout();
    if (!view || !page) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("请先选择需要绑定菜品的图片或标题对象！"), parent);
        return;
    }
    const bool isGroup = view->ViewType() == TViewType::vtCaptionGroup;
    // Only captions that have a dish are collected: a group holding A, an unbound caption and C
    // opens the dialog with A and C.
    QStringList ids;
    if (isGroup) {
        for (const auto& caption :
             static_cast<TqmCaptionGroupView*>(view)->GetLayout()->CatpionLayouts)
            if (!caption->CaptionValue.ID.isEmpty())
                ids << caption->CaptionValue.ID;
    } else if (view->ViewType() == TViewType::vtImageCaption) {
        const TqmImageLayout* image = static_cast<TqmImageView*>(view)->GetLayout();
        // A picture may come without a caption layout; it then opens the dialog with nothing
        // chosen.
        if (image->CaptionLayout && !image->CaptionLayout->CaptionValue.ID.isEmpty())
            ids << image->CaptionLayout->CaptionValue.ID;
    } else {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("请先选择需要绑定菜品的图片或标题对象！"), parent);
        return;
    }
    // A picture takes one dish. A group takes up to 30, the same limit as the count field of
    // TfmCaptionGroup.
    if (!TfmBindingProduct::LoadForm(ids, TMenuLayoutService::GetLayoutObjectBindingIDs(*page),
                                     pageNo, categoryID, isGroup ? 30 : 1))
        return;
    if (isGroup) {
        control.SetCaptionGroupID(ids);
    } else {
        TqmImageLayout* image = static_cast<TqmImageView*>(view)->GetLayout();
        // An empty list after confirmation means the dish was removed, so the picture is reset
        // instead of getting an ID.
        if (ids.isEmpty()) {
            image->SetDefaultValue();
        } else {
            // The ID is written to the picture and to its caption. The caption's copy is the one
            // read above when the dialog opens next time.
            image->ID = ids.first();
            if (image->CaptionLayout)
                image->CaptionLayout->CaptionValue.ID = ids.first();
        }
    }
    control.SetIsLayoutChanged(true);
    page->Calculate();
    control.UpdateDraw();
}

// Changes the background with immediate storage: when LoadForm returns true the picture is already
// stored or deleted, while the page in the control gets its new ID and is only marked as changed.
bool ChangeBackground(TqmTabletPreview& control)
{
    TqmPageLayout* page = control.PageLayout();
    if (!page)
        return false;
    QString imageID = page->BGImageID;
    if (!TfmBackgroundImage::LoadForm(imageID))
        return false;
    page->BGImageID = imageID;
    // Cleared before loading, so a page whose new picture cannot be loaded shows none instead of
    // the old one.
    page->BGImage = QImage();
    if (!imageID.isEmpty())
        if (const std::unique_ptr<TImageData> image = TProductService::GetImageData(imageID))
            page->BGImage = ProductService::GraphicToIGPImage(image->GraphicImage());
    control.SetIsLayoutChanged(true);
    control.UpdateDraw();
    return true;
}

// The deferred counterpart of ChangeBackground. Only the image drawn changes; BGImageID keeps the
// stored ID, because the picture in pending has not been stored yet.
bool ChooseBackground(TqmTabletPreview& control, TPendingBackground& pending)
{
    TqmPageLayout* page = control.PageLayout();
    if (!page || !TfmBackgroundImage::Choose(page->BGImageID, pending))
        return false;
    page->BGImage =
        pending.Image ? ProductService::GraphicToIGPImage(pending.Image->GraphicImage()) : QImage();
    control.SetIsLayoutChanged(true);
    control.UpdateDraw();
    return true;
}

void OpenDishPictures()
{
    const QStringList params{QStringLiteral("OPEN_MODE=ONLE_IMAGE")};
    TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningMenu"), QString(), &params);
}

// Applies the entry chosen in the screen list and returns its screen. An empty result means this
// call applied nothing: the user was sent through the size dialog, or the entry carries no screen.
std::optional<TTabletScreen> ChooseScreen(QComboBox* list, int index, int lastIndex,
                                          TqmTabletPreview& control)
{
    if (TabletMenuPages::IsNewScreenEntry(list, index)) {
        TTabletScreen screen;
        if (TfmTabletScreenSize::LoadForm(screen)) {
            TabletMenuPages::FillScreenSizes(list);
            const int entry = TabletMenuPages::FindScreenEntry(list, screen.Inch, screen.WidthPix,
                                                               screen.HeightPix);
            if (entry >= 0) {
                // Unlike below, the signal is not blocked, so a handler that follows index changes
                // runs for the new entry and can apply it. This call then has nothing to return.
                list->setCurrentIndex(entry);
                return std::nullopt;
            }
        }
        // Cancelled, or the screen is not in the list. The former entry is shown again without a
        // signal, because the control still has its former screen.
        const QSignalBlocker block(list);
        list->setCurrentIndex(lastIndex);
        return std::nullopt;
    }
    const std::optional<TTabletScreen> screen = TabletMenuPages::EntryScreen(list, index);
    if (!screen)
        return std::nullopt;
    // The size is changed before the zoom, so that fitting to the window is requested for the new
    // screen.
    control.ChangeTabletScreen(screen->Inch, screen->WidthPix, screen->HeightPix);
    control.SetFixZoom(TqmZoomType::ztFitWindowSize);
    control.SetIsLayoutChanged(true);
    return screen;
}

} // namespace TabletMenuCommands
