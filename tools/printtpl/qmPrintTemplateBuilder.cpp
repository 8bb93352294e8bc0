#include "qmPrintTemplateBuilder.h"

#include <QStringList>

namespace {

const QString Hide = QStringLiteral("#Hide=空隐藏行");

QString marker(const QString& name, const QString& options = {})
{
    return QLatin1Char('{') + name + options + QLatin1Char('}');
}

// A ticket laid out row by row over fixed columns: the last column holds the
// amounts, the columns before it the texts.
class Ticket {
public:
    Ticket(const QList<int>& widths, double fontSize)
    {
        m_sheet.DefaultStyle.FontName = QStringLiteral("宋体");
        m_sheet.DefaultStyle.FontSize = fontSize;
        m_sheet.DefaultStyle.VAlign = TqmVAlign::Center;
        for (int c = 0; c < widths.size(); ++c)
            m_sheet.SetColumnWidth(c, widths.at(c));
        m_lastCol = static_cast<int>(widths.size()) - 1;
    }

    TqmCellStyle Style(double sizeDelta = 0, bool bold = false,
                       TqmHAlign align = TqmHAlign::Left) const
    {
        TqmCellStyle s = m_sheet.DefaultStyle;
        s.FontSize += sizeDelta;
        s.Bold = bold;
        s.HAlign = align;
        s.WrapText = true;
        return s;
    }

    // A text across the whole width.
    void Line(const QString& text, const TqmCellStyle& style)
    {
        put(m_row, 0, m_lastCol, text, style);
        ++m_row;
    }

    // "label" in the first column, the value over the others. Both stand at
    // the top of the row: a value that wraps over several lines keeps its
    // label on its first line instead of between its lines.
    void Field(const QString& label, const QString& value, const QString& options = {})
    {
        TqmCellStyle s = Style();
        s.VAlign = TqmVAlign::Top;
        put(m_row, 0, 0, label, s);
        put(m_row, 1, m_lastCol, marker(value, options), s);
        ++m_row;
    }

    // "label" over the text columns, the amount right-aligned in the last.
    void Amount(const QString& label, const QString& value, const QString& options = {},
                bool bold = false)
    {
        put(m_row, 0, m_lastCol - 1, label, Style(0, bold));
        put(m_row, m_lastCol, m_lastCol, marker(value, options), Style(0, bold, TqmHAlign::Right));
        ++m_row;
    }

    // Column captions; an empty caption joins the column to the one before.
    void Captions(const QStringList& captions)
    {
        captionCells(captions, Style(0, true));
        ++m_row;
    }

    // One template row of a row set: the marker of each column (empty: the
    // column joins the one before, which then spans it in every copy).
    int Rows(const QString& set, const QStringList& names, double sizeDelta = 0)
    {
        for (int c = 0; c < names.size(); ++c) {
            if (names.at(c).isEmpty())
                continue;
            int span = 1;
            while (c + span < names.size() && names.at(c + span).isEmpty())
                ++span;
            QString options = QStringLiteral("#CellType=行#RowName=") + set;
            if (span > 1)
                options += QStringLiteral("#MergeCol=%1").arg(span);
            TqmCellStyle s = Style(sizeDelta);
            if (c > 0 && c + span - 1 == m_lastCol)
                s.HAlign = TqmHAlign::Right;
            // Amounts filled as plain numbers keep their two decimals in a
            // saved workbook.
            if (!RowAmountFormat.isEmpty() && names.at(c).endsWith(QStringLiteral("金额")))
                s.NumberFormat = RowAmountFormat;
            for (int k = c; k < c + span; ++k)
                m_sheet.CellAt(m_row, k).Style = s;
            m_sheet.SetText(m_row, c, marker(names.at(c), options));
        }
        return m_row++;
    }

