#include "TabletMenuDialogs.h"

#include "qmGuarded.h"
#include "qmTabletPreview.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace TabletMenuChecks {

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

QString CheckGroupWidth(bool isGroupWidth, int width)
{
    if (isGroupWidth && width < kMinGroupWidth)
        return QStringLiteral("固定宽度必须大于50！");
    return {};
}

static const QRegularExpression& inchPattern()
{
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

QHBoxLayout* buttonRow(QPushButton* ok, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

const QStringList& captionSizes()
{
    static const QStringList sizes{"6",  "8",  "10", "12", "14", "16", "18", "20",
                                   "24", "28", "30", "36", "40", "48", "64", "72"};
    return sizes;
}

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

bool TfmSelectTypeset::LoadForm(QString& typesetType)
{
    TfmSelectTypeset form(TqmWindows::GetWindows().MainWindow());
    (typesetType == TMenuLayoutService::TypesetFree ? form.rbFree : form.rbAll)->setChecked(true);
    if (form.exec() != QDialog::Accepted)
        return false;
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
    edtInch = new QLineEdit(QStringLiteral("7.9"), this);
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

    connect(lstScreens, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row >= m_screens.size())
            return;
        const TTabletScreen& s = m_screens.at(row);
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
            lstScreens->setCurrentRow(std::min(row, lstScreens->count() - 1));
        });
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TqmGuarded(this, [&] { fillScreens(); });
}

void TfmTabletScreenSize::fillScreens()
{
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
    if (!IsScreenInchText(edtInch->text())) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("屏幕尺寸(英寸)格式不正确！"), this);
        edtInch->setFocus();
        return false;
    }
    const int row = lstScreens->currentRow();
    const QString oldKey = !asNew && row >= 0 && row < m_screens.size()
                               ? TMenuLayoutService::TabletScreenKey(m_screens.at(row))
                               : QString();
    const TTabletScreen screen = edits();
    bool saved = false;
    TqmGuarded(this, [&] {
        saved = TMenuLayoutService::SaveTabletScreen(screen, oldKey);
        fillScreens();
        const QString text =
            TMenuLayoutService::GetTabletScreenText(screen.Inch, screen.WidthPix, screen.HeightPix);
        for (int i = 0; i < lstScreens->count(); ++i)
            if (lstScreens->item(i)->text() == text) {
                const QSignalBlocker block(lstScreens);
                lstScreens->setCurrentRow(i);
            }
    });
    return saved;
}

void TfmTabletScreenSize::confirm()
{
    if (saveScreen(lstScreens->currentRow() < 0))
        accept();
}

