// List definitions and the list engine: the statements a definition gives,
// the fixture list on a real book of each engine (formats, row numbers,
// footer sums, the keyword taken literally, a failing statement), and every
// shipped definition run against a fresh book.
#include "GuestBook.h"
#include "PictureCheck.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmList.h"
#include "qmListExport.h"
#include "qmListInfo.h"
#include "qmSession.h"
#include "qmSqlDialect.h"
#include "qmTextWidthBound.h"
#include "qmWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Op = TqmFilterOperatorKind;

// The fixture folder plays the program folder's parent: its Setting/List
// holds the fixture list and refer lists.
class TFixturePaths {
public:
    // The override is set through static calls, so it holds for whatever asks TqmAppPaths while
    // this object lives. Keep one instance at a time: the destructor clears the override outright
    // and does not put an earlier one back.
    TFixturePaths()
    {
        TqmAppPaths::SetOverride({TestFixture(QStringLiteral("list/bin")), QString(), false});
    }
    ~TFixturePaths() { TqmAppPaths::ClearOverride(); }
    // A copy would clear the override when it died, while the first object still counted on it.
    TFixturePaths(const TFixturePaths&) = delete;
    TFixturePaths& operator=(const TFixturePaths&) = delete;
};

QString fixtureList()
{
    return TestFixture(QStringLiteral("list/Setting/List/GuestList.xml"));
}

const TqmSqlDialect& sqlite()
{
    // The dialect is picked by engine alone, so the statement tests can build SQL without opening
    // a book.
    return TqmSqlDialect::For(TqmDbEngine::SQLite);
}

// A definition of two fields made in code.
std::unique_ptr<TqmListInfo> codeList()
{
    // Columns land at index 0 (Name) and 1 (Amount), which the sort test relies on when it names
    // columns by number.
    auto info = std::make_unique<TqmListInfo>();
    info->SqlFrom = QStringLiteral("From Guest G");
    for (const auto& [id, expr, type] :
         {std::tuple{"Name", "G.Name", "String"}, std::tuple{"Amount", "G.Amount", "Currency"}}) {
        auto* f = new TqmListFieldInfo;
        f->FieldID = QString::fromLatin1(id);
        // Selecting and filtering share one expression here, so a Where clause in the expected
        // statements repeats what stands in the Select.
        f->SelectField = f->WhereField = QString::fromLatin1(expr);
        f->SelectFieldType = f->WhereFieldType = GetValueTypeByName(QString::fromLatin1(type));
        info->AddField(f);
        auto* c = new TqmListColumnInfo;
        // The one id serves as column ID, field ID and caption. The column finds its field by
        // FieldID, so these must agree.
        c->ColumnID = c->FieldID = c->Name = f->FieldID;
        c->Visible = true;
        info->AddColumn(c);
    }
    return info;
}

// Adds one condition to the definition, with its values in the order given. The column ID has to
// exist in the definition. ConditionType is left untouched, and the returned pointer lets a caller
// set it afterwards.
TqmListCondition* addCondition(TqmListInfo& info, const QString& column, Op op,
                               const QVariantList& values)
{
    auto* c = new TqmListCondition;
    c->Column = info.GetColumnByID(column);
    c->Operator = op;
    for (const QVariant& v : values)
        c->AddValue(v);
    info.AddCondition(c);
    return c;
}

// Writes the text as UTF-8, replacing a file of that name. The QFile closes when the function
// returns, so the content is on disk before a caller loads the path. A failed open is only
// recorded with EXPECT, because ASSERT cannot be used in a function that returns a value.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    return path;
}

// A definition around the given columns and default conditions.
QString definition(const QString& columns, const QString& conditions = QString())
{
    // Both pieces go in through one arg call, which fills the markers in a single pass. A percent
    // sign with a digit inside the columns' text is therefore not taken for a marker, as it could
    // be with two chained calls.
    return QStringLiteral(
               "<L ListID=\"T\" Name=\"测试\"><ListView><SqlFrom> From Guest G </SqlFrom>"
               "<Field FieldID=\"Name\"><SelectField DataType=\"String\">G.Name</SelectField>"
               "<WhereField DataType=\"String\">G.Name</WhereField></Field>"
               "<Field FieldID=\"Amount\"><SelectField DataType=\"Currency\">G.Amount</SelectField>"
               "<WhereField DataType=\"Currency\">G.Amount</WhereField></Field>"
               "</ListView><ListUI>%1%2</ListUI></L>")
        .arg(columns, conditions);
}

} // namespace

// ---- definitions

// The grid draws a cell's text unmeasured when the bound says it fits: a
// text the bound passes never takes more than the width, whatever its
// characters, in the fonts the grid paints with.
TEST(TextWidthBoundTest, ATextItPassesNeverTakesMoreThanTheWidth)
{
    QFont grid(QStringLiteral("宋体"));
    grid.setPixelSize(15);
    QFont bold = grid;
    bold.setBold(true);
    QFont small(QStringLiteral("宋体"));
    small.setPixelSize(13);
    // The pieces go for what makes a text's width differ from the sum of its characters: kerning
    // pairs, ligatures, a combining accent, a character of two UTF-16 units, a tab and a
    // zero-width space.
    const QString pieces[] = {
        "0123456789", ".,-:/ ", "WMmwil1|", "AVAVTo",     "fiffl", "清单结账大厅包间",
        "（）、。：", "Café",   "e\u0301",  "\U0001F600", "\t",    "ﷺ",
        "ﬃ",          "\u200b",
    };
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20261215);
    int passed = 0;
    for (const QFont& font : {grid, bold, small, QApplication::font()}) {
        const TqmTextWidthBound bound(font);
        const QFontMetricsF fm(font);
        for (int n = 0; n < 400; ++n) {
            QString text;
            const int parts = 1 + random.bounded(4);
            for (int p = 0; p < parts; ++p) {
                const QString& piece = pieces[random.bounded(int(std::size(pieces)))];
                // The start lies between 0 and size - 1, so each part adds at least one UTF-16
                // unit. It may fall inside a character: the emoji cut at 1 leaves half a surrogate
                // pair, and the accented e leaves the bare accent.
                text += piece.mid(random.bounded(int(piece.size())));
            }
            const qreal exact = fm.horizontalAdvance(text);
            // Tries 44 widths around the measured one, from just too narrow to 40 pixels of room.
            // Only a yes from the bound is checked: a no merely costs a measurement, while a wrong
            // yes would let text run out of its cell.
            for (int width = int(exact) - 3; width <= int(exact) + 40; ++width)
                if (bound.SurelyFits(text, width)) {
                    ++passed;
                    ASSERT_LE(exact, width)
                        << text.toStdString() << " in " << font.toString().toStdString();
                }
        }
    }
    // And it lets most texts through with room to spare.
    EXPECT_GT(passed, 4 * 400 * 10);
}