    // Texts side by side, one per column from the first; an empty text
    // joins its column to the one before. Markers right-aligned, captions
    // left.
    void Cells(const QStringList& texts, double sizeDelta = 0)
    {
        int c = 0;
        while (c < texts.size()) {
            int right = c;
            while (right + 1 < texts.size() && texts.at(right + 1).isEmpty())
                ++right;
            const QString& text = texts.at(c);
            const bool isMarker = text.startsWith(QLatin1Char('{'));
            put(m_row, c, right, text,
                Style(sizeDelta, false, isMarker ? TqmHAlign::Right : TqmHAlign::Left));
            c = right + 1;
        }
        ++m_row;
    }

    // Two figures in a row of four columns: caption, value, caption, value.
    void Pairs(const QString& firstCaption, const QString& first, const QString& secondCaption,
               const QString& second)
    {
        Cells({firstCaption + QLatin1Char(':'), marker(first), secondCaption + QLatin1Char(':'),
               marker(second)});
    }

    // A thin empty row.
    // A dashed rule under the row written last.
    void Rule()
    {
        for (int c = 0; c <= m_lastCol; ++c) {
            TqmSheetCell& cell = m_sheet.CellAt(m_row - 1, c);
            cell.Style.Bottom = {TqmBorderStyle::Dashed, QColor()};
        }
    }

    TqmSheet Finish()
    {
        m_sheet.SetText(m_row, m_lastCol, QStringLiteral("{#结束}"));
        return m_sheet;
    }

    int LastCol() const { return m_lastCol; }

    // The number format of the amounts of row sets; none by default.
    QString RowAmountFormat;

private:
    void put(int row, int left, int right, const QString& text, const TqmCellStyle& style)
    {
        for (int c = left; c <= right; ++c)
            m_sheet.CellAt(row, c).Style = style;
        m_sheet.SetText(row, left, text);
        if (right > left)
            m_sheet.MergeCells({row, left, row, right});
    }

    void captionCells(const QStringList& items, const TqmCellStyle& style)
    {
        int c = 0;
        while (c < items.size()) {
            int right = c;
            while (right + 1 < items.size() && items.at(right + 1).isEmpty())
                ++right;
            TqmCellStyle s = style;
            if (c == m_lastCol || right == m_lastCol)
                s.HAlign = c == 0 ? TqmHAlign::Left : TqmHAlign::Right;
            put(m_row, c, right, items.at(c), s);
            c = right + 1;
        }
    }

