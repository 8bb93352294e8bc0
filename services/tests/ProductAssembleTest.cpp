// Side dishes of set meals and recipes of dishes: saved with the product and
// read back with the names the product window shows, on both engines.
#include "TestBook.h"
#include "qmProductService.h"
#include "qmSession.h"

// Products, units and categories are put in with plain SQL, while the side dishes of the meal M1
// and the recipe of the dish D1 go through TProductService::SaveProduct by way of
// saveMealAndRecipe. The tests then compare two kinds of read: the plain lines of a product, and
// the views that add names, units and prices. Where stock, deletion or an optional line matters, a
// test changes the tables by SQL after the save and reads again. Locate picks the row that the
// getters read, so it comes before them in the views of several lines.
class ProductAssembleTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // The base SetUp can skip the test but cannot end this function, so the statements below
        // need their own way out.
        if (IsSkipped())
            return;
        s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType) VALUES"
                    " ('C1', '01', '热菜', 'DISH_PRODUCT'), ('C2', '02', '原料', 'RAW_PRODUCT')");
        addProduct("M1", "0001", "双人套餐", "C1", "DISH_PRODUCT", 1);
        addProduct("D1", "0002", "宫保鸡丁");
        addProduct("D2", "0003", "米饭");
        addProduct("D3", "0004", "可乐");
        addProduct("R1", "1001", "鸡肉", "C2", "RAW_PRODUCT");
        addProduct("R2", "1002", "花生", "C2", "RAW_PRODUCT");
        // Chicken also comes by the kilogram of 1000 grams.
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor)"
                    " VALUES ('R1K', 'R1', '千克', 1000)");
    }

    TqmSession& s() { return *TqmSession::GetSession(); }

    // A product with one unit (ID + "U") as its default and minimum unit.
    void addProduct(const QString& id, const QString& code, const QString& name,
                    const QString& categoryID = "C1", const QString& type = "DISH_PRODUCT",
                    int isPackage = 0, int isDelete = 0)
    {
        // The unit ID is only a name at this point; its row follows in the second statement. One
        // :Unit value fills both the default and the minimum unit. R1 alone is flagged as having
        // several units, to match the kilogram row that SetUp adds for it.
        s().Execute("INSERT INTO Product (ProductID, Code, Name, ProductType, CategoryID,"
                    " DefaultUnitID, MinUnitID, IsPackage, IsMultilUnit, IsDelete)"
                    " VALUES (:ID, :Code, :Name, :Type, :Cat, :Unit, :Unit, :Pack, :Multi, :Del)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("Type", type)
                        .Add("Cat", categoryID)
                        .Add("Unit", id + "U")
                        .Add("Pack", isPackage)
                        .Add("Multi", id == "R1" ? 1 : 0)
                        .Add("Del", isDelete));
        // Factor 1 with IsMin 1 makes this the base unit that other factors count from, as the
        // 1000 of R1K does.
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                    " VALUES (:ID, :P, :Name, 1, 1, 1)",
                    TqmParameters()
                        .Add("ID", id + "U")
                        .Add("P", id)
                        .Add("Name", type == "RAW_PRODUCT" ? "克" : "份"));
    }

    // Saves the set meal M1 with side dishes (dish, quantity, needed) and the
    // dish D1 with its recipe (material, unit, quantity), through the product
    // save as the product window does.
    void saveMealAndRecipe(const QList<std::tuple<QString, double, int>>& sides,
                           const QList<std::tuple<QString, QString, double>>& recipe)
    {
        // Both saves run whatever the lists hold: an empty list saves that product without new
        // lines. The function returns void because ASSERT_TRUE needs that, and a failed assertion
        // leaves this helper, not the test that called it.
        auto meal = TProductService::GetProductByID("M1");
        auto assemble = TProductService::GetProductAssembleByProductID("M1");
        for (const auto& [dish, quantity, needed] : sides) {
            // The lines get neither a ProductID nor a Post here. The read-back of three lines
            // under M1 in the first test shows that the save takes care of both.
            assemble->Append();
            assemble->SetValue("AssembleProductID", dish);
            // Relies on the naming in addProduct: D2 has the unit D2U.
            assemble->SetValue("UnitID", dish + "U");
            assemble->SetValue("Quantity", quantity);
            assemble->SetValue("IsNeeded", needed);
        }
        // The side dishes go in as the second argument and the recipe as the fourth; the parts a
        // save does not touch are null.
        ASSERT_TRUE(TProductService::SaveProduct(meal.get(), assemble.get(), nullptr, nullptr));

        auto dish = TProductService::GetProductByID("D1");
        auto bom = TProductService::GetProductBOMByProductID("D1");
        for (const auto& [material, unit, quantity] : recipe) {
            bom->Append();
            bom->SetValue("BOMProductID", material);
            bom->SetValue("UnitID", unit);
            bom->SetValue("Quantity", quantity);
        }
        ASSERT_TRUE(TProductService::SaveProduct(dish.get(), nullptr, nullptr, bom.get()));
    }

    // Values are fetched by row number in the order the read returned them, so a comparison with a
    // list checks the order as well as the content.
    static QStringList column(TqmDataSet& ds, const QString& field)
    {
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r)
            out.append(VarToString(ds.ValueAt(r, field)));
        return out;
    }
};