TEST(ListInfoTest, FixtureDefinitionReadsWhole)
{
    TFixturePaths paths;
    TqmListInfo info;
    ASSERT_TRUE(info.LoadFromXML(fixtureList()));
    EXPECT_EQ(info.ListID, "GuestList");
    EXPECT_EQ(info.Name, "客人列表");
    EXPECT_TRUE(info.GroupBySorting);
    EXPECT_TRUE(info.IsSummary);
    EXPECT_EQ(info.SqlFrom, "From Guest G Left Join Stock S On S.StockID = G.StockID");
    EXPECT_EQ(info.Fields().size(), 7);
    ASSERT_EQ(info.Columns().size(), 7);
    EXPECT_EQ(info.ColumnPK()->ColumnID, "GuestID");
    // The column's ID is looked up in lower case on purpose: GetColumnByID does not mind the case,
    // unlike ClearConditions.
    TqmListColumnInfo* stock = info.GetColumnByID("stockname");
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->FilterType, TqmConditonType::ctReferList);
    EXPECT_EQ(stock->ReferListKeyFieldNames, "StockID");
    // A column filtered by a refer list shows the stock's name but compares the key, so its field
    // carries a separate expression for the filter, G.StockID.
    EXPECT_TRUE(stock->Field()->IsReferFilter());
    EXPECT_EQ(stock->Field()->ReferField, "G.StockID");
    EXPECT_EQ(info.GetColumnByID("Amount")->SummaryFormat, "#,0.00");
    EXPECT_EQ(info.GetFieldByID("VisitDate")->SelectFieldType->DataType, TqmFieldType::DateTime);
    EXPECT_EQ(info.ListSettingInfo()->ReferLists().size(), 1);
}

TEST(ListInfoTest, AttributesReadExactly)
{
    TFixturePaths paths;
    QTemporaryDir dir;
    const QString path = writeFile(
        dir, "L.xml",
        definition(
            "<Column ColumnID=\"Name\" Name=\"名\" FieldID=\"Name\" Visible=\"true\" Width=\"80\" "
            "Order=\"1\" Sort=\"desc\" IsPK=\"True\"><Filter IsQuickFilter=\"True\" "
            "KeyWordSearch=\"True\" Order=\"1\"/></Column>"
            "<Column ColumnID=\"Amount\" Name=\"额\" FieldID=\"Amount\" Visible=\"True\" "
            "Width=\"80\" Order=\"2\" IsPK=\"True\"/>",
            "<DefaultCondition ColumnID=\"Amount\" ConditionType=\"Date\" Operator=\"ThisMonth\"/>"
            "<DefaultCondition ColumnID=\"Name\" ConditionType=\"Text\" Operator=\"Equal\"/>"
            "<DefaultCondition ColumnID=\"Name\" ConditionType=\"Text\" Operator=\"Between\" "
            "Value1=\"a\" Value2=\"b\"/>"));
    // ThisMonth is turned into dates while the definition loads, so the clock has to be fixed
    // before the load and can be released straight after. February 2024 is a leap month, which
    // makes the expected end the 29th.
    TqmClock::SetFixedNow(QDateTime(QDate(2024, 2, 10), QTime(9, 0)));
    TqmListInfo info;
    info.LoadFromXML(path);
    TqmClock::Release();
    const TqmListColumnInfo* name = info.GetColumnByID("Name");
    EXPECT_FALSE(name->Visible);                          // only "True" shows
    EXPECT_EQ(name->Sort, TqmSort::stNone);               // only "DESC" sorts
    EXPECT_EQ(name->FilterType, TqmConditonType::ctText); // a Filter without FilterType
    // Both attributes say "True" in the file, yet neither is taken up, because this Filter has no
    // FilterType.
    EXPECT_FALSE(name->IsKeyWordSearch);
    EXPECT_FALSE(name->IsQuickFilter);
    EXPECT_EQ(info.ColumnPK()->ColumnID, "Amount"); // the later key column
    ASSERT_EQ(info.Conditions().size(), 3);
    const TqmListCondition* month = info.Conditions().at(0);
    // A relative operator is stored as a range of two values, the first and the last day of the
    // month.
    ASSERT_EQ(month->Count(), 2);
    EXPECT_EQ(month->GetValue(0).toDateTime().date(), QDate(2024, 2, 1));
    EXPECT_EQ(month->GetValue(1).toDateTime().date(), QDate(2024, 2, 29));
    // Without a Value1 attribute the condition holds no value at all, rather than one null or
    // empty value.
    EXPECT_EQ(info.Conditions().at(1)->Count(), 0);
    EXPECT_TRUE(info.Conditions().at(1)->ValuesIsNull());
    EXPECT_TRUE(info.Conditions().at(1)->ValuesArray().isNull());
    EXPECT_EQ(info.Conditions().at(2)->Values(), (QVariantList{"a", "b"}));

    info.ClearConditions("name"); // the column ID compares exactly
    EXPECT_EQ(info.Conditions().size(), 3);
    info.ClearConditions("Name");
    // Both conditions on Name go with one call, and the one on Amount stays.
    EXPECT_EQ(info.Conditions().size(), 1);
}