    TqmSheet m_sheet;
    int m_row = 0;
    int m_lastCol = 0;
};

struct Paper {
    const char* Suffix;
    QList<int> Columns; // three columns, pixels at 96 dpi
};

// Column widths that fill the printable width of each roll.
const Paper RollPapers[] = {
    {"_58", {92, 44, 64}},
    {"_76", {136, 56, 78}},
    {"_80", {142, 60, 83}},
};

TqmSheet receipt(const Paper& paper)
{
    Ticket t(paper.Columns, 9);
    t.Line(marker(QStringLiteral("小票头第一行"), Hide), t.Style(0, false, TqmHAlign::Center));
    t.Line(marker(QStringLiteral("店名")), t.Style(3, true, TqmHAlign::Center));
    // The table's value names itself ("桌号:A01", "流水:12号"); a quick-service
    // sale without a serial number has none, and the row goes.
    t.Line(marker(QStringLiteral("桌台号"), Hide), t.Style());
    t.Field(QStringLiteral("单号:"), QStringLiteral("消费单号"));
    t.Field(QStringLiteral("人数:"), QStringLiteral("人数"));
    t.Field(QStringLiteral("时间:"), QStringLiteral("消费时间"));
    t.Field(QStringLiteral("收银员:"), QStringLiteral("收银员"));
    t.Field(QStringLiteral("会员:"), QStringLiteral("会员"), Hide);
    t.Field(QStringLiteral("地址:"), QStringLiteral("会员地址"), Hide);
    // The party's note from the order (a bill without one leaves no row).
    t.Field(QStringLiteral("备注:"), QStringLiteral("下单备注"), Hide);
    t.Rule();
    t.Captions({QStringLiteral("菜品"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rows(QStringLiteral("菜品行"),
           {QStringLiteral("菜品"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rule();
    t.Amount(QStringLiteral("消费合计:"), QStringLiteral("消费合计"));
    t.Amount(QStringLiteral("退单金额:"), QStringLiteral("退单金额"), Hide);
    t.Amount(QStringLiteral("折扣:"), QStringLiteral("折扣"), Hide);
    t.Amount(QStringLiteral("整单折扣:"), QStringLiteral("整单折扣"), Hide);
    // An order-log slip or an unpaid bill leaves these empty: their rows go.
    t.Amount(QStringLiteral("应付金额:"), QStringLiteral("应付金额"), Hide, true);
    t.Rows(QStringLiteral("支付行"), {QStringLiteral("支付方式"), {}, QStringLiteral("支付金额")});
    t.Amount(QStringLiteral("实付金额:"), QStringLiteral("实付金额"), Hide);
    t.Amount(QStringLiteral("找零金额:"), QStringLiteral("找零金额"), Hide);
    t.Rule();
    t.Line(marker(QStringLiteral("小票尾第一行"), Hide), t.Style(0, false, TqmHAlign::Center));
    t.Line(marker(QStringLiteral("小票尾第二行"), Hide), t.Style(0, false, TqmHAlign::Center));
    return t.Finish();
}

// Kitchen tickets are read at arm's length: bigger type, the dish widest.
TqmSheet kitchen(const Paper& paper, bool perDish)
{
    const int total = paper.Columns.at(0) + paper.Columns.at(1) + paper.Columns.at(2);
    const int bracket = paper.Columns.at(2) * 2 / 3;
    const int quantity = paper.Columns.at(2);
    Ticket t({bracket, total - bracket - quantity, quantity}, perDish ? 12 : 11);
    // A per-dish ticket (also the transfer, hurry-up and table-change ones)
    // is headed by its subtitle: it has no order name. Every kitchen ticket
    // of an order carries the order's note, which the cooks must read.
    if (perDish) {
        t.Line(marker(QStringLiteral("副标题"), Hide), t.Style(3, true, TqmHAlign::Center));
    } else {
        t.Line(marker(QStringLiteral("点菜总单名")), t.Style(3, true, TqmHAlign::Center));
        t.Line(marker(QStringLiteral("副标题"), Hide), t.Style(0, false, TqmHAlign::Center));
    }
    // A quick-service sale without a serial number has no table: the row goes.
    t.Field(QStringLiteral("桌台:"), QStringLiteral("桌台号"), Hide);
    t.Field(QStringLiteral("单号:"), QStringLiteral("消费单号"));
    t.Field(QStringLiteral("时间:"), QStringLiteral("消费时间"));
    t.Field(QStringLiteral("点菜员:"), QStringLiteral("收银员"));
    t.Rule();
    t.Captions({QString(QStringLiteral("菜品")), {}, QStringLiteral("数量")});
    t.Rows(QStringLiteral("菜品行"),
           {QStringLiteral("括号"), QStringLiteral("菜品"), QStringLiteral("数量")},
           perDish ? 2 : 1);
    t.Rule();
    t.Line(marker(QStringLiteral("消费备注"), Hide), t.Style(0, true));
    return t.Finish();
}

TqmSheet workShift(const Paper& paper)
{
    Ticket t(paper.Columns, 9);
    t.Line(QStringLiteral("交班表"), t.Style(3, true, TqmHAlign::Center));
    t.Line(marker(QStringLiteral("店名")), t.Style(1, false, TqmHAlign::Center));
    t.Field(QStringLiteral("交班日期:"), QStringLiteral("交班日期"));
    t.Field(QStringLiteral("当班时间:"), QStringLiteral("当班时间"));
    t.Field(QStringLiteral("交班人:"), QStringLiteral("交班人"));
    t.Rule();
    t.Amount(QStringLiteral("营业款总额:"), QStringLiteral("营业款总额"), {}, true);
    t.Amount(QStringLiteral("前班余款:"), QStringLiteral("前班余款"));
    t.Amount(QStringLiteral("本班收入:"), QStringLiteral("本班收入"));
    t.Rows(QStringLiteral("收入行"), {QStringLiteral("收入类型"), {}, QStringLiteral("收入金额")});
    // What the drawer is counted against.
    t.Amount(QStringLiteral("钱箱现金:"), QStringLiteral("钱箱现金"), {}, true);
    t.Amount(QStringLiteral("充值卡收款:"), QStringLiteral("充值卡收款"));
    t.Rows(QStringLiteral("充值支付方式行"),
           {QStringLiteral("充值支付方式"), {}, QStringLiteral("支付金额")});
    t.Amount(QStringLiteral("整单优惠:"), QStringLiteral("整单优惠"));
    t.Amount(QStringLiteral("菜品折扣:"), QStringLiteral("菜品折扣"));
    t.Amount(QStringLiteral("挂账金额:"), QStringLiteral("挂账金额"));
    t.Amount(QStringLiteral("退单金额:"), QStringLiteral("退单金额"));
    t.Rule();
    t.Captions({QStringLiteral("消费类别"), {}, QStringLiteral("金额")});
    t.Rows(QStringLiteral("菜品行"), {QStringLiteral("消费类名"), {}, QStringLiteral("消费金额")});
    t.Amount(QStringLiteral("菜品消费总金额:"), QStringLiteral("菜品消费总金额"), {}, true);
    t.Rule();
    t.Amount(QStringLiteral("上交营业款:"), QStringLiteral("上交营业款"));
    t.Amount(QStringLiteral("下发营业款:"), QStringLiteral("下发营业款"));
    t.Amount(QStringLiteral("营业款余额:"), QStringLiteral("营业款余额"), {}, true);
    t.Line(QStringLiteral("交班人签字:"), t.Style());
    return t.Finish();
}

TqmSheet topUp()
{
    Ticket t(RollPapers[0].Columns, 9);
    t.Line(marker(QStringLiteral("店名")), t.Style(3, true, TqmHAlign::Center));
    t.Line(QStringLiteral("充值小票"), t.Style(1, true, TqmHAlign::Center));
    t.Field(QStringLiteral("会员号:"), QStringLiteral("会员号"));
    t.Field(QStringLiteral("会员名:"), QStringLiteral("会员名"));
    t.Field(QStringLiteral("等级:"), QStringLiteral("会员等级"));
    t.Field(QStringLiteral("卡号:"), QStringLiteral("卡号"));
    t.Field(QStringLiteral("日期:"), QStringLiteral("充值日期"));
    t.Field(QStringLiteral("支付方式:"), QStringLiteral("支付方式"));
    t.Rule();
    t.Amount(QStringLiteral("充前余额:"), QStringLiteral("充前余额"));
    t.Amount(QStringLiteral("收款金额:"), QStringLiteral("收款金额"));
    t.Amount(QStringLiteral("充值金额:"), QStringLiteral("充值金额"), {}, true);
    t.Amount(QStringLiteral("当前余额:"), QStringLiteral("当前余额"), {}, true);
    t.Rule();
    t.Line(QStringLiteral("顾客签字:"), t.Style());
    return t.Finish();
}

// Purchase documents print on sheets of paper: five columns. The quantities'
// total is the printer's: one per unit, since 斤 and 瓶 do not add up.
TqmSheet purchase(const QString& title)
{
    Ticket t({210, 64, 84, 84, 104}, 10);
    t.Line(marker(QStringLiteral("店名")), t.Style(4, true, TqmHAlign::Center));
    t.Line(title, t.Style(2, true, TqmHAlign::Center));
    t.Field(QStringLiteral("单号:"), QStringLiteral("单号"));
    t.Field(QStringLiteral("入库日期:"), QStringLiteral("入库日期"));
    t.Field(QStringLiteral("仓库:"), QStringLiteral("仓库"));
    t.Field(QStringLiteral("采购部门:"), QStringLiteral("采购部门"));
    t.Field(QStringLiteral("采购人员:"), QStringLiteral("采购人员"));
    t.Field(QStringLiteral("供应商:"), QStringLiteral("供应商"));
    t.Field(QStringLiteral("电话:"), QStringLiteral("供应商电话"));
    t.Field(QStringLiteral("地址:"), QStringLiteral("供应商地址"));
    t.Rule();
    t.Captions({QStringLiteral("货品"), QStringLiteral("单位"), QStringLiteral("单价"),
                QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rows(QStringLiteral("货品行"),
           {QStringLiteral("货品"), QStringLiteral("单位"), QStringLiteral("单价"),
            QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rule();
    t.Amount(QStringLiteral("数量合计:"), QStringLiteral("数量合计"), {}, true);
    t.Amount(QStringLiteral("合计金额:"), QStringLiteral("合计金额"), {}, true);
    t.Field(QStringLiteral("备注:"), QStringLiteral("备注"));
    t.Field(QStringLiteral("制单人:"), QStringLiteral("制单人"));
    t.Field(QStringLiteral("审核人:"), QStringLiteral("审核人"));
    return t.Finish();
}

// The template reports print on 80 mm rolls.
void templateReportHead(Ticket& t, const QString& title)
{
    t.RowAmountFormat = QStringLiteral("#,##0.00");
    t.Line(title, t.Style(3, true, TqmHAlign::Center));
    t.Line(marker(QStringLiteral("打印时间")), t.Style(0, false, TqmHAlign::Center));
}

void periodFields(Ticket& t)
{
    t.Field(QStringLiteral("期间:"), QStringLiteral("期间类型"));
    t.Field(QStringLiteral("开始:"), QStringLiteral("开始时间"));
    t.Field(QStringLiteral("结束:"), QStringLiteral("结束日期"));
    t.Rule();
}

// Four columns: the receipt pairs its figures to stay short.
TqmSheet zhongHeTongji()
{
    Ticket t({64, 72, 64, 72}, 8);
    templateReportHead(t, QStringLiteral("营业综合统计报表"));
    t.Cells({marker(QStringLiteral("期间类型")), marker(QStringLiteral("开始时间")),
             QStringLiteral("至"), marker(QStringLiteral("结束日期"))});
    t.Rule();
    t.Pairs(QStringLiteral("消费合计"), QStringLiteral("消费合计"), QStringLiteral("实际消费"),
            QStringLiteral("实际消费"));
    t.Pairs(QStringLiteral("结账金额"), QStringLiteral("结账金额"), QStringLiteral("实收金额"),
            QStringLiteral("实收金额"));
    t.Pairs(QStringLiteral("整单折扣"), QStringLiteral("整单折扣金额"), QStringLiteral("抹零金额"),
            QStringLiteral("抹零金额"));
    t.Pairs(QStringLiteral("挂账金额"), QStringLiteral("挂账金额"), QStringLiteral("退单金额"),
            QStringLiteral("退单金额"));
    t.Pairs(QStringLiteral("进店人数"), QStringLiteral("进店人数"), QStringLiteral("消费次数"),
            QStringLiteral("消费次数"));
    t.Pairs(QStringLiteral("桌均消费"), QStringLiteral("平均消费桌"), QStringLiteral("人均消费"),
            QStringLiteral("平均消费人"));
    t.Rule();
    t.Captions(
        {QStringLiteral("收款方式"), QStringLiteral("次数"), QStringLiteral("收款金额"), {}});
    t.Rows(
        QStringLiteral("收款行"),
        {QStringLiteral("收款方式"), QStringLiteral("收款次数"), QStringLiteral("收款金额"), {}});
    t.Rule();
    t.Pairs(QStringLiteral("充值收款"), QStringLiteral("充值收款"), QStringLiteral("充值金额"),
            QStringLiteral("充值金额"));
    t.Pairs(QStringLiteral("卡消费额"), QStringLiteral("充值卡消费额"), QStringLiteral("充值差额"),
            QStringLiteral("充值消费差额"));
    t.Cells({QStringLiteral("卡总余额:"), marker(QStringLiteral("充值总余额")), {}, {}});
    t.Rule();
    t.Captions(
        {QStringLiteral("消费单号"), {}, QStringLiteral("折扣原因"), QStringLiteral("折扣金额")});
    t.Rows(
        QStringLiteral("折扣行"),
        {QStringLiteral("消费单号"), {}, QStringLiteral("折扣原因"), QStringLiteral("折扣金额")});
    t.Amount(QStringLiteral("整单折扣合计:"), QStringLiteral("整单折扣合计"), {}, true);
    t.Captions({QStringLiteral("退单号"), QStringLiteral("菜品"), QStringLiteral("数量"),
                QStringLiteral("退单金额")});
    t.Rows(QStringLiteral("退单行"), {QStringLiteral("退单号"), QStringLiteral("菜品"),
                                      QStringLiteral("退单数量"), QStringLiteral("退单金额")});
    t.Amount(QStringLiteral("退单合计:"), QStringLiteral("退单合计"), {}, true);
    return t.Finish();
}

TqmSheet yingyeLiren()
{
    Ticket t(RollPapers[2].Columns, 9);
    templateReportHead(t, QStringLiteral("营业收入成本利润报表"));
    periodFields(t);
    for (const char* name :
         {"消费合计", "挂账金额", "整单折扣金额", "抹零金额", "退单金额", "实收金额"})
        t.Amount(QString::fromUtf8(name) + QLatin1Char(':'), QString::fromUtf8(name));
    t.Amount(QStringLiteral("收入金额:"), QStringLiteral("收入金额"), {}, true);
    t.Rule();
    t.Captions({QStringLiteral("菜品分类"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rows(QStringLiteral("菜品行"),
           {QStringLiteral("菜品分类"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Amount(QStringLiteral("菜品合计:"), QStringLiteral("菜品合计"), {}, true);
    t.Rule();
    t.Captions({QStringLiteral("货品分类"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rows(QStringLiteral("进货行"),
           {QStringLiteral("货品分类"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Amount(QStringLiteral("进货合计:"), QStringLiteral("进货合计"), {}, true);
    t.Rule();
    t.Amount(QStringLiteral("收入金额:"), QStringLiteral("收入金额"));
    t.Amount(QStringLiteral("进货成本:"), QStringLiteral("进货成本"));
    t.Amount(QStringLiteral("利润:"), QStringLiteral("利润"), {}, true);
    return t.Finish();
}

TqmSheet diningProduct()
{
    Ticket t(RollPapers[2].Columns, 9);
    templateReportHead(t, QStringLiteral("菜品分类明细汇总"));
    periodFields(t);
    t.Captions({QStringLiteral("菜品"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rows(QStringLiteral("菜品行"),
           {QStringLiteral("菜品分类"), QStringLiteral("数量"), QStringLiteral("金额")});
    t.Rule();
    t.Amount(QStringLiteral("数量合计:"), QStringLiteral("数量合计"));
    t.Amount(QStringLiteral("菜品合计:"), QStringLiteral("菜品合计"), {}, true);
    return t.Finish();
}

} // namespace

QList<TPrintTemplateFile> BuildTemplateReportTemplates()
{
    const QString ext = QStringLiteral(".xlsx");
    return {{QStringLiteral("ZhongheTongji_80") + ext, zhongHeTongji()},
            {QStringLiteral("YingyeLiren_80") + ext, yingyeLiren()},
            {QStringLiteral("DiningProduct_80") + ext, diningProduct()}};
}

QList<TPrintTemplateFile> BuildPrintTemplates()
{
    QList<TPrintTemplateFile> files;
    const QString ext = QStringLiteral(".xlsx");
    for (const Paper& paper : RollPapers) {
        const QString suffix = QLatin1String(paper.Suffix) + ext;
        files.append({QStringLiteral("DiningTpl") + suffix, receipt(paper)});
        files.append({QStringLiteral("DiningBackTotalTpl") + suffix, kitchen(paper, false)});
        files.append({QStringLiteral("DiningBackPartTpl") + suffix, kitchen(paper, true)});
        files.append({QStringLiteral("WorkShiftTpl") + suffix, workShift(paper)});
    }
    files.append({QStringLiteral("ICCardSaveCash_58") + ext, topUp()});
    files.append({QStringLiteral("PurchaseReceive") + ext, purchase(QStringLiteral("入库单"))});
    files.append(
        {QStringLiteral("PurchaseReceiveReturn") + ext, purchase(QStringLiteral("入库退货单"))});
    return files;
}