TEST_P(ProductAssembleTest, SideDishesOfASetMealReadBackWithTheirNames)
{
    saveMealAndRecipe({{"D1", 1, 1}, {"D2", 2, 1}, {"D3", 1, 0}}, {});
    auto rows = TProductService::GetProductAssembleByProductID("M1");
    ASSERT_EQ(rows->RecordCount(), 3);
    EXPECT_EQ(column(*rows, "ProductID"), (QStringList{"M1", "M1", "M1"}));

    auto view = TProductService::GetProductAssembleViewByProductID("M1");
    // The view has three lines, and the getters below read the one that Locate stops at.
    ASSERT_TRUE(view->Locate({"AssembleProductID"}, {"D2"}));
    EXPECT_EQ(view->AsString("ProductName"), "米饭");
    EXPECT_EQ(view->AsString("CategoryName"), "热菜");
    EXPECT_EQ(view->AsString("UnitName"), "份");
    EXPECT_FALSE(view->AsBoolean("IsMultilUnit"));
    EXPECT_FALSE(view->AsBoolean("ProductIsDelete"));

    auto one = TProductService::GetProductAssembleByAssembleProductID("M1", "D2");
    ASSERT_EQ(one->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(one->AsFloat("Quantity"), 2);
    // A product that is not a side dish of the meal gives a data set without rows, not a null
    // pointer.
    EXPECT_EQ(TProductService::GetProductAssembleByAssembleProductID("M1", "R1")->RecordCount(), 0);

    struct Case {
        const char* dish;
        double quantity;
        bool needed;
    };
    // The first three rows repeat what was saved. R1 exists but is no part of M1, so its quantity
    // is 0 and it is not needed; 0 is thus the answer for "not in this meal".
    for (const Case& c :
         {Case{"D1", 1, true}, Case{"D2", 2, true}, Case{"D3", 1, false}, Case{"R1", 0, false}}) {
        EXPECT_DOUBLE_EQ(TProductService::GetProductAssembleQtyByProductID("M1", c.dish),
                         c.quantity)
            << c.dish;
        EXPECT_EQ(TProductService::GetProductAssembleIsNeededByProductID("M1", c.dish), c.needed)
            << c.dish;
    }
}

TEST_P(ProductAssembleTest, ASetMealWithNothingToChooseNeedsAllItsSideDishes)
{
    // Without side dishes there is nothing to choose either.
    EXPECT_TRUE(TProductService::GetProductAssembleIsNeeded("M1"));
    // An unknown product answers like a meal without side dishes, so a true result does not tell
    // the caller that the meal exists.
    EXPECT_TRUE(TProductService::GetProductAssembleIsNeeded("nope"));
    saveMealAndRecipe({{"D1", 1, 1}, {"D2", 1, 1}}, {});
    EXPECT_TRUE(TProductService::GetProductAssembleIsNeeded("M1"));
    // A single optional line is enough to change the answer for the whole meal, even though D1 is
    // still needed.
    s().Execute("UPDATE ProductAssemble SET IsNeeded = 0 WHERE AssembleProductID = 'D2'");
    EXPECT_FALSE(TProductService::GetProductAssembleIsNeeded("M1"));
}

TEST_P(ProductAssembleTest, RecipeLinesCarryTheirUnitAndTheLowestStockPrice)
{
    // The chicken line uses the kilogram and the peanut line the gram, so the view has to find the
    // unit of each line and cannot take the product's default.
    saveMealAndRecipe({}, {{"R1", "R1K", 0.25}, {"R2", "R2U", 30}});
    // Two stock rooms hold chicken at 0.05 and 0.0425. The dearer one comes first and has more in
    // stock, so neither the first row nor the largest quantity gives the expected price.
    s().Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price)"
                " VALUES ('K1', 'R1', 100, 0.05), ('K2', 'R1', 10, 0.0425)");
    auto rows = TProductService::GetProductBOMByProductID("D1");
    ASSERT_EQ(rows->RecordCount(), 2);
    EXPECT_FALSE(rows->AsString("BOMID").isEmpty());

    auto view = TProductService::GetProductBOMViewByProductID("D1");
    ASSERT_EQ(view->RecordCount(), 2);
    ASSERT_TRUE(view->Locate({"BOMProductID"}, {"R1"}));
    EXPECT_EQ(view->AsString("ProductName"), "鸡肉");
    EXPECT_EQ(view->AsString("CategoryName"), "原料");
    EXPECT_EQ(view->AsString("UnitName"), "千克");
    EXPECT_EQ(view->AsInteger("Factor"), 1000);
    EXPECT_TRUE(view->AsBoolean("IsMultilUnit"));
    // Quantity stays in the unit of the line: 0.25 with factor 1000 means 250 grams, and the
    // reader of the view does that sum.
    EXPECT_DOUBLE_EQ(view->AsFloat("Quantity"), 0.25);
    // Raw() holds the amount in ten-thousandths, so 425 is 0.0425, the lower of the two stock
    // prices. It is not multiplied by the factor of the kilogram; that would give 42.5.
    EXPECT_EQ(view->AsCurrency("CostPrice").Raw(), 425);
    // No stock room holds peanuts: no cost price.
    ASSERT_TRUE(view->Locate({"BOMProductID"}, {"R2"}));
    // Null keeps "no price known" apart from a price of 0, so callers should test for it before
    // they calculate.
    EXPECT_TRUE(view->IsNull("CostPrice"));
}