// A window opened again reads its definition from what was read before:
// only while the file is unchanged, and its relative days still counted from
// the day it is opened on.
TEST(ListInfoTest, DefinitionReadAgainFollowsItsFileAndTheDay)
{
    TFixturePaths paths;
    QTemporaryDir dir;
    // Only the caption changes between the versions of the file. The two captions used are two
    // characters of three UTF-8 bytes each, so the rewritten file has exactly the old size and a
    // check by size alone would miss the change.
    const auto column = [](const char* caption) {
        return QStringLiteral("<Column ColumnID=\"Name\" Name=\"%1\" FieldID=\"Name\" "
                              "Visible=\"True\" Width=\"80\" Order=\"1\"/>"
                              "<Column ColumnID=\"Amount\" Name=\"额\" FieldID=\"Amount\" "
                              "Visible=\"True\" Width=\"80\" Order=\"2\"/>")
            .arg(QString::fromUtf8(caption));
    };
    const QString month = QStringLiteral(
        "<DefaultCondition ColumnID=\"Amount\" ConditionType=\"Date\" Operator=\"ThisMonth\"/>");
    const QString path = writeFile(dir, "L.xml", definition(column("名称"), month));
    // Loads into a new object under a clock fixed at nine on the given day, so each call stands
    // for a window opened on that day.
    const auto read = [&](const QDate& day) {
        TqmClock::SetFixedNow(QDateTime(day, QTime(9, 0)));
        auto info = std::make_unique<TqmListInfo>();
        info->LoadFromXML(path);
        TqmClock::Release();
        return info;
    };
    auto first = read(QDate(2024, 2, 10));
    EXPECT_EQ(first->GetColumnByID("Name")->Name, "名称");
    auto again = read(QDate(2024, 3, 5));
    EXPECT_EQ(again->GetColumnByID("Name")->Name, "名称");
    ASSERT_EQ(again->Conditions().size(), 1);
    // The file has not changed since the read on 10 February, yet the month now starts on 1 March.
    // The dates worked out by an earlier read must not be reused along with the rest of the
    // definition.
    EXPECT_EQ(again->Conditions().at(0)->GetValue(0).toDateTime().date(), QDate(2024, 3, 1));

    // Rewritten at once, as long as before: read anew all the same.
    writeFile(dir, "L.xml", definition(column("名字"), month));
    EXPECT_EQ(read(QDate(2024, 3, 5))->GetColumnByID("Name")->Name, "名字");
    // Broken afterwards: refused, not taken from before.
    writeFile(dir, "L.xml", definition(column("名字"), month).left(40));
    EXPECT_THROW(read(QDate(2024, 3, 5)), TqmException);
}

TEST(ListInfoTest, BrokenDefinitionsAreRefusedWithTheirReason)
{
    TFixturePaths paths;
    QTemporaryDir dir;
    // The markers take the column ID, the field ID, the width and any further attributes, so each
    // case below spoils a single spot of an otherwise sound column.
    const QString column = "<Column ColumnID=\"%1\" Name=\"n\" FieldID=\"%2\" Width=\"%3\" "
                           "Order=\"1\"%4/>";
    struct Case {
        const char* name;
        QString text;
        const char* reason;
    };
    // Column IDs are keys without regard to case, so "Amount" and "amount" collide. The identifier
    // case matters because a column ID is written into the statement as the alias after As, where
    // it cannot be bound as a parameter and so must be a plain name.
    const QList<Case> cases = {
        {"duplicate",
         definition(column.arg("Amount", "Amount", "80", "") +
                    column.arg("amount", "Name", "80", "")),
         "Key 已经在哈希表存在"},
        {"width", definition(column.arg("Amount", "Amount", "8x", "")), "不是整数"},
        {"identifier", definition(column.arg("Amount", "Amount As X From UserLogin --", "80", "")),
         "无效"},
        {"refer list",
         definition(column.arg("Amount", "Amount", "80", "")
                        .replace("/>", "><Filter FilterType=\"ReferList\" Order=\"1\" "
                                       "ReferListSettingID=\"Nowhere\"/></Column>")),
         "Nowhere"},
        {"condition column",
         definition(column.arg("Amount", "Amount", "80", ""),
                    "<DefaultCondition ColumnID=\"Gone\" Operator=\"Equal\" Value1=\"1\"/>"),
         "Gone"},
        {"malformed", "<L ListID=", "XML"},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(dir, QString::fromLatin1(c.name) + ".xml", c.text);
        TqmListInfo info;
        try {
            info.LoadFromXML(path);
            // ADD_FAILURE records the case and goes on, so one definition that loads by mistake
            // does not hide the results of the others.
            ADD_FAILURE() << c.name << " loaded";
        } catch (const TqmException& e) {
            // The message has to open with the path of the file and then give the reason, so both
            // parts are checked separately.
            EXPECT_TRUE(
                e.message().startsWith(QStringLiteral("加载列表配置文件[ %1 ]失败,[").arg(path)))
                << c.name << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << c.name << ": " << e.message().toStdString();
        }
    }
    TqmListInfo none;
    // An empty path is no error: the load reports false and throws nothing.
    EXPECT_FALSE(none.LoadFromXML(QString()));
}

TEST(ListInfoTest, MissingFieldAndReferListSettingErrors)
{
    TqmListInfo info;
    auto* c = new TqmListColumnInfo;
    c->ColumnID = "A";
    c->Name = "金额";
    c->FieldID = "Money";
    // A column may be added before its field exists. The missing field comes to light only when
    // Field() is asked for, and the message names the column by its caption, not by its ID "A".
    info.AddColumn(c);
    try {
        c->Field();
        FAIL();
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), "列:\"金额\"没有发现 \"Money\" !");
    }
    TqmListSettingInfo settings;
    try {
        settings.LoadFromFile("/nowhere/ListSetting.xml");
        FAIL();
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), "加载报表通用设置配置文件[ /nowhere/ListSetting.xml ]失败");
    }
}

// Each braced group gives caption, field name and width. The search column is known by its field
// name PinyinColumn, here the second group and so index 1. A list without that field gives -1.
TEST(ListInfoTest, ReferListColumnsNameTheSearchColumn)
{
    const auto columns = ParseReferListColumns("{名称,Name,120}{拼音,PinyinColumn,80}");
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns.at(0).Caption, "名称");
    EXPECT_EQ(columns.at(1).FieldName, "PinyinColumn");
    EXPECT_EQ(columns.at(1).Width, 80);
    EXPECT_EQ(ReferListSearchIndex(columns), 1);
    EXPECT_EQ(ReferListSearchIndex(ParseReferListColumns("{名称,Name,120}")), -1);
}

// ---- statements

