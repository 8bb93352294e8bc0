#pragma once
// The style of every window of the system's programs: Qt's Fusion style, with
// the scroll bars and the header sections of grids drawn flat. Fusion paints
// both with gradients the raster engine fills a line at a time, a tenth of a
// millisecond and more a scroll bar; a list window shows several of each.
// The buttons of a message box, the entries of every popup menu and the rows
// of every combo box's drop-down list are as high as a finger needs (44
// pixels).
#include <QProxyStyle>

class TqmProgramStyle : public QProxyStyle {
public:
    TqmProgramStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether the list is a combo box's drop-down.
    static bool IsComboBoxList(const QWidget* view);

    // The least height and width of a message box's buttons.
    static constexpr int kTouchHeight = 44;
    static constexpr int kTouchWidth = 88;
};

// Makes TqmProgramStyle the application's style; call once the QApplication
// exists, before any window is made. Safe to call repeatedly. With it, every
// spin box of the programs refuses a comma (Qt's spin box takes it for a
// thousands separator: "2,5" would be 25) and a whole-number one a point
// too (dropped unsaid, "3.5" would be 35), each said in a tip beside it
// (SpinBoxKeyMessage).
void InstallProgramStyle();

// What a spin box says to a key it refuses: whole is whether it takes whole
// numbers only.
QString SpinBoxKeyMessage(bool whole);
