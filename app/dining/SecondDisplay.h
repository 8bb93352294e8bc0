#pragma once
// The guest's second screen: one borderless window over the second monitor,
// always on top, holding the face-play panel. The order, checkout and
// quick-service windows send it the dish just added or the bill at checkout
// through GetForm, so it opens on demand.
#include "qmFacePlay.h"

#include <QWidget>
#include <memory>

class TfmSecondDisplay : public QWidget {
    Q_OBJECT
public:
    // Opens the window on the second monitor. Without one it tells the
    // cashier and opens nothing.
    static void ShowForm();
    // Closes the window when it is open; the next missing-monitor case is
    // told again.
    static void CloseForm();
    // The window, opened first when needed; nothing without a second monitor.
    // The missing monitor is told once per run, not at every dish.
    static TfmSecondDisplay* GetForm();

    // Which monitor faces the guest: the second of the list, or the first
    // when the second is the primary one; -1 with fewer than two.
    static int CustomerScreenIndex(int screenCount, int primaryIndex);
    static QString NoSecondScreenMessage();

    void DisplayProduct(std::unique_ptr<TqmFacePlay::TProduct> product);
    void DisplayBill(std::unique_ptr<TqmFacePlay::TBill> bill);
    void ClearProduct();

    TqmFacePlay* FacePlay() const { return FFacePlay; }

private:
    TfmSecondDisplay();
    ~TfmSecondDisplay() override;
    static void showForm(bool tellMissingScreen);

    TqmFacePlay* FFacePlay;
};