TEST(ListStatementTest, ShapesOfTheStatement)
{
    auto info = codeList();
    TqmListView view(nullptr);
    view.CreateView(info.get());
    // One parameter set can serve the first two builds because neither statement binds a value.
    // Later builds get fresh sets, so that the counts and names checked belong to one statement.
    TqmParameters p;
    EXPECT_EQ(view.BuildSelectSql(sqlite(), p),
              "Select G.Name As Name,G.Amount As Amount  From Guest G");

    // An Or filter on its own becomes the whole Where, without brackets. Once conditions exist
    // below, they are bracketed together first, so that the Or widens their joint result and not
    // just the last of them.
    view.OrFilterWhere = "G.Visits > 3";
    EXPECT_EQ(view.BuildSelectSql(sqlite(), p),
              "Select G.Name As Name,G.Amount As Amount  From Guest G Where G.Visits > 3");

    // A bound name is the column ID followed by the condition's place in the list, hence Name1 and
    // Amount2. The percent signs of Like go into the bound value, which turns ab into %ab%, and
    // not into the statement.
    addCondition(*info, "Name", Op::Like, {"ab"});
    addCondition(*info, "Amount", Op::Equal, {5});
    TqmParameters params;
    EXPECT_EQ(view.BuildSelectSql(sqlite(), params),
              "Select G.Name As Name,G.Amount As Amount  From Guest G Where ((G.Name Like :Name1) "
              "And (G.Amount = :Amount2) ) Or (G.Visits > 3)");
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params.GetItem(0).Value, "%ab%");

    // Two conditions on one column get names of their own.
    info->ClearConditions();
    addCondition(*info, "Amount", Op::Greater, {1});
    // With the column ID alone both bounds would be called :Amount and one value would overwrite
    // the other. The running number keeps them apart as :Amount1 and :Amount2.
    addCondition(*info, "Amount", Op::Less, {9});
    view.OrFilterWhere.clear();
    view.AndFilterWhere = "G.Visits > 0";
    // The definition's own restriction and the window's And filter each get their own brackets, so
    // an Or inside either of them could not loosen the others.
    info->WhereFrom = "G.IsDelete = 0";
    TqmParameters two;
    EXPECT_EQ(view.BuildSelectSql(sqlite(), two),
              "Select G.Name As Name,G.Amount As Amount  From Guest G Where ((G.Amount > "
              ":Amount1) And (G.Amount < :Amount2) ) And (G.IsDelete = 0) And (G.Visits > 0)");
}

TEST(ListStatementTest, KeywordIsBoundAndTakenLiterally)
{
    auto info = codeList();
    TqmListView view(nullptr);
    view.CreateView(info.get());
    view.Keyword = "O'Brien";
    TqmParameters none;
    // No keyword column: nothing is added.
    EXPECT_EQ(view.BuildSelectSql(sqlite(), none),
              "Select G.Name As Name,G.Amount As Amount  From Guest G");
    EXPECT_EQ(none.Count(), 0);

    // The keyword columns are joined into one text with a space between them, so a keyword may
    // span two columns. COALESCE keeps a null column from making the whole text null, and a column
    // that is not text is cast first.
    info->GetColumnByID("Name")->IsKeyWordSearch = true;
    info->GetColumnByID("Amount")->IsKeyWordSearch = true;
    // Percent, underscore and backslash are escaped before the outer percent signs are added. The
    // keyword 100% becomes %100\%% and therefore looks for a real percent sign instead of anything
    // after 100.
    for (const auto& [keyword, pattern] :
         {std::pair{"O'Brien", "%O'Brien%"}, std::pair{"100%", "%100\\%%"},
          std::pair{"a_b\\", "%a\\_b\\\\%"}}) {
        view.Keyword = QString::fromLatin1(keyword);
        TqmParameters p;
        const QString sql = view.BuildSelectSql(sqlite(), p);
        EXPECT_EQ(sql, "Select G.Name As Name,G.Amount As Amount  From Guest G Where "
                       "(COALESCE(G.Name,'') || ' ' || COALESCE(CAST(G.Amount AS VARCHAR(40)),'')) "
                       "Like :KeyWord ESCAPE '\\'");
        ASSERT_EQ(p.Count(), 1);
        EXPECT_EQ(p.GetItem(0).Value, QString::fromLatin1(pattern));
        // The keyword may appear only in the parameter. An apostrophe as in O'Brien would
        // otherwise end the SQL string early.
        EXPECT_FALSE(sql.contains(view.Keyword));
    }
    // LIKE minds the case on PostgreSQL, while SQLite's ignores it for ASCII letters. ILIKE makes
    // a search behave alike on both.
    TqmParameters pg;
    EXPECT_TRUE(view.BuildSelectSql(TqmSqlDialect::For(TqmDbEngine::PostgreSQL), pg)
                    .contains("ILIKE :KeyWord ESCAPE '\\'"));
}

TEST(ListStatementTest, SortingIsTheUsersOrderAndSumsAreNeverSorted)
{
    auto info = codeList();
    info->GetColumnByID("Amount")->Summary = "Sum(G.Amount)";
    info->IsSummary = true;
    TqmListView view(nullptr);
    view.CreateView(info.get());
    // Each pair is a column index and a direction, the most important first. Index 1 is Amount, so
    // it leads the Order By although it stands second in the list.
    view.SetSortColumns({{1, Qt::DescendingOrder}, {0, Qt::AscendingOrder}});
    TqmParameters p;
    EXPECT_EQ(view.BuildSelectSql(sqlite(), p),
              "Select G.Name As Name,G.Amount As Amount  From Guest G Order By Amount DESC ,Name "
              "ASC ");
    // Name has no Summary and drops out of the sums. The sort is left out as well, since the
    // statement gives a single row and some engines refuse to order by a column that is not
    // aggregated.
    EXPECT_EQ(view.BuildSummarySql(sqlite(), p), "Select Sum(G.Amount) As Amount  From Guest G");
}

// ---- the fixture list on a book

