#include "WorkShift.h"

#include "CommonFunc.h"

#include "ClassOperations.h"
#include "DiningAmountParts.h"
#include "DiningBillCalc.h"
#include "ListPage.h"
#include "PosDevices.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmPosPrinter.h"
#include "qmPrintTaskClient.h"
#include "qmPrinterInfoCopy.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTemplatePrinter.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A closing transaction that found other figures than the window showed.
struct TFiguresChanged {};

// The rows of the shift's income in sight whatever the screen; the window
// with them stands on a 768-pixel screen.
constexpr int kRowsAlwaysShown = 4;
// What the window manager's title bar and frame take of the screen's height.
constexpr int kFrameAllowance = 48;

QString money(const TqmCurrency& value)
{
    return DiningBillCalc::MoneyText(value);
}

QString plain(const TqmCurrency& value)
{
    return FormatFloat(QStringLiteral("#,##0.00"), value.ToDouble());
}

QString userName()
{
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    return user ? user->Name : TqmAppEnv::getAppEnv()->UserName;
}

} // namespace

// ---- the figures

TWorkShiftFigures TWorkShiftFigures::Read(const QString& shiftID, const QString& posSiteID)
{
    TWorkShiftFigures f;
    TqmDataSetPtr last = TDiningService::GetLastHandOver(posSiteID);
    if (last && !last->IsEmpty())
        f.Balance = last->AsCurrency(QStringLiteral("BalanceAmount"));
    TqmDataSetPtr shift = TDiningService::GetWorkShiftByID(shiftID);
    if (shift && !shift->IsEmpty())
        f.Start = shift->AsDateTime(QStringLiteral("DocDate"));
    f.Income = TDiningService::GetIncomeAmountShift(shiftID);
    f.ICSaveIncome = TICCardService::GetICSaveIncomeAmountShift(shiftID);
    f.ICSave = TICCardService::GetICSaveAmountShift(shiftID);
    f.Discount = TDiningService::GetDiscountAmountShift(shiftID);
    f.AllDiscount = TDiningService::GetAllDiscountAmountShift(shiftID);
    f.CheckReturn = TDiningService::GetCheckReturnAmountShift(shiftID);
    f.HangUp = TDiningService::GetHangUpAmountShift(shiftID);
    f.CardPay = TDiningService::GetPayMethodAmountShift(shiftID, TDiningService::CardPayMethod);
    f.CardRefund = TDiningService::GetRefundAmountShift(shiftID, TDiningService::CardPayMethod);
    const QString cash = TDiningService::CashPayMethod;
    f.Cash = TDiningService::GetPayMethodAmountShift(shiftID, cash) +
             TICCardService::GetICSaveIncomeAmountShift(shiftID, cash) -
             TDiningService::GetRefundAmountShift(shiftID, cash);
    f.IncomePayMethods = TICCardService::GetICSaveIncomePayMethodAmountShift(shiftID);
    return f;
}

bool TWorkShiftFigures::SameAmounts(const TWorkShiftFigures& o) const
{
    return Balance == o.Balance && Income == o.Income && ICSaveIncome == o.ICSaveIncome &&
           ICSave == o.ICSave && Discount == o.Discount && AllDiscount == o.AllDiscount &&
           HangUp == o.HangUp && CheckReturn == o.CheckReturn && CardPay == o.CardPay &&
           CardRefund == o.CardRefund && Cash == o.Cash;
}

