#pragma once
// TqmFlowLayout: a row of buttons that wraps. Its items stand left to right
// at their preferred widths while the row is wide enough, and go on in a
// further line below when it is not, so on a narrow screen (1024 pixels)
// every button stays in sight instead of the row pushing the window past the
// screen. A stretch pushes what follows it to the right end of its line, as
// a box layout's stretch does while the row fits in one line.
//
// The layout tells its height for a width (heightForWidth); the box layout
// it stands in gives it the lines it needs.
#include <QLayout>
#include <QList>

class TqmFlowLayout : public QLayout {
public:
    explicit TqmFlowLayout(QWidget* parent = nullptr);
    ~TqmFlowLayout() override;

    // A gap that takes what its line leaves over.
    void addStretch();
    // A layout standing as one item of the row.
    void addLayout(QLayout* layout);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (only measures when apply is false) and
    // returns the height they take.
    int arrange(const QRect& rect, bool apply) const;
    int gap() const;

    QList<QLayoutItem*> m_items;
};