namespace {

class ListBookTest : public GuestBookFixture {
protected:
    void FillGuests(TqmSession& s) override
    {
        struct Row {
            const char* id;
            const char* name;
            QDateTime visit;
            double amount;
            int visits;
            double rate;
            const char* stock;
        };
        // Each guest is there for a reason: an apostrophe, the two wildcard characters, a Chinese
        // name with a negative amount at the last second of a month, and a row with no visit, zero
        // amounts and no stock. The expected sums and orders in the tests below are worked out
        // from these rows.
        const QList<Row> rows = {
            {"G001", "O'Brien", QDateTime(QDate(2024, 5, 1), QTime(10, 0)), 1234.5, 3, 0.25, "S1"},
            {"G002", "100% Beef_Co", QDateTime(QDate(2024, 5, 2), QTime(12, 30)), 20, 1, 1, "S2"},
            {"G003", "王小二", QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59)), -5.25, 2, 0.125,
             "S1"},
            {"G004", "Obrien", QDateTime(), 0, 0, 0, ""},
        };
        // Values are bound, which carries the apostrophe and the wildcards into the book
        // unchanged. A missing visit is passed as an empty QVariant so that the column becomes
        // null.
        for (const Row& r : rows)
            s.Execute("INSERT INTO Guest (GuestID, Name, VisitDate, Amount, Visits, Rate, StockID) "
                      "VALUES (:Id, :Name, :Visit, :Amount, :Visits, :Rate, :Stock)",
                      TqmParameters()
                          .Add("Id", r.id)
                          .Add("Name", QString::fromUtf8(r.name))
                          .Add("Visit", r.visit.isValid() ? QVariant(r.visit) : QVariant())
                          .Add("Amount", r.amount)
                          .Add("Visits", r.visits)
                          .Add("Rate", r.rate)
                          .Add("Stock", r.stock));
    }
};

} // namespace

TEST_P(ListBookTest, FixtureListShowsFormatsRowNumbersAndSums)
{
    // When the fixture has marked the test as skipped, the body must leave before it touches a
    // book. The same guard opens each book test.
    if (IsSkipped())
        return;
    TqmList list;
    // The size is fixed because the list is compared with a stored picture at the end.
    list.resize(720, 200);
    list.LoadFromFile(fixtureList());
    const TqmListModel* model = list.ListView()->Model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(GuestIds(*list.ListView()), (QStringList{"G001", "G002", "G003", "G004"}));
    // Turns a column ID into its place in Columns(), which is also the model's column number. This
    // is the order of the definition, not the order on the screen.
    const auto text = [&](int row, const char* column) {
        const int c = int(list.ListInfo()->Columns().indexOf(
            list.ListInfo()->GetColumnByID(QString::fromLatin1(column))));
        return model->index(row, c).data().toString();
    };
    EXPECT_EQ(text(0, "VisitDate"), "2024-05-01 10:00:00");
    EXPECT_EQ(text(0, "Amount"), _CRY + "1,234.50");
    EXPECT_EQ(text(2, "Amount"), _CRY + "-5.25");
    EXPECT_EQ(text(2, "Rate"), "0.125");
    EXPECT_EQ(text(0, "StockName"), "主库");
    EXPECT_EQ(text(3, "VisitDate"), "");
    // Row numbers count from 1, so section 2 shows "3".
    EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), "3");
    // The role may carry a vertical alignment too, so only the horizontal flag is compared.
    EXPECT_EQ(model->index(0, 3).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              Qt::AlignRight);
    // Columns stand by their Order.
    EXPECT_EQ(list.ListGrid()->horizontalHeader()->visualIndex(3), 2);

    // isVisibleTo asks whether the footer would show along with the list. isVisible would still be
    // false, because the list is shown only further down.
    ASSERT_TRUE(list.Footer()->isVisibleTo(&list));
    const TqmDataSet* sums = list.ListView()->SummaryDataSet();
    ASSERT_NE(sums, nullptr);
    // 1234.5 + 20 - 5.25 + 0 gives 1249.25, and the visits 3 + 1 + 2 + 0 give 6.
    EXPECT_DOUBLE_EQ(VarToDouble(sums->ValueAt(0, "Amount")), 1249.25);
    EXPECT_EQ(VarToInt(sums->ValueAt(0, "Visits")), 6);

    list.show();
    QApplication::processEvents();
    ExpectLooksLike(list.grab().toImage(), "ListGuest.png");
}

// A column's display format shapes its values in the grid, for every type
// it may be given to; a column without one keeps the list's own way.
TEST_P(ListBookTest, AColumnsDisplayFormatShapesItsValues)
{
    if (IsSkipped())
        return;
    struct Case {
        const char* column;
        const char* format;
        QStringList shown; // rows G001 to G004
    };
    // Halves round away from zero: -5.25 with one decimal shows as -5.3, and 0.125 with two as
    // 0.13. Both numbers are exact in binary, so the result does not hang on a stray last digit. A
    // null date stays empty under any of the date formats.
    const QList<Case> cases = {
        {"VisitDate", "hh:mm", {"10:00", "12:30", "23:59", ""}},
        {"VisitDate", "yyyy/MM/dd", {"2024/05/01", "2024/05/02", "2024/05/31", ""}},
        {"Amount", "0.0", {"1234.5", "20.0", "-5.3", "0.0"}},
        {"Visits", "000", {"003", "001", "002", "000"}},
        {"Rate", "0.00", {"0.25", "1.00", "0.13", "0.00"}},
        // A text column has no format to take.
        {"Name", "0.00", {"O'Brien", "100% Beef_Co", "王小二", "Obrien"}},
    };
    QFile fixture(fixtureList());
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QString original = QString::fromUtf8(fixture.readAll());
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString tag = QStringLiteral("ColumnID=\"%1\"").arg(QString::fromLatin1(c.column));
        // Without this check a renamed column in the fixture would leave the text unchanged, and
        // the case would test the plain list instead.
        ASSERT_TRUE(original.contains(tag)) << c.column;
        QString text = original;
        text.replace(tag, tag + QStringLiteral(" DisplayFormat=\"%1\"").arg(c.format));
        TqmList list;
        // All cases write the same file name, so each load must notice that the file has changed
        // since the case before.
        list.LoadFromFile(writeFile(dir, QStringLiteral("GuestList.xml"), text));
        const TqmListModel* model = list.ListView()->Model();
        ASSERT_EQ(model->rowCount(), 4) << c.column;
        const int at = int(list.ListInfo()->Columns().indexOf(
            list.ListInfo()->GetColumnByID(QString::fromLatin1(c.column))));
        QStringList shown;
        for (int row = 0; row < 4; ++row)
            shown << model->index(row, at).data().toString();
        EXPECT_EQ(shown, c.shown) << c.column << " " << c.format;
        // The other columns as the list shows them by their type.
        const int amount =
            int(list.ListInfo()->Columns().indexOf(list.ListInfo()->GetColumnByID("Amount")));
        // The amount is left out only where the case itself has given it a format. Elsewhere it
        // must keep its currency sign and thousands separator.
        if (QLatin1String(c.column) != QLatin1String("Amount")) {
            EXPECT_EQ(model->index(0, amount).data().toString(), _CRY + "1,234.50") << c.column;
        }
    }
}

