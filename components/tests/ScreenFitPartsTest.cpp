// The parts that keep a window within a narrow screen, offscreen: a row of
// buttons that wraps (TqmFlowLayout) and labels that cut a long name rather
// than grow (TqmElidedLabel).
#include "qmFlowLayout.h"
#include "qmLongText.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A window with a wrapping row of count buttons above a box that takes the
// rest of the height; at the end of the row, after a stretch, "退出".
struct TRowWindow {
    QWidget window;
    TqmFlowLayout* row = nullptr;
    QList<QPushButton*> buttons;
    QPushButton* exit = nullptr;

    explicit TRowWindow(int count)
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QWidget(&window), 1);
        row = new TqmFlowLayout;
        for (int i = 0; i < count; ++i) {
            auto* b = new QPushButton(QStringLiteral("命令%1").arg(i), &window);
            b->setMinimumHeight(44);
            buttons << b;
            row->addWidget(b);
        }
        row->addStretch();
        exit = new QPushButton(QStringLiteral("退出"), &window);
        exit->setMinimumHeight(44);
        row->addWidget(exit);
        column->addLayout(row);
    }

    void ShowAt(QSize size)
    {
        window.resize(size);
        window.show();
        window.layout()->activate();
        QCoreApplication::processEvents();
    }

    QList<QPushButton*> All() const { return buttons + QList<QPushButton*>{exit}; }
};

} // namespace

TEST(FlowLayout, AWideWindowKeepsTheRowOnOneLineWithTheStretchBeforeTheLast)
{
    TRowWindow w(4);
    w.ShowAt(QSize(900, 300));
    for (QPushButton* b : w.All())
        EXPECT_EQ(b->y(), w.exit->y()) << b->text().toStdString();
    // The stretch puts the last at the right end.
    EXPECT_EQ(w.exit->geometry().right(), w.row->geometry().right());
    EXPECT_LT(w.buttons.last()->geometry().right(), w.exit->x() - 100);
}

TEST(FlowLayout, ANarrowWindowWrapsTheRowAndEveryButtonStaysInside)
{
    TRowWindow w(10);
    // As narrow as three buttons.
    const int narrow = 3 * w.buttons[0]->sizeHint().width() + 40;
    EXPECT_LE(w.window.minimumSizeHint().width(), narrow);
    w.ShowAt(QSize(narrow, 400));
    QSet<int> lines;
    for (QPushButton* b : w.All()) {
        EXPECT_TRUE(w.window.rect().contains(b->geometry()))
            << b->text().toStdString() << " at " << b->x() << "," << b->y();
        EXPECT_GE(b->height(), 44);
        lines.insert(b->y());
    }
    EXPECT_GE(lines.size(), 3);
    // No two overlap.
    const QList<QPushButton*> all = w.All();
    for (int i = 0; i < all.size(); ++i)
        for (int j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i]->geometry().intersects(all[j]->geometry()))
                << all[i]->text().toStdString() << " over " << all[j]->text().toStdString();
    // The lines take height from the box above them, not from the screen.
    EXPECT_EQ(w.window.height(), 400);
}

TEST(FlowLayout, AHiddenButtonTakesNoPlace)
{
    TRowWindow w(3);
    w.buttons[1]->hide();
    w.ShowAt(QSize(900, 300));
    EXPECT_LT(w.buttons[2]->x() - w.buttons[0]->geometry().right(),
              w.buttons[1]->sizeHint().width());
}

TEST(ElidedLabel, ALongNameNeitherWidensTheWindowNorHidesItsCaptions)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* label = new TqmElidedLabel(&window);
    column->addWidget(label);
    const QString longest = QStringLiteral("长").repeated(50);
    label->SetCaptionedNames({{QStringLiteral("帐套名:"), QStringLiteral("测试帐套")},
                              {QStringLiteral("  用户名:"),
                               QStringLiteral("管理员") + longest + QStringLiteral("[admin]")}});
    EXPECT_EQ(label->text(), QStringLiteral("帐套名:测试帐套  用户名:管理员") + longest +
                                 QStringLiteral("[admin]"));
    EXPECT_LT(window.minimumSizeHint().width(), 200);
    window.resize(320, 40);
    window.show();
    QCoreApplication::processEvents();
    const QString shown = label->ShownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("帐套名:测试帐套  用户名:管理员")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());

    // Wide enough, it is shown whole.
    window.resize(2000, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->ShownText(), label->text());
}

TEST(ElidedLabel, TwoLongNamesShareTheWidth)
{
    TqmElidedLabel label;
    const QString longest = QStringLiteral("长").repeated(50);
    label.SetCaptionedNames(
        {{QStringLiteral("帐套名:"), longest}, {QStringLiteral("  用户名:"), longest}});
    label.resize(400, 30);
    const QString shown = label.ShownText();
    const int user = int(shown.indexOf(QStringLiteral("  用户名:")));
    ASSERT_GT(user, 0) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("帐套名:长"))) << shown.toStdString();
    EXPECT_EQ(shown.count(QStringLiteral("…")), 2) << shown.toStdString();
    // A plain text set later is cut at its end.
    label.setText(longest);
    EXPECT_TRUE(label.ShownText().endsWith(QStringLiteral("…")));
}