QList<TfmWorkShift::TIncomeRow> TfmWorkShift::incomeRows() const
{
    QList<TIncomeRow> rows;
    TqmDataSetPtr pays = TDiningService::GetIncomPayMethodShift(m_shiftID);
    QStringList tenders;
    for (pays->First(); !pays->Eof(); pays->Next()) {
        tenders << pays->AsString(QStringLiteral("PayMethodID"));
        TIncomeRow row;
        row.Name = pays->AsString(QStringLiteral("PayName"));
        row.Amount = pays->AsCurrency(QStringLiteral("PayAmount"));
        row.Face = pays->AsCurrency(QStringLiteral("FaceAmount"));
        row.IsFaceAmount = pays->AsBoolean(QStringLiteral("IsFaceAmout"));
        rows.append(row);
    }
    // The refunds by the tender they went back in (only the cash left the
    // drawer), as a receipt lists a bill's.
    TqmDataSetPtr refunds = TDiningService::GetRefundPayMethodShift(m_shiftID);
    for (const TDiningService::TRefundRow& r : TDiningService::RefundRows(*refunds, tenders)) {
        TIncomeRow refund;
        refund.Name = r.Name;
        refund.Amount = r.Amount;
        rows.append(refund);
    }
    return rows;
}

// ---- the window

TfmWorkShift::TfmWorkShift(QWidget* parent)
    : TqmEntityForm(parent)
{
    setWindowTitle(Caption());
    FPermissionID = QStringLiteral("_DINING_WORKSHIFT");
    FSaveTipMessage = QStringLiteral("交班成功...");
    buildWindow();
}

TfmWorkShift::~TfmWorkShift() = default;

