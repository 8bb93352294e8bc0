/*
 * Connects the front-of-house windows to the two registries through which they are reached by
 * name. TqmClassOperations receives named operations that call static functions of the card
 * dialogs and of the second screen, with strings as arguments and results. TqmWindows receives the
 * window classes, so one window can open another without including its header. Registering opens
 * nothing: the lambdas run when their operation is called.
 */
#include "DiningWindows.h"

#include "ClassOperations.h"
#include "DiningBill.h"
#include "DiningBillHangUpList.h"
#include "DiningBillList.h"
#include "DiningBillView.h"
#include "DiningChangeTable.h"
#include "DiningHome.h"
#include "DiningMemo.h"
#include "DiningMemoList.h"
#include "DiningMergeTable.h"
#include "DiningOpen.h"
#include "DiningRePrintBack.h"
#include "DiningRePrintPos.h"
#include "DiningReserve.h"
#include "DiningReserveArrive.h"
#include "DiningReserveSheet.h"
#include "DiningShortOrder.h"
#include "DiningSpend.h"
#include "ICCardCheckPassword.h"
#include "ICCardRead.h"
#include "OutDining.h"
#include "SecondDisplay.h"
#include "WorkShift.h"
#include "qmWindows.h"

void RegisterDiningWindows()
{
    // The checkout reads a member's card and asks its password through the
    // card dialogs of the shell, by name, as the other areas open them.
    TqmClassOperations::RegisterQuery(QStringLiteral("TfmICCardRead"), QStringLiteral("LoadForm"),
                                      [](const QStringList&, QStringList& results) {
                                          QString cardID;
                                          if (!TfmICCardRead::LoadForm(cardID))
                                              return false;
                                          // The card's ID is the single result. When LoadForm
                                          // returns false, results stays as the caller passed it
                                          // and the query answers false.
                                          results = {cardID};
                                          return true;
                                      });
    TqmClassOperations::RegisterQuery(
        QStringLiteral("TfmICCardCheckPassword"), QStringLiteral("CheckICCardPass"),
        [](const QStringList& args, QStringList&) {
            // value(0) gives an empty string when the caller passes no argument, where indexing
            // would run past the list. The password check's outcome is the query's own answer, so
            // the results list goes unused.
            return TfmICCardCheckPassword::CheckICCardPass(args.value(0));
        });
    // The station settings open and close the guest's second screen.
    TqmClassOperations::Register(QStringLiteral("TfmSecondDisplay"), QStringLiteral("ShowForm"),
                                 [](const QStringList&) { TfmSecondDisplay::ShowForm(); });
    TqmClassOperations::Register(QStringLiteral("TfmSecondDisplay"), QStringLiteral("CloseForm"),
                                 [](const QStringList&) { TfmSecondDisplay::CloseForm(); });
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmDiningBill>();
    // A class missing from this list still compiles, but the window manager then has no way to
    // make it from its name.
    TqmWindows::RegisterFormClass<TfmDiningSpend>();
    TqmWindows::RegisterFormClass<TfmDiningShortOrder>();
    TqmWindows::RegisterFormClass<TfmDiningBillHangUpList>();
    // This is the class that DiningHomeWindowName in the header names, so the two must be renamed
    // together.
    TqmWindows::RegisterFormClass<TfmDiningHome>();
    TqmWindows::RegisterFormClass<TfmDiningOpen>();
    TqmWindows::RegisterFormClass<TfmDiningReserve>();
    TqmWindows::RegisterFormClass<TfmDiningReserveArrive>();
    TqmWindows::RegisterFormClass<TfmDiningReserveSheet>();
    TqmWindows::RegisterFormClass<TfmDiningChangeTable>();
    TqmWindows::RegisterFormClass<TfmDiningMergeTable>();
    TqmWindows::RegisterFormClass<TfmDiningMemo>();
    TqmWindows::RegisterFormClass<TfmDiningMemoList>();
    TqmWindows::RegisterFormClass<TfmOutDining>();
    TqmWindows::RegisterFormClass<TfmWorkShift>();
    TqmWindows::RegisterFormClass<TfmDiningBillList>();
    TqmWindows::RegisterFormClass<TfmDiningBillView>();
    TqmWindows::RegisterFormClass<TfmDiningRePrintPos>();
    TqmWindows::RegisterFormClass<TfmDiningRePrintBack>();
}