TEST_P(ListBookTest, KeywordFindsItsRowsLiterally)
{
    if (IsSkipped())
        return;
    TqmList list;
    list.LoadFromFile(fixtureList());
    TqmListView& view = *list.ListView();
    struct Case {
        const char* keyword;
        QStringList rows;
    };
    // The search ignores case but not the apostrophe, so obrien finds G004 and not G001. A lone %
    // or _ finds only the name that contains it. The keyword with a space runs from the guest's
    // name into the name of the stock, which works because the columns are searched as one joined
    // text.
    const QList<Case> cases = {
        {"O'Brien", {"G001"}}, {"obrien", {"G004"}}, {"100%", {"G002"}}, {"_", {"G002"}},
        {"%", {"G002"}},       {"王小", {"G003"}},   {"酒水", {"G002"}}, {"o'brien 主库", {"G001"}},
        {"nobody", {}},
    };
    for (const Case& c : cases) {
        view.Search(QString::fromUtf8(c.keyword), QString(), QString());
        EXPECT_EQ(GuestIds(view), c.rows) << c.keyword;
    }
    // An empty keyword with no filters brings back the full list, so nothing of the last search
    // lingers.
    view.Search(QString(), QString(), QString());
    EXPECT_EQ(GuestIds(view).size(), 4);
}

TEST_P(ListBookTest, FailingStatementKeepsTheRowsAndSaysWhy)
{
    if (IsSkipped())
        return;
    TqmList list;
    list.LoadFromFile(fixtureList());
    TqmListView& view = *list.ListView();
    // The filter leaves :Least open. Its value is added to FilterParams next, and LoadData then
    // runs the statement with it, leaving the guests with 3 and 2 visits.
    view.Search(QString(), "G.Visits > :Least", QString());
    // The bound value of the window's own filter.
    view.FilterParams.Add("Least", 1);
    view.LoadData();
    ASSERT_EQ(GuestIds(view), (QStringList{"G001", "G003"}));
    try {
        view.Search(QString(), "G.NoSuchColumn = 1", QString());
        FAIL() << "the statement ran";
    } catch (const TqmSessionException& e) {
        // Case is ignored because an engine may give the name back changed, as PostgreSQL folds
        // unquoted names to lower case.
        EXPECT_TRUE(e.message().contains("NoSuchColumn", Qt::CaseInsensitive))
            << e.message().toStdString();
    }
    // The failed load must replace nothing: data set, grid and sums all still belong to the last
    // good one. The sum is 1234.5 - 5.25 = 1229.25 for the two guests left.
    EXPECT_EQ(GuestIds(view), (QStringList{"G001", "G003"}));
    EXPECT_EQ(list.ListView()->Model()->rowCount(), 2);
    EXPECT_DOUBLE_EQ(VarToDouble(view.SummaryDataSet()->ValueAt(0, "Amount")), 1229.25);
}

TEST_P(ListBookTest, ConditionsOfTheDefinitionFilterOnTheBook)
{
    if (IsSkipped())
        return;
    TqmList list;
    list.LoadFromFile(fixtureList());
    TqmListInfo& info = *list.ListInfo();
    TqmListView& view = *list.ListView();
    struct Case {
        const char* column;
        Op op;
        QVariantList values;
        QStringList rows;
    };
    // StockName is compared by the stock's key. The null in the list is harmless and S9 matches
    // nobody. Between includes both ends, so the amount 0 is in, and an end given as a day covers
    // all of it: G003 came at 23:59:59 on the 31st and still counts.
    const QList<Case> cases = {
        {"StockName", Op::InList, {"S1", QVariant(), "S9"}, {"G001", "G003"}},
        {"Amount", Op::Between, {"0", "100"}, {"G002", "G004"}},
        {"VisitDate", Op::Between, {"2024-05-02", "2024-05-31"}, {"G002", "G003"}},
        {"Name", Op::Like, {"brien"}, {"G001", "G004"}},
        {"Visits", Op::GreaterEqual, {2}, {"G001", "G003"}},
    };
    for (const Case& c : cases) {
        // Conditions are joined with And, so those of the case before would narrow the next one if
        // they stayed.
        info.ClearConditions();
        // The helper sets no ConditionType, so it is taken from the column's filter, as the values
        // are given here in the plain form of a definition.
        addCondition(info, QString::fromLatin1(c.column), c.op, c.values)->ConditionType =
            info.GetColumnByID(QString::fromLatin1(c.column))->FilterType;
        view.Refresh();
        EXPECT_EQ(GuestIds(view), c.rows) << c.column;
    }
}

TEST_P(ListBookTest, RefreshKeepsTheRowAndStepsThroughRows)
{
    if (IsSkipped())
        return;
    TqmList list;
    list.resize(600, 300);
    list.LoadFromFile(fixtureList());
    TqmListView& view = *list.ListView();
    bool eof = false;
    // After the load the first row is focused, so the first step lands on G002.
    EXPECT_EQ(view.GotoNext(eof), "G002");
    EXPECT_FALSE(eof);
    EXPECT_EQ(view.GetSelectedRecordItemValue("GuestID").toString(), "G002");
    EXPECT_TRUE(view.GetSelectedRecordItemValue("NoColumn").isNull());

    // The new guest is listed somewhere ahead of G002 and shifts it down by one. The refresh must
    // therefore find the focused row again by its key, as the old row index now holds another
    // guest.
    TqmSession::GetSession()->Execute("INSERT INTO Guest (GuestID, Name) VALUES ('G000', 'A')");
    view.Refresh();
    EXPECT_EQ(view.DataSet()->RecordCount(), 5);
    EXPECT_EQ(view.GetSelectedRecordItemValue("GuestID").toString(), "G002");

    EXPECT_EQ(view.GotoNext(eof), "G003");
    EXPECT_EQ(view.GotoNext(eof), "G004");
    // The end is reported on arriving at the last row, not only on trying to pass it. A further
    // step stays on G004 and reports the end again, which is why the flag is reset in between.
    EXPECT_TRUE(eof);
    eof = false;
    EXPECT_EQ(view.GotoNext(eof), "G004");
    EXPECT_TRUE(eof);
    bool bof = false;
    EXPECT_EQ(view.GotoPrev(bof), "G003");
    EXPECT_FALSE(bof);

    view.Search("nobody", QString(), QString());
    EXPECT_TRUE(view.GetSelectedRecordItemValue("GuestID").isNull());
    eof = false;
    // In an empty list a step gives an empty key and leaves the flag as it was. A caller has to
    // check the key and cannot wait for the end flag alone.
    EXPECT_EQ(view.GotoNext(eof), "");
    EXPECT_FALSE(eof);
}

