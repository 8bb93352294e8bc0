#pragma once
// The "新增", "编辑" and "删除" buttons at the bottom of a look-up editor's
// drop-down: they close the drop-down and tell the window which was pressed,
// so it can open the editor of the entity the look-up refers to.
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

enum class TqmPopupEditButtonType { pbtnAdd = 0, pbtnEdit = 1, pbtnDelete = 2 };
Q_DECLARE_METATYPE(TqmPopupEditButtonType)

enum class TqmButtonState { Normal, Hot, Pressed, Disabled };

// Metrics of the buttons in pixels.
extern int qmLookupButtonWidth;
extern int qmLookupButtonHeight;
extern int qmLookupButtonOffset;
extern int qmLookupButtonOfButtonOffset;
extern int qmLookupButtonIconWidth;
extern int qmLookupTreeButtonWidth;
extern int qmLookupTreeButtonOfButtonOffset;
extern int qmLookupTreeButtonHeight;

struct TqmPopupEditButton {
    TqmPopupEditButtonType ButtonType = TqmPopupEditButtonType::pbtnAdd;
    QString Caption;
    int ImageIndex = 0;
    TqmButtonState ButtonState = TqmButtonState::Normal;
    QRect Bounds;
    bool Visible = true;

    static TqmPopupEditButton NewButton(TqmPopupEditButtonType type);
};

using TqmPopupEditButtons = QList<TqmPopupEditButton>;

// Which buttons a drop-down shows. Attached to a drop-down's button list, it
// keeps that list in step with its three flags.
class TqmPopupEditButtonOption {
public:
    bool AddButton() const { return m_add; }
    bool EditButton() const { return m_edit; }
    bool DeleteButton() const { return m_delete; }
    void SetAddButton(bool value) { set(m_add, value, TqmPopupEditButtonType::pbtnAdd); }
    void SetEditButton(bool value) { set(m_edit, value, TqmPopupEditButtonType::pbtnEdit); }
    void SetDeleteButton(bool value) { set(m_delete, value, TqmPopupEditButtonType::pbtnDelete); }

    // Attaches a list (not owned) and brings it in line with the flags;
    // changed runs after every change of the list.
    void Load(TqmPopupEditButtons* buttons, std::function<void()> changed = {});
    // Copies the three flags.
    void Assign(const TqmPopupEditButtonOption& source);
    // The attached list's button of that type, or nothing.
    TqmPopupEditButton* GetPopupEditButton(TqmPopupEditButtonType type) const;

private:
    void set(bool& flag, bool value, TqmPopupEditButtonType type);
    void sync(TqmPopupEditButtonType type, bool wanted);

    bool m_add = false;
    bool m_edit = false;
    bool m_delete = false;
    TqmPopupEditButtons* m_buttons = nullptr;
    std::function<void()> m_changed;
};

// The strip at the bottom of a drop-down that draws the buttons, right
// aligned, and reports a click.
class TqmPopupButtonBar : public QWidget {
    Q_OBJECT
public:
    enum class Look { Combo, Tree };
    TqmPopupButtonBar(Look look, QWidget* parent = nullptr);

    TqmPopupEditButtons& Buttons() { return m_buttons; }
    // Places the buttons after the list changed.
    void LayoutButtons();
    QSize sizeHint() const override;

signals:
    void Clicked(TqmPopupEditButtonType type);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int hit(const QPoint& pos) const;

    Look m_look;
    TqmPopupEditButtons m_buttons;
};