bool TfmTabletScreenSize::LoadForm(TTabletScreen& screen)
{
    TfmTabletScreenSize form(TqmWindows::GetWindows().MainWindow());
    if (form.exec() != QDialog::Accepted)
        return false;
    screen = form.edits();
    return true;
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
    descSizes << QString();
    cbxDescSize = sizeBox(descSizes, this);
    form->addRow(QStringLiteral("菜品名称字体:"), cbxCaptionSize);
    form->addRow(QStringLiteral("菜品价格字体:"), cbxPriceSize);
    chkDisplayDesc = new QCheckBox(QStringLiteral("显示菜品详情"), this);
    form->addRow(chkDisplayDesc);
    form->addRow(QStringLiteral("菜品详情字体:"), cbxDescSize);
    root->addLayout(form);
    lblSample = new QLabel(this);
    lblSample->setMinimumHeight(120);
    root->addWidget(lblSample);
    chkApplyAll = new QCheckBox(QStringLiteral("当前字体设置应用到所有分类的布局中"), this);
    root->addWidget(chkApplyAll);
    btnOK = dialogButton(QStringLiteral("确定"), this);
    btnCancel = dialogButton(QStringLiteral("取消"), this);
    root->addLayout(buttonRow(btnOK, btnCancel));

    for (QComboBox* box : {cbxCaptionSize, cbxPriceSize, cbxDescSize}) {
        // A typed size is checked when the user leaves it or presses Enter.
        connect(box->lineEdit(), &QLineEdit::editingFinished, this,
                [this, box] { checkSize(box); });
        connect(box, &QComboBox::currentTextChanged, this, [this] { updateSample(); });
    }
    connect(chkDisplayDesc, &QCheckBox::toggled, this, [this](bool on) {
        cbxDescSize->setEnabled(on);
        updateSample();
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmMenuTitleFont::checkSize(QComboBox* box)
{
    if (box == cbxDescSize && box->currentText().isEmpty())
        return;
    int value = 0;
    const QString message = CheckFontSize(box->currentText(), value);
    if (message.isEmpty())
        return;
    box->setEditText(QString::number(value));
    TqmWindows::GetWindows().ShowMessage(message, this);
}

void TfmMenuTitleFont::updateSample()
{
    auto size = [](const QComboBox* box) {
        return std::clamp(box->currentText().toInt(), kMinFontSize, kMaxFontSize);
    };
    auto colour = [](quint32 argb) { return QColor::fromRgba(argb).name(); };
    QString html = QStringLiteral("<span style='font-size:%1px;color:%2'>干烧岩鲤</span> "
                                  "<span style='font-size:%3px;color:%4'>38</span>"
                                  "<span style='font-size:%1px;color:%2'>元/份</span>")
                       .arg(size(cbxCaptionSize))
                       .arg(colour(m_colors[0]))
                       .arg(size(cbxPriceSize))
                       .arg(colour(m_colors[1]));
    if (chkDisplayDesc->isChecked())
        html += QStringLiteral("<br><span style='font-size:%1px;color:%2'>"
                               "精选长江岩鲤，干烧入味</span>")
                    .arg(size(cbxDescSize))
                    .arg(colour(m_colors[2]));
    lblSample->setText(html);
}

bool TfmMenuTitleFont::LoadForm(TCaptionFont& captionFont, TCaptionFont& priceFont,
                                TCaptionFont& descriptionFont, bool& isDisplayDesc,
                                bool& isAplayAllPage)
{
    TfmMenuTitleFont form(TqmWindows::GetWindows().MainWindow());
    form.m_colors[0] = captionFont.Color;
    form.m_colors[1] = priceFont.Color;
    form.m_colors[2] = descriptionFont.Color;
    form.cbxCaptionSize->setEditText(QString::number(captionFont.Size));
    form.cbxPriceSize->setEditText(QString::number(priceFont.Size));
    form.cbxDescSize->setEditText(QString::number(descriptionFont.Size));
    form.chkDisplayDesc->setChecked(isDisplayDesc);
    form.cbxDescSize->setEnabled(isDisplayDesc);
    form.updateSample();
    if (form.exec() != QDialog::Accepted)
        return false;
    auto size = [](const QComboBox* box) {
        return std::clamp(box->currentText().toInt(), kMinFontSize, kMaxFontSize);
    };
    captionFont.Size = size(form.cbxCaptionSize);
    priceFont.Size = size(form.cbxPriceSize);
    descriptionFont.Size = size(form.cbxDescSize);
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
    spnCount->setRange(1, 30);
    countForm->addRow(QStringLiteral("标题数量:"), spnCount);
    countForm->addRow(new QLabel(QStringLiteral("数量范围为 1~ 30"), count));
    count->setVisible(isSetCaptionNum);
    root->addWidget(count);
    auto* form = new QFormLayout;
    chkDisplayCaption = new QCheckBox(this);
    edtCaption = new QLineEdit(this);
    cbxFontSize = sizeBox(captionSizes(), this);
    chkGroupWidth = new QCheckBox(QStringLiteral("标题宽度固定"), this);
    spnGroupWidth = new QSpinBox(this);
    spnGroupWidth->setRange(0, 5000);
    form->addRow(QStringLiteral("显示菜品标题组名称:"), chkDisplayCaption);
    form->addRow(QStringLiteral("标题名称:"), edtCaption);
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
    connect(btnOK, &QPushButton::clicked, this, [this] {
        const QStringList failures = Check();
        if (failures.isEmpty())
            accept();
        else
            TqmWindows::GetWindows().ShowMessage(failures.join('\n'), this);
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    updateEnabled();
}

void TfmCaptionGroup::updateEnabled()
{
    const bool shown = chkDisplayCaption->isChecked();
    edtCaption->setEnabled(shown);
    cbxFontSize->setEnabled(shown);
    spnGroupWidth->setEnabled(chkGroupWidth->isChecked());
}

void TfmCaptionGroup::Fill(const TqmCaptionGroupLayout& group)
{
    spnCount->setValue(static_cast<int>(group.CatpionLayouts.size()));
    chkDisplayCaption->setChecked(group.IsDisplayCaption);
    edtCaption->setText(group.GroupCaption);
    cbxFontSize->setEditText(QString::number(group.GroupCaptionFont.Size));
    FontColor = group.GroupCaptionFont.Color;
    chkGroupWidth->setChecked(group.IsGroupWidth);
    spnGroupWidth->setValue(group.GroupWidth);
    updateEnabled();
}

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

bool TfmCaptionGroup::LoadForm(const TqmCaptionGroupLayout& group, bool isSetCaptionNum,
                               TqmTabletPreview* control)
{
    TfmCaptionGroup form(isSetCaptionNum, TqmWindows::GetWindows().MainWindow());
    form.Fill(group);
    if (form.exec() != QDialog::Accepted)
        return false;
    if (control)
        control->SetCaptionGroup(form.chkDisplayCaption->isChecked(), form.edtCaption->text(),
                                 form.FontColor, form.cbxFontSize->currentText().toInt(),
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
    imgPicture->setPixmap(QPixmap::fromImage(picture));
    root->addWidget(imgPicture, 1);
    btnMaximize = dialogButton(QStringLiteral("最大查看"), this);
    btnClose = dialogButton(QStringLiteral("关闭"), this);
    root->addLayout(buttonRow(btnMaximize, btnClose));
    connect(btnMaximize, &QPushButton::clicked, this,
            [this] { setWindowState(windowState() ^ Qt::WindowMaximized); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmViewImage::mouseDoubleClickEvent(QMouseEvent*)
{
    reject();
}

void TfmViewImage::LoadForm(const QImage& picture)
{
    TfmViewImage form(picture, TqmWindows::GetWindows().MainWindow());
    form.exec();
}