void TfmWorkShift::buildWindow()
{
    auto* root = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);

    auto* handOver = new QWidget(m_pages);
    handOver->setObjectName(QStringLiteral("PageHandOver"));
    auto* page = new QVBoxLayout(handOver);
    // The window's own margins are the page's.
    page->setContentsMargins(0, 0, 0, 0);
    // The operator's name is cut to the window's width: a long one never
    // pushes the window and its buttons past the screen.
    lblOperator = new TqmElidedLabel(handOver);
    lblOperator->setObjectName(QStringLiteral("lblOperator"));
    QFont font = lblOperator->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    lblOperator->setFont(font);
    lblShiftTime = new QLabel(handOver);
    lblShiftTime->setObjectName(QStringLiteral("lblShiftTime"));
    auto* head = new QHBoxLayout;
    head->addWidget(lblOperator, 1);
    head->addWidget(new QLabel(QStringLiteral("当班"), handOver));
    head->addWidget(lblShiftTime);
    page->addLayout(head);

    // The window stands on a 768-pixel screen with its title bar and its
    // buttons: the amounts only shown take less height than the fields typed
    // in, and the income grid's rows are low.
    constexpr int kAmountHeight = 34;
    auto* grid = new QGridLayout;
    // The amounts close together: the room is the income grid's.
    grid->setVerticalSpacing(2);
    int row = 0;
    const auto add = [&](const QString& caption, QWidget* box, QWidget* after = nullptr) {
        grid->addWidget(new QLabel(caption, handOver), row, 0);
        grid->addWidget(box, row, 1);
        if (after)
            grid->addWidget(after, row, 2);
        ++row;
    };
    cxTextBalance = AmountBox(QStringLiteral("cxTextBalance"), handOver, kAmountHeight);
    add(QStringLiteral("前班余款:"), cxTextBalance);
    cxTextIncome = AmountBox(QStringLiteral("cxTextIncome"), handOver, kAmountHeight);
    add(QStringLiteral("本班收入:"), cxTextIncome);
    cxGridIncome = new QTableWidget(0, 3, handOver);
    cxGridIncome->setObjectName(QStringLiteral("cxGridIncome"));
    cxGridIncome->setHorizontalHeaderLabels(
        {QStringLiteral("收款方式"), QStringLiteral("金额"), QStringLiteral("面额")});
    cxGridIncome->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A row names its tender whole ("结账后退款（代金券）"), as the ticket
    // prints it: the columns are as wide as their texts.
    cxGridIncome->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxGridIncome->horizontalHeader()->setStretchLastSection(true);
    cxGridIncome->verticalHeader()->setDefaultSectionSize(24);
    cxGridIncome->verticalHeader()->hide();
    cxGridIncome->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addWidget(cxGridIncome, row, 1, 1, 2);
    // The grid takes the height the window has to spare, and scrolls the
    // rows beyond it: the window and its buttons stay on the screen however
    // many tenders the shift took and gave back.
    grid->setRowStretch(row++, 1);
    cxTextICSave = AmountBox(QStringLiteral("cxTextICSave"), handOver, kAmountHeight);
    lblICSaveValue = new QLabel(handOver);
    lblICSaveValue->setObjectName(QStringLiteral("lblICSaveValue"));
    add(QStringLiteral("充值卡收款:"), cxTextICSave, lblICSaveValue);
    lblICSavePayMethods = new TqmElidedLabel(handOver);
    lblICSavePayMethods->setObjectName(QStringLiteral("lblICSavePayMethods"));
    add(QStringLiteral("其中:"), lblICSavePayMethods);
    cxTextCash = AmountBox(QStringLiteral("cxTextCash"), handOver, kAmountHeight);
    add(QStringLiteral("钱箱现金:"), cxTextCash, new QLabel(CashNote(), handOver));
    cxTextTotal = AmountBox(QStringLiteral("cxTextTotal"), handOver, kAmountHeight);
    add(QStringLiteral("营业款总额:"), cxTextTotal, new QLabel(TotalNote(), handOver));
    cxTextAllDiscount = AmountBox(QStringLiteral("cxTextAllDiscount"), handOver, kAmountHeight);
    add(QStringLiteral("整单优惠:"), cxTextAllDiscount);
    cxTextDiscount = AmountBox(QStringLiteral("cxTextDiscount"), handOver, kAmountHeight);
    add(QStringLiteral("折扣额:"), cxTextDiscount);
    cxTextHangUp = AmountBox(QStringLiteral("cxTextHangUp"), handOver, kAmountHeight);
    add(QStringLiteral("挂账金额:"), cxTextHangUp);
    cxTextCheckReturn = AmountBox(QStringLiteral("cxTextCheckReturn"), handOver, kAmountHeight);
    add(QStringLiteral("退单额:"), cxTextCheckReturn);
    const auto moneyEdit = [handOver](const QString& name) {
        auto* edit = new QLineEdit(handOver);
        edit->setObjectName(name);
        edit->setMinimumHeight(44);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Money handed over is never below nothing, and is read as every
        // typed figure is: "12,5" stays as typed and is refused in words.
        SetFigureValidator(edit, 8, 2);
        return edit;
    };
    cxCurrencyHandIn = moneyEdit(QStringLiteral("cxCurrencyHandIn"));
    add(QStringLiteral("上交营业款："), cxCurrencyHandIn);
    cxCurrencyDown = moneyEdit(QStringLiteral("cxCurrencyDown"));
    add(QStringLiteral("下放营业款(额外)："), cxCurrencyDown);
    cxTextToHandOver = AmountBox(QStringLiteral("cxTextToHandOver"), handOver, kAmountHeight);
    add(QStringLiteral("待交接金额："), cxTextToHandOver);
    page->addLayout(grid);
    connect(cxCurrencyHandIn, &QLineEdit::textChanged, this, [this] { showBalance(); });
    connect(cxCurrencyDown, &QLineEdit::textChanged, this, [this] { showBalance(); });

    auto* buttons = new QHBoxLayout;
    const auto button = [handOver](const QString& name, const QString& caption) {
        auto* b = new QPushButton(caption, handOver);
        b->setObjectName(name);
        b->setMinimumSize(110, 48);
        b->setAutoDefault(false);
        return b;
    };
    cxBtnHandOver = button(QStringLiteral("cxBtnHandOver"), QStringLiteral("交班"));
    cxBtnPrint = button(QStringLiteral("cxBtnPrint"), QStringLiteral("打印交班记录"));
    cxBtnMoneyBox = button(QStringLiteral("cxBtnMoneyBox"), QStringLiteral("钱箱(F12)"));
    cxBtnCancel = button(QStringLiteral("cxBtnCancel"), QStringLiteral("取消"));
    GraphicBtnKeyboard = button(QStringLiteral("GraphicBtnKeyboard"), QStringLiteral("键盘"));
    // It types into the boxes; it takes no keys itself.
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(GraphicBtnKeyboard);
    buttons->addWidget(cxBtnPrint);
    buttons->addWidget(cxBtnMoneyBox);
    buttons->addStretch(1);
    buttons->addWidget(cxBtnHandOver);
    buttons->addWidget(cxBtnCancel);
    page->addLayout(buttons);
    connect(cxBtnHandOver, &QPushButton::clicked, this, &TfmWorkShift::HandOver);
    connect(cxBtnPrint, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { printTicket(true); }); });
    const auto drawer = [this] { TqmGuarded(this, [] { OpenMoneyBox(); }); };
    connect(cxBtnMoneyBox, &QPushButton::clicked, this, drawer);
    connect(new QShortcut(QKeySequence(Qt::Key_F12), this), &QShortcut::activated, this, drawer);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QWidget::close);
    // The touch keyboard types the money handed in and down; its enter key
    // is Enter, never "交班", which closes the shift for good.
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this, [this] {
        if (focusWidget() != cxCurrencyHandIn && focusWidget() != cxCurrencyDown)
            cxCurrencyHandIn->setFocus();
        TfmKeyboard::Toggle(this, FKeyboard, QString(), {cxCurrencyHandIn, cxCurrencyDown}, {});
    });
    m_pages->addWidget(handOver);

    auto* history = new QWidget(m_pages);
    history->setObjectName(QStringLiteral("PageHistory"));
    auto* historyLayout = new QVBoxLayout(history);
    historyLayout->addWidget(new QLabel(QStringLiteral("历史交班记录"), history));
    m_history = new TqmListPage(history, true);
    m_history->CommandBar()->hide();
    historyLayout->addWidget(m_history, 1);
    m_pages->addWidget(history);
    resize(860, 690);
}

