#pragma once
// TTableTab: the strip of dining-area tabs above the table map, one tab per
// table type, scrolled with two buttons when the tabs do not fit.
#include "TouchImages.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class TTransparentButton;

struct TTabItem {
    QString ID;
    QString TabName;
};

enum class TTabIndexHitTest { htpNone, htpIndex };

struct TTabIndexHitInfo {
    TTabIndexHitTest HitTest = TTabIndexHitTest::htpNone;
    int Index = -1;
};

// Space kept free left and right of the tabs.
constexpr int C_LeftRightMarge = 4;

class TTableTab : public QWidget {
    Q_OBJECT
public:
    explicit TTableTab(QWidget* parent = nullptr);
    ~TTableTab() override;

    void AddTab(const QString& id, const QString& name);
    // Removes every tab; the selected index is kept for the host to restore.
    void Clear();
    // Lays the strip out after tabs were added; resizing does it too.
    void Render();
    // Shows or hides the strip with its buttons.
    void VisibleControl(bool value);

    int TabCount() const { return static_cast<int>(m_items.size()); }
    const TTabItem& Item(int index) const { return *m_items.at(static_cast<size_t>(index)); }
    int TabIndex() const { return m_tabIndex; }
    // Selects a tab and fires OnTabChange, also for the tab already selected.
    // An index outside the tabs is ignored.
    void SetTabIndex(int index);
    // The selected tab's ID; empty when no tab is selected.
    QString TabID() const;

    int TabWidth() const { return m_tabWidth; }
    void SetTabWidth(int value);
    int FirstShownTab() const { return m_firstTab; }
    int HoverIndex() const { return m_hoverIndex; }
    const QRect& TabAreaRect() const { return m_tabArea; }
    int ShownTabCount() const { return m_shownCount; }
    TTabIndexHitInfo GetHitInfo(QPoint p) const;

    TTransparentButton* PrevButton() const { return m_prevButton; }
    TTransparentButton* NextButton() const { return m_nextButton; }

signals:
    void OnTabChange(int tabIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void calculateView();
    void updateButtons();
    void scrollNext();
    void scrollPrev();
    bool allTabsFit() const;

    std::vector<std::unique_ptr<TTabItem>> m_items;
    int m_tabIndex = 0;
    int m_tabWidth = 150;
    int m_firstTab = 0;
    int m_hoverIndex = -1;
    QRect m_tabArea;
    int m_shownCount = 0;
    TTouchPicture m_selBackground;
    TTouchPicture m_splitLine;
    TTransparentButton* m_prevButton;
    TTransparentButton* m_nextButton;
};
