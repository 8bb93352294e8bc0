#pragma once
// The Paper look of the entry windows' forms: each item is a caption beside
// (or above, below) its control on a flat background, the caption on a
// coloured area of its own, with a choice of thin item borders; groups are
// framed on the left and top under a caption bar.
//
// TqmLayoutPaperLookAndFeel holds the options; items and groups repaint when
// it changes. Every setter notifies only when the value differs. One process-
// wide look serves the forms that name none (Default()).
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class TqmLayoutPaperLookAndFeel;

enum class TqmLayoutItemBorderStyle { libsNone, libsUnderLine, libsSingle, libsBRSingle };

// Where an item's caption stands against its control.
enum class TqmLayoutCaptionPosition { clLeft, clTop, clRight, clBottom };

class TqmLayoutPaperLookAndFeelItemCaptionOptions {
public:
    explicit TqmLayoutPaperLookAndFeelItemCaptionOptions(TqmLayoutPaperLookAndFeel* owner)
        : m_owner(owner)
    {
    }
    const QColor& CaptioBackgroundColor() const { return m_captionBackgroundColor; }
    void SetCaptioBackgroundColor(const QColor& value);

private:
    TqmLayoutPaperLookAndFeel* m_owner;
    QColor m_captionBackgroundColor{239, 243, 248};
};

class TqmLayoutPaperLookAndFeelItemOptions {
public:
    explicit TqmLayoutPaperLookAndFeelItemOptions(TqmLayoutPaperLookAndFeel* owner)
        : m_owner(owner)
        , m_caption(owner)
    {
    }
    TqmLayoutItemBorderStyle ItemBorderStyle() const { return m_itemBorderStyle; }
    void SetItemBorderStyle(TqmLayoutItemBorderStyle value);
    const QColor& BorderColor() const { return m_borderColor; }
    void SetBorderColor(const QColor& value);
    const QColor& ItemBackgroundColor() const { return m_itemBackgroundColor; }
    void SetItemBackgroundColor(const QColor& value);
    TqmLayoutPaperLookAndFeelItemCaptionOptions& CaptionOptions() { return m_caption; }
    const TqmLayoutPaperLookAndFeelItemCaptionOptions& CaptionOptions() const { return m_caption; }

private:
    TqmLayoutPaperLookAndFeel* m_owner;
    TqmLayoutItemBorderStyle m_itemBorderStyle = TqmLayoutItemBorderStyle::libsUnderLine;
    QColor m_borderColor{200, 208, 218};
    QColor m_itemBackgroundColor{Qt::white};
    TqmLayoutPaperLookAndFeelItemCaptionOptions m_caption;
};

class TdxLayoutPaperLookAndFeelGroupCaptionOptions {
public:
    explicit TdxLayoutPaperLookAndFeelGroupCaptionOptions(TqmLayoutPaperLookAndFeel* owner)
        : m_owner(owner)
    {
    }
    // Whether the separator line under the caption shows.
    bool CaptionBorder() const { return m_captionBorder; }
    void SetCaptionBorder(bool value);
    // The caption bar, its text and the line under it.
    const QColor& Color() const { return m_color; }
    void SetColor(const QColor& value);
    const QColor& TextColor() const { return m_textColor; }
    void SetTextColor(const QColor& value);
    const QColor& SeparatorColor() const { return m_separatorColor; }
    void SetSeparatorColor(const QColor& value);
    int SeparatorWidth() const { return m_separatorWidth; }
    void SetSeparatorWidth(int value);

private:
    TqmLayoutPaperLookAndFeel* m_owner;
    bool m_captionBorder = false;
    QColor m_color{226, 234, 243};
    QColor m_textColor{40, 52, 66};
    QColor m_separatorColor{150, 165, 185};
    int m_separatorWidth = 1;
};

class TdxLayoutPaperLookAndFeelGroupOptions {
public:
    explicit TdxLayoutPaperLookAndFeelGroupOptions(TqmLayoutPaperLookAndFeel* owner)
        : m_owner(owner)
        , m_caption(owner)
    {
    }
    const QColor& BorderColor() const { return m_borderColor; }
    void SetBorderColor(const QColor& value);
    TdxLayoutPaperLookAndFeelGroupCaptionOptions& CaptionOptions() { return m_caption; }
    const TdxLayoutPaperLookAndFeelGroupCaptionOptions& CaptionOptions() const { return m_caption; }

private:
    TqmLayoutPaperLookAndFeel* m_owner;
    QColor m_borderColor{170, 182, 198};
    TdxLayoutPaperLookAndFeelGroupCaptionOptions m_caption;
};

class TqmLayoutPaperLookAndFeel : public QObject {
    Q_OBJECT
public:
    explicit TqmLayoutPaperLookAndFeel(QObject* parent = nullptr);

    static QString Description() { return QStringLiteral("Paper"); }
    // The look of every form that names none; made on first use.
    static TqmLayoutPaperLookAndFeel* Default();

    TqmLayoutPaperLookAndFeelItemOptions& ItemOptions() { return m_itemOptions; }
    const TqmLayoutPaperLookAndFeelItemOptions& ItemOptions() const { return m_itemOptions; }
    TdxLayoutPaperLookAndFeelGroupOptions& GroupOptions() { return m_groupOptions; }
    const TdxLayoutPaperLookAndFeelGroupOptions& GroupOptions() const { return m_groupOptions; }

    // Stores value in field and announces the change, when it is one.
    template <class T>
    void SetOption(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit Changed();
    }

signals:
    void Changed();

private:
    TqmLayoutPaperLookAndFeelItemOptions m_itemOptions;
    TdxLayoutPaperLookAndFeelGroupOptions m_groupOptions;
};

// One item of a Paper form: a caption and its control.
class TqmLayoutPaperItem : public QWidget {
    Q_OBJECT
public:
    TqmLayoutPaperItem(const QString& caption, QWidget* control, QWidget* parent = nullptr,
                       TqmLayoutCaptionPosition position = TqmLayoutCaptionPosition::clLeft,
                       TqmLayoutPaperLookAndFeel* lookAndFeel = nullptr);

    QLabel* CaptionLabel() const { return m_caption; }
    QWidget* Control() const { return m_control; }
    TqmLayoutCaptionPosition CaptionPosition() const { return m_position; }
    TqmLayoutPaperLookAndFeel* LookAndFeel() const { return m_lookAndFeel; }
    // The item cut at the control's edge on the caption's side.
    QRect CaptionArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_caption;
    QWidget* m_control;
    TqmLayoutCaptionPosition m_position;
    QPointer<TqmLayoutPaperLookAndFeel> m_lookAndFeel;
};

// A group of items under a caption bar.
class TqmLayoutPaperGroup : public QWidget {
    Q_OBJECT
public:
    explicit TqmLayoutPaperGroup(const QString& caption, QWidget* parent = nullptr,
                                 TqmLayoutPaperLookAndFeel* lookAndFeel = nullptr);

    // The group's items go here.
    QVBoxLayout* ItemLayout() const { return m_items; }
    const QString& Caption() const { return m_caption; }
    TqmLayoutPaperLookAndFeel* LookAndFeel() const { return m_lookAndFeel; }
    // The caption bar with the separator at its foot; empty without caption.
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateBorders();
    int captionHeight() const;

    QString m_caption;
    QVBoxLayout* m_items;
    QPointer<TqmLayoutPaperLookAndFeel> m_lookAndFeel;
};