bool TfmWorkShift::ClearEntity()
{
    return true;
}

bool TfmWorkShift::DoNewEntity(const QStringList* params)
{
    const bool handOverPage =
        DataParamValue(params, QStringLiteral("Page")) == QStringLiteral("HANDOVER");
    m_pages->setCurrentIndex(handOverPage ? 0 : 1);
    if (!handOverPage) {
        setWindowTitle(QStringLiteral("交班清单"));
        loadHistory();
        return TqmEntityForm::DoNewEntity(params);
    }
    m_shiftID = TqmAppEnv::getAppEnv()->WorkShiftID;
    m_figures = TWorkShiftFigures::Read(m_shiftID, TqmAppEnv::getAppEnv()->LocalPosSiteID);
    showFigures();
    return TqmEntityForm::DoNewEntity(params);
}

void TfmWorkShift::loadHistory()
{
    m_history->LoadList(QStringLiteral("..\\Setting\\List\\WorkShiftList.xml"));
}

void TfmWorkShift::showFigures()
{
    const TWorkShiftFigures& f = m_figures;
    lblOperator->setText(QStringLiteral("交班人:") + userName());
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    m_workShiftTime =
        f.Start.toString(format) + QStringLiteral("到") + TqmClock::Now().toString(format);
    lblShiftTime->setText(QStringLiteral("从 ") + f.Start.toString(format) +
                          QStringLiteral(" 到 ") + TqmClock::Now().toString(format));
    cxTextBalance->setText(money(f.Balance));
    cxTextIncome->setText(money(f.Income));
    cxTextICSave->setText(money(f.ICSaveIncome));
    lblICSaveValue->setText(QStringLiteral("(充值金额:") + money(f.ICSave) + QStringLiteral(")"));
    QString payMethods;
    for (const TIncomePayMethod& m : f.IncomePayMethods)
        payMethods += m.Name + QStringLiteral(":") + money(m.Amount) + QStringLiteral("  ");
    lblICSavePayMethods->setText(payMethods);
    cxTextCash->setText(money(f.Cash));
    cxTextTotal->setText(money(f.Total()));
    cxTextAllDiscount->setText(money(f.AllDiscount));
    cxTextDiscount->setText(money(f.Discount));
    cxTextHangUp->setText(money(f.HangUp));
    cxTextCheckReturn->setText(money(f.CheckReturn));

    // The income per pay method as paid and the refunds given, as the
    // ticket prints them; the drawer's cash is 钱箱现金.
    cxGridIncome->setRowCount(0);
    for (const TIncomeRow& income : incomeRows()) {
        const int r = cxGridIncome->rowCount();
        cxGridIncome->insertRow(r);
        cxGridIncome->setItem(r, 0, new QTableWidgetItem(income.Name));
        cxGridIncome->setItem(r, 1,
                              new QTableWidgetItem(DiningBillCalc::GridMoneyText(income.Amount)));
        cxGridIncome->setItem(r, 2,
                              new QTableWidgetItem(income.IsFaceAmount
                                                       ? DiningBillCalc::GridMoneyText(income.Face)
                                                       : QStringLiteral("[无]")));
    }
    fitIncomeGrid();
    showBalance();
}