TEST_P(ListBookTest, HeaderClickSortsInTheDatabase)
{
    if (IsSkipped())
        return;
    TqmList list;
    list.resize(600, 300);
    list.LoadFromFile(fixtureList());
    // The header needs its real geometry before a click can be aimed at a section.
    list.show();
    QHeaderView* header = list.ListGrid()->horizontalHeader();
    const int amount = 3;
    // The click lands ten pixels inside the section, clear of the edge where a press would start
    // resizing the column. The first click sorts upwards and the second turns the order round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(amount) + 10, header->height() / 2));
    EXPECT_EQ(GuestIds(*list.ListView()), (QStringList{"G003", "G004", "G002", "G001"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(amount) + 10, header->height() / 2));
    EXPECT_EQ(GuestIds(*list.ListView()), (QStringList{"G001", "G002", "G004", "G003"}));
}

// Every shipped definition reads and its statements run on a fresh book.
TEST_P(ListBookTest, ShippedDefinitionsRun)
{
    if (IsSkipped())
        return;
    TqmAppPaths::ClearOverride(); // the build's own Setting folder
    const QDir folder(QDir(TqmAppPaths::SettingDir()).filePath("List"));
    const QStringList files = folder.entryList({"*List.xml"}, QDir::Files);
    // An empty folder would let the loop below pass without having tested anything.
    ASSERT_FALSE(files.isEmpty()) << folder.path().toStdString();
    for (const QString& file : files) {
        TqmList list;
        // Windows name their definitions the way the shipped program does.
        list.XmlConfigFile = "..\\Setting\\List\\" + file;
        EXPECT_NO_THROW(list.Load()) << file.toStdString();
        // The apostrophe and the percent sign send each definition through its keyword statement
        // with the characters most likely to upset it.
        list.ListView()->Keyword = "x'%";
        EXPECT_NO_THROW(list.ListView()->LoadData()) << file.toStdString();
    }
    TqmListSettingInfo settings;
    settings.LoadFromXML("ListSetting.xml");
    for (const TqmReferListSettingInfo* refer : settings.ReferLists())
        EXPECT_NO_THROW(TqmSession::GetSession()->ExecQuery(refer->ReferSql))
            << refer->ID.toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(ListBookTest);

namespace {

// More guests than a page: G10001 to G12500, their visits 1, 2 and 0 in
// turn (so a sort by visits has long ties), their amounts 1 to 2,500.
constexpr int kLongList = 2500;

// Calls back at every paint of a widget, before it paints.
class TPaintWatch : public QObject {
public:
    // The watch does not own the widget. It may die first, since Qt drops an event filter when the
    // filter object is destroyed.
    TPaintWatch(QWidget* widget, std::function<void()> painted)
        : m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        // Returning false lets the event go on to the widget, so it still paints.
        return false;
    }

private:
    std::function<void()> m_painted;
};

class LongListTest : public GuestBookFixture {
protected:
    void FillGuests(TqmSession& s) override
    {
        // One recursive statement makes all rows inside the database, far quicker than single
        // inserts. Starting at 10001 keeps the number at five digits, so the keys sort as text in
        // the order of their numbers. In "i % 3" the space keeps arg from seeing a marker.
        s.Execute(QStringLiteral("INSERT INTO Guest (GuestID, Name, Amount, Visits) "
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < %1) SELECT 'G' || CAST(10000 + i AS VARCHAR(10)), "
                                 "'Guest', i, i % 3 FROM n")
                      .arg(kLongList));
    }

    // The fixture's list in a small window, shown: its first rows read, the
    // grid not painted yet.
    static void showList(TqmList& list)
    {
        // The window is kept small so that the rows it needs at first are far fewer than a page,
        // which the tests check before they go on.
        list.resize(600, 300);
        list.LoadFromFile(fixtureList());
        list.show();
    }

    // Presses Ctrl+End on the grid until it shows every row (or stops
    // growing): the grid reads further pages as it reaches its end.
    static void scrollToEnd(TqmList& list)
    {
        QTableView* grid = list.ListGrid();
        // Starts at a count no model can have, so the loop runs at least once. It ends when a key
        // press brings no further rows, which also ends it if reading fails.
        int shown = -1;
        while (grid->model()->rowCount() != shown) {
            shown = grid->model()->rowCount();
            QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
            QApplication::processEvents();
        }
    }
};

} // namespace