TEST_P(ProductAssembleTest, LinesOfProductsThatNoLongerExistAreLeftOut)
{
    saveMealAndRecipe({{"D1", 1, 1}, {"D2", 1, 1}}, {{"R1", "R1U", 100}, {"R2", "R2U", 30}});
    // Two ways to disappear are set side by side: D1 keeps its row and is only flagged, while D2
    // and R2 lose their rows altogether.
    s().Execute("UPDATE Product SET IsDelete = 1 WHERE ProductID = 'D1'");
    s().Execute("DELETE FROM Product WHERE ProductID IN ('D2', 'R2')");

    auto sides = TProductService::GetProductAssembleViewByProductID("M1");
    EXPECT_EQ(column(*sides, "AssembleProductID"), QStringList{"D1"});
    // A recycled side dish stays, marked as such.
    EXPECT_TRUE(sides->AsBoolean("ProductIsDelete"));
    // The plain read still returns both lines, since the stored line of D2 was not removed with
    // its product. Its count can therefore be higher than that of the view.
    EXPECT_EQ(TProductService::GetProductAssembleByProductID("M1")->RecordCount(), 2);

    // D1 is itself in the recycle bin by now, and its recipe can still be read.
    auto recipe = TProductService::GetProductBOMViewByProductID("D1");
    EXPECT_EQ(column(*recipe, "BOMProductID"), QStringList{"R1"});
    EXPECT_EQ(TProductService::GetProductBOMByProductID("D1")->RecordCount(), 2);
}

TEST_P(ProductAssembleTest, ListsOfCandidateSideDishesAndMaterials)
{
    // The last two arguments are isPackage 0 and isDelete 1: a plain dish and, below, a raw
    // material, both in the recycle bin.
    addProduct("D4", "0005", "回锅肉", "C1", "DISH_PRODUCT", 0, 1);
    addProduct("R3", "1003", "猪肉", "C2", "RAW_PRODUCT", 0, 1);

    // Dishes that are not set meals, recycled ones marked, the meal being
    // edited left out.
    auto dishes = TProductService::GetAssembleProductList("D2");
    // Of all products, M1 drops out as a set meal, the R products as raw materials and D2 as the
    // one passed in. D4 stays although it is recycled.
    EXPECT_EQ(column(*dishes, "ProductID"), (QStringList{"D1", "D3", "D4"}));
    ASSERT_TRUE(dishes->Locate({"ProductID"}, {"D4"}));
    EXPECT_EQ(dishes->AsString("CodeName"), "0005- 回锅肉[已删除到回收站]");
    EXPECT_EQ(dishes->AsString("UnitName"), "份");
    EXPECT_EQ(dishes->AsString("CategoryName"), "热菜");
    // addProduct sets no retail price, and the list must give a value all the same.
    EXPECT_FALSE(dishes->IsNull("DefaultRetailPrice"));
    // With an empty ID nothing is left out, so D2 is back in the list.
    EXPECT_EQ(column(*TProductService::GetAssembleProductList(QString()), "ProductID"),
              (QStringList{"D1", "D2", "D3", "D4"}));

    auto materials = TProductService::GetBOMProductList();
    EXPECT_EQ(column(*materials, "ProductID"), (QStringList{"R1", "R2", "R3"}));
    ASSERT_TRUE(materials->Locate({"ProductID"}, {"R3"}));
    EXPECT_EQ(materials->AsString("CodeName"), "1003- 猪肉[已删除到回收站]");
}

QM_INSTANTIATE_BOOK_TESTS(ProductAssembleTest);