void TfmWorkShift::fitIncomeGrid()
{
    QTableWidget* g = cxGridIncome;
    const int frame = 2 * g->frameWidth();
    const int head = g->horizontalHeader()->sizeHint().height();
    const int rowHeight = g->verticalHeader()->defaultSectionSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g);
    int wanted = frame + bar;
    for (int c = 0; c < g->columnCount(); ++c)
        wanted += std::max(static_cast<QAbstractItemView*>(g)->sizeHintForColumn(c),
                           g->horizontalHeader()->sectionSizeHint(c));
    // As wide as its texts while the screen has room beside the captions;
    // beyond that it scrolls sideways.
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const int room = area.width() - 240;
    g->setMinimumWidth(std::min(wanted, room));
    const int across = wanted > room ? bar : 0;
    // Up to four rows always in sight (two at least), as many more as the
    // screen's height leaves the window, the rest scrolled to.
    const int rows = std::max(g->rowCount(), 2);
    g->setMinimumHeight(frame + head + std::min(rows, kRowsAlwaysShown) * rowHeight + across);
    g->setMaximumHeight(frame + head + rows * rowHeight + across);
    // The window as tall as its rows want, within the screen: it is never
    // fitted by scrolling its buttons away.
    if (m_pages->currentIndex() == 0) {
        const int tall = minimumSizeHint().height() + g->maximumHeight() - g->minimumHeight();
        resize(width(),
               std::max(minimumSizeHint().height(),
                        std::min(std::max(height(), tall), area.height() - kFrameAllowance)));
    }
}

TqmCurrency TfmWorkShift::handIn() const
{
    return MoneyOfEdit(cxCurrencyHandIn);
}

TqmCurrency TfmWorkShift::handDown() const
{
    return MoneyOfEdit(cxCurrencyDown);
}

TqmCurrency TfmWorkShift::toHandOver() const
{
    return m_figures.Total() - handIn() + handDown();
}

void TfmWorkShift::showBalance()
{
    cxTextToHandOver->setText(money(toHandOver()));
}

bool TfmWorkShift::ValidateEntity()
{
    for (QLineEdit* edit : {cxCurrencyHandIn, cxCurrencyDown}) {
        if (IsNoFigure(edit->text())) {
            TqmWindows::GetWindows().ShowMessage(NotAFigureMessage(edit->text()), this);
            edit->setFocus();
            return false;
        }
    }
    // Only money in hand can be handed in.
    const TqmCurrency inHand = m_figures.Total() + handDown();
    if (handIn() > TqmCurrency() && handIn() > inHand) {
        TqmWindows::GetWindows().ShowMessage(HandInBeyondMessage(handIn(), inHand), this);
        cxCurrencyHandIn->setFocus();
        return false;
    }
    return true;
}

QString TfmWorkShift::HandInBeyondMessage(const TqmCurrency& handIn, const TqmCurrency& inHand)
{
    return QStringLiteral("上交营业款%1超过了手中的营业款%2，不能交班，请重新录入！")
        .arg(DiningBillCalc::MoneyText(handIn), DiningBillCalc::MoneyText(inHand));
}

