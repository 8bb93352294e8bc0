/*
 * Builds the small widgets and pictures the dining windows share and fills their table maps. The
 * widget builders hang their result on the given parent, which then owns it; ButtonRow alone
 * returns a layout without a parent, which the caller has to add to its own layout. Nothing here
 * keeps state between calls.
 */
#include "DiningWindowParts.h"

#include "DiningGrid.h"
#include "DiningItem.h"
#include "TouchImages.h"
#include "qmDataSet.h"
#include "qmFunc.h"
#include "qmLongText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTreeWidget>
#include <algorithm>

QLabel* TitleLabel(const QString& text, QWidget* parent)
{
    // A title naming a table or a dish is cut to the window's width.
    auto* title = new TqmElidedLabel(parent);
    title->setText(text);
    // Enlarges whatever point size the label's font has, 9 to 13 for example; the font is a copy
    // and has to be set back to take effect.
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    return title;
}

QPushButton* TouchButton(const QString& caption, const QString& picture, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    if (!picture.isEmpty())
        button->setIcon(TouchIcon(picture, QSize(16, 16)));
    button->setMinimumHeight(44);
    // Push buttons in a dialog are auto-default otherwise, and Enter in an edit could then press
    // one of them.
    button->setAutoDefault(false);
    return button;
}

QPushButton* CommandButton(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setMinimumSize(110, 44);
    b->setAutoDefault(false);
    return b;
}

QString QtyText(double value)
{
    // At most two decimals and no trailing zeros: 2 reads "2" and 1.50 reads "1.5".
    return FormatFloat(QStringLiteral("0.##"), value);
}

QTreeWidget* RowGrid(const QStringList& captions, QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderLabels(captions);
    tree->setRootIsDecorated(false);
    // Lets the tree measure one row for all, so rows must not differ in height.
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setStyleSheet(QStringLiteral("QTreeView::item { min-height: 36px; }"));
    return tree;
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

QPixmap DiningPicture(const QString& resName, int size)
{
    QSvgRenderer renderer(QStringLiteral(":/qmDining/") + resName + QStringLiteral(".svg"));
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels, and with a missing or broken picture this fill is the
    // whole result: a transparent square, not a null pixmap.
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter p(&pixmap);
        renderer.render(&p);
    }
    return pixmap;
}

void FillTablesByType(TDiningGrid* grid, TqmDataSet& tables, const QString& excludeTableID)
{
    grid->Clear();
    struct Row {
        QString typeCode, code;
        TDiningItem* item;
    };
    QList<Row> rows;
    for (tables.First(); !tables.Eof(); tables.Next()) {
        const QString typeName = tables.AsString(QStringLiteral("TypeName"));
        const QString id = tables.AsString(QStringLiteral("TableID"));
        if (id == excludeTableID)
            continue;
        // A table of type "A" with capability 8 gets the note "[A]可供8人"; its own code is used only
        // for sorting and does not appear in the cell.
        auto* item = new TDiningItem(id, typeName, tables.AsString(QStringLiteral("Name")),
                                     tables.AsString(QStringLiteral("DiningStatus")),
                                     QLatin1Char('[') + typeName + QStringLiteral("]可供") +
                                         tables.AsString(QStringLiteral("IFCapability")) +
                                         QStringLiteral("人"));
        rows.append({tables.AsString(QStringLiteral("TypeCode")),
                     tables.AsString(QStringLiteral("Code")), item});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.typeCode != b.typeCode ? a.typeCode < b.typeCode : a.code < b.code;
    });
    for (const Row& r : rows)
        grid->AddItem(r.item);
    grid->Render();
    if (grid->ItemCount() > 0)
        grid->SetSelectItemIndex(0);
}