TEST_P(LongListTest, ALongListReadsItsRowsAPageAtATimeAsTheGridReachesThem)
{
    if (IsSkipped())
        return;
    TqmList list;
    showList(list);
    TqmListView& view = *list.ListView();
    // The rows the screen shows first; the rest of the first page once the
    // grid has painted them, and its rows shown at once.
    const int first = view.DataSet()->RecordCount();
    // The first read has to fill the visible part of the grid, or the user would see a gap until
    // the rest arrived.
    EXPECT_GE(first, list.ListGrid()->viewport()->height() /
                         list.ListGrid()->verticalHeader()->defaultSectionSize());
    EXPECT_LT(first, TqmListModel::kPageSize);
    EXPECT_EQ(list.ListGrid()->model()->rowCount(), first);
    EXPECT_TRUE(view.HasMoreRows());
    // The row numbers as wide at the first paint as with the whole page: the
    // columns stay where they were shown.
    int numbersWidthAtFirstPaint = -1;
    // Installed before any event is processed, so the first paint cannot be missed. Later paints
    // leave the recorded width alone.
    TPaintWatch watch(list.ListGrid()->viewport(), [&] {
        if (numbersWidthAtFirstPaint < 0)
            numbersWidthAtFirstPaint = list.ListGrid()->verticalHeader()->width();
    });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.DataSet()->RecordCount() == TqmListModel::kPageSize; }));
    EXPECT_EQ(list.ListGrid()->model()->rowCount(), TqmListModel::kPageSize);
    QApplication::processEvents();
    // Room for the widest row number of the page must be reserved from the start. Widening the
    // header once the page is in would push all columns to the right.
    EXPECT_EQ(list.ListGrid()->verticalHeader()->width(), numbersWidthAtFirstPaint);
    EXPECT_EQ(view.GetSelectedRecordItemValue("GuestID").toString(), "G10001");
    EXPECT_TRUE(view.HasMoreRows());
    // The sums of every row once asked for.
    EXPECT_EQ(VarToInt(view.SummaryDataSet()->ValueAt(0, "Visits")), 2500);
    EXPECT_DOUBLE_EQ(VarToDouble(view.SummaryDataSet()->ValueAt(0, "Amount")),
                     kLongList * (kLongList + 1) / 2.0);

    // Sorted by visits, whose ties run across the pages: every guest comes
    // exactly once, in the order of the sort.
    QHeaderView* header = list.ListGrid()->horizontalHeader();
    const int visits = 4;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(visits) + 10, header->height() / 2));
    // A new sort begins again with the short first read, and the rest of the page follows after
    // the next paint.
    EXPECT_EQ(view.DataSet()->RecordCount(), first);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list.ListGrid()->model()->rowCount() == TqmListModel::kPageSize; }));
    scrollToEnd(list);
    ASSERT_EQ(list.ListGrid()->model()->rowCount(), kLongList);
    EXPECT_FALSE(view.HasMoreRows());
    const QStringList ids = GuestIds(view);
    // The 833 guests with no visits come first, then the 834 with one, so the page break after row
    // 1,000 falls among equal values. Unless the order within a tie is fixed from one read to the
    // next, some guests would come twice and others not at all.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), kLongList);
    for (int r = 1; r < kLongList; ++r)
        ASSERT_LE(VarToInt(view.DataSet()->ValueAt(r - 1, "Visits")),
                  VarToInt(view.DataSet()->ValueAt(r, "Visits")))
            << r;
}

TEST_P(LongListTest, StepsLocatesAndExportsBeyondTheRowsRead)
{
    if (IsSkipped())
        return;
    TqmList list;
    list.resize(600, 300);
    list.LoadFromFile(fixtureList());
    TqmListView& view = *list.ListView();

    // The last row of the first page steps on into the second.
    ASSERT_TRUE(view.LocateKey("G11000"));
    // Starts as true to prove that the step clears it: G11001 is not the last row.
    bool eof = true;
    EXPECT_EQ(view.GotoNext(eof), "G11001");
    EXPECT_FALSE(eof);
    // A key far beyond the rows read is found, and the end is the end of
    // the book's rows.
    ASSERT_TRUE(view.LocateKey("G12499"));
    EXPECT_EQ(view.GotoNext(eof), "G12500");
    EXPECT_TRUE(eof);
    // A key that does not exist gives false, although the whole list has to be gone through to
    // know it.
    EXPECT_FALSE(view.LocateKey("G99999"));

    // A refresh keeps a row of a later page focused.
    view.Refresh();
    // G12500 lies far beyond what a fresh load reads, so the refresh has to read on until the
    // focused key turns up again.
    EXPECT_EQ(view.GetSelectedRecordItemValue("GuestID").toString(), "G12500");

    // The export writes every row, not the rows read.
    view.Search(QString(), QString(), QString());
    // Makes sure that the view really holds only a few rows when the export starts. Otherwise a
    // full export would prove nothing.
    ASSERT_LT(view.DataSet()->RecordCount(), TqmListModel::kPageSize);
    QTemporaryDir dir;
    const QString xls = dir.filePath("guests.xls");
    TqmListExport::WriteXls(view, xls);
    QFile file(xls);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is XML text, so its rows can be counted by their opening tags: 2,500 guests and the
    // captions.
    EXPECT_EQ(file.readAll().count("<Row"), kLongList + 1); // and the caption row
}

// The rest of the first page read after the first paint fails: the reason
// is told once, the rows shown stay, and the grid goes on showing them.
TEST_P(LongListTest, ARestOfThePageThatCannotBeReadIsToldAndTheRowsShownStay)
{
    if (IsSkipped())
        return;
    QStringList told;
    // The hook catches the messages, so no dialog waits for an answer. It holds a reference to the
    // local list of texts, and so it is taken out again before the test ends.
    TqmWindows::GetWindows().SetShowMessageHook(
        [&](QWidget*, const QString& text) { told << text; });
    TqmList list;
    showList(list);
    TqmListView& view = *list.ListView();
    const int first = view.DataSet()->RecordCount();
    ASSERT_LT(first, TqmListModel::kPageSize);
    // The table goes after the first rows have been read but before any event is processed. That
    // makes the read following the first paint the one that fails.
    TqmSession::GetSession()->Execute(QStringLiteral("DROP TABLE Guest"));
    // Tried once the grid has painted: the book holds no more rows for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.HasMoreRows(); }));
    QApplication::processEvents();
    TqmWindows::GetWindows().SetShowMessageHook({});
    // Told in the system's words (the footer's sums fail the same way), the
    // book's own words going to the error log.
    ASSERT_FALSE(told.isEmpty());
    for (const QString& text : std::as_const(told))
        EXPECT_EQ(text, TqmWindows::DatabaseFailureText());
    EXPECT_EQ(view.DataSet()->RecordCount(), first);
    EXPECT_EQ(list.ListGrid()->model()->rowCount(), first);
    EXPECT_EQ(view.GetSelectedRecordItemValue("GuestID").toString(), "G10001");
    // After the failure the view no longer claims to have more rows. If it did, the grid would ask
    // again whenever it reached its end, and the same message would come each time.
    EXPECT_FALSE(view.HasMoreRows());
}

QM_INSTANTIATE_BOOK_TESTS(LongListTest);