bool TfmWorkShift::WriteEntity()
{
    m_figuresChanged = false;
    const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    try {
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            // The shift held against every other hand-over until this one
            // ends, and its figures as the book holds them now.
            TqmDataSetPtr shift =
                TDiningService::GetWorkShiftByID(m_shiftID, TqmRowLock::ForUpdate);
            if (!shift || shift->IsEmpty() ||
                shift->AsString(QStringLiteral("Status")) != TDiningService::ShiftOpen)
                throw TqmException(QStringLiteral("本班已经交班，不能重复交班！"));
            const TWorkShiftFigures now = TWorkShiftFigures::Read(m_shiftID, site);
            if (!now.SameAmounts(m_figures)) {
                m_figures = now;
                throw TFiguresChanged{};
            }
            shift->First();
            shift->Edit();
            shift->SetValue(QStringLiteral("HandTime"), TqmClock::Now());
            shift->SetValue(QStringLiteral("HandInAmount"), QVariant::fromValue(handIn()));
            shift->SetValue(QStringLiteral("DownAmount"), QVariant::fromValue(handDown()));
            shift->SetValue(QStringLiteral("BalanceAmount"), QVariant::fromValue(toHandOver()));
            shift->SetValue(QStringLiteral("Status"), TDiningService::ShiftClosed);
            shift->SetValue(QStringLiteral("IncomeAmount"), QVariant::fromValue(m_figures.Income));
            shift->SetValue(QStringLiteral("ICSaveAmount"),
                            QVariant::fromValue(m_figures.ICSaveIncome));
            shift->SetValue(QStringLiteral("DiningAmount"), QVariant::fromValue(m_figures.Total()));
            shift->SetValue(QStringLiteral("DiscountAmount"),
                            QVariant::fromValue(m_figures.Discount));
            shift->SetValue(QStringLiteral("HangUpAmount"), QVariant::fromValue(m_figures.HangUp));
            shift->SetValue(QStringLiteral("CashAmount"), QVariant::fromValue(m_figures.Cash));
            shift->SetValue(QStringLiteral("CheckReturnAmount"),
                            QVariant::fromValue(m_figures.CheckReturn));
            shift->SetValue(QStringLiteral("OperatorID"), TqmAppEnv::getAppEnv()->UserLoginID);
            shift->Post();
            TDiningService::SaveWorkShift(shift.get());
        });
    } catch (const TFiguresChanged&) {
        m_figuresChanged = true;
        return false;
    }
    FEntityID = m_shiftID;
    return true;
}

void TfmWorkShift::HandOver()
{
    if (!SaveEntity()) {
        if (m_figuresChanged) {
            showFigures();
            TqmWindows::GetWindows().ShowMessage(ChangedMessage(), this);
        }
        return;
    }
    // The shift is closed for good: whatever fails from here on is told,
    // and the program still restarts into the next shift.
    TqmGuarded(this, [this] { printTicket(false); });
    TqmGuarded(this, [] {
        const TqmMoneyBoxInfo box =
            TSettingService::GetMoneyBoxSettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID);
        if (box.IsMoneyBox && box.IsCheckOpenMoneyBox)
            OpenMoneyBox();
    });
    TqmWindows::GetWindows().ShowMessage(DoneMessage(), this);
    close();
    TqmClassOperations::Run(RestartClass(), RestartOperation());
}

TtpReportData TfmWorkShift::TicketData() const
{
    TtpReportData data;
    data.PrintTitle = QStringLiteral("交班表");
    const auto cell = [&data](const char* name, const QString& value) {
        data.AddStaticCell(QString::fromUtf8(name), value);
    };
    cell("交班日期", TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    // Headed like the station's receipts: the name they print, the book's
    // store name only while none is set.
    const QString printName =
        TSettingService::GetPosPrinterSettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID)
            .PrintTitle;
    cell("店名", printName.isEmpty() ? TqmAppEnv::getAppEnv()->StoreName : printName);
    cell("当班时间", m_workShiftTime);
    cell("交班人", userName());
    cell("营业款总额", cxTextTotal->text());
    cell("钱箱现金", cxTextCash->text());
    cell("前班余款", cxTextBalance->text());
    cell("本班收入", cxTextIncome->text());
    cell("充值卡收款", cxTextICSave->text());
    cell("整单优惠", cxTextAllDiscount->text());
    cell("菜品折扣", cxTextDiscount->text());
    cell("挂账金额", cxTextHangUp->text());
    cell("退单金额", cxTextCheckReturn->text());
    cell("上交营业款", money(handIn()));
    cell("下发营业款", money(handDown()));
    cell("营业款余额", cxTextToHandOver->text());

    // The rows the window shows: the pay lines as they were paid, and the
    // refunds after checkout as rows of their own per tender, so the rows
    // add up to 本班收入 as the receipts' do.
    TtpRowSetData& income = data.AddRowSet(QStringLiteral("收入行"));
    for (const TIncomeRow& paid : incomeRows()) {
        TtpRowData& r = income.AddRow();
        r.AddCell(QStringLiteral("收入类型"),
                  QStringLiteral("[") + paid.Name + QStringLiteral("]"));
        r.AddCell(QStringLiteral("收入金额"), plain(paid.Amount));
        // The face value on a row of its own: beside the amount it would not
        // fit the amount's column of a roll.
        if (paid.IsFaceAmount) {
            TtpRowData& face = income.AddRow();
            face.AddCell(QStringLiteral("收入类型"), TqmPosPrinter::FaceRowName());
            face.AddCell(QStringLiteral("收入金额"), plain(paid.Face));
        }
    }
    if (!m_figures.IncomePayMethods.isEmpty()) {
        TtpRowSetData& topUps = data.AddRowSet(QStringLiteral("充值支付方式行"));
        for (const TIncomePayMethod& m : m_figures.IncomePayMethods) {
            TtpRowData& r = topUps.AddRow();
            r.AddCell(QStringLiteral("充值支付方式"),
                      QStringLiteral("[") + m.Name + QStringLiteral("]"));
            r.AddCell(QStringLiteral("支付金额"), plain(m.Amount));
        }
    }
    TtpRowSetData& dishes = data.AddRowSet(QStringLiteral("菜品行"));
    TqmCurrency dishTotal;
    TqmDataSetPtr categories = TDiningService::GetProductCategoryAmountShift(m_shiftID);
    for (categories->First(); !categories->Eof(); categories->Next()) {
        const TqmCurrency amount = categories->AsCurrency(QStringLiteral("PayAmount"));
        dishTotal += amount;
        TtpRowData& r = dishes.AddRow();
        r.AddCell(QStringLiteral("消费类名"), categories->AsString(QStringLiteral("Name")));
        r.AddCell(QStringLiteral("消费金额"), plain(amount));
    }
    cell("菜品消费总金额", money(dishTotal));
    return data;
}

void TfmWorkShift::printTicket(bool isPreview)
{
    const TqmPosPrinterInfo pos =
        TSettingService::GetPosPrinterSettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID);
    const TtpReportData data = TicketData();
    if (isPreview) {
        TfmTemplatePrinter::Print(data, TtpTemplateType::tplWorkShift, CopyPosPrinterInfo(pos),
                                  true);
        return;
    }
    // The ticket goes to the print program, which keeps it until it printed.
    if (!NeedPrintProcess() ||
        !SendPrintTask(data, TtpTemplateType::tplWorkShift, CopyPosPrinterInfo(pos)))
        TqmWindows::GetWindows().ShowMessage(NoPrintProgramMessage(), this);
}

void TfmWorkShift::DoFormClose(QCloseEvent* event)
{
    // The floating keyboard goes with the window.
    TfmKeyboard::CloseWith(FKeyboard);
    TqmEntityForm::DoFormClose(event);
}

void TfmWorkShift::SetDataMessage(TqmDataMessage& dataMsg)
{
    // Nobody listens for hand-overs: the program restarts.
    Q_UNUSED(dataMsg);
}
