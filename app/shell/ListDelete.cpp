/*
 * Runs one delete in three stages: a reference check chooses the kind of prompt, the user answers,
 * and one transaction recycles or erases the row. The first check's answer is kept for the whole
 * run, so the change made is the one the prompt announced. A refusal inside the transaction
 * travels as an exception, because returning normally from the lambda would commit.
 */
#include "ListDelete.h"

#include "qmDeletePrompt.h"
#include "qmDeleteService.h"
#include "qmException.h"
#include "qmSession.h"
#include "qmWindows.h"

namespace {

// Ends the transaction without an error to show: the window's own step
// refused.
struct TRefusedInside {};

} // namespace

TqmListDeleteOutcome TqmListDelete::Run(const TqmListDeleteParam& param, QWidget* parent)
{
    if (param.Key.isEmpty())
        return TqmListDeleteOutcome::None;
    QString refs;
    const bool referenced =
        TDeleteService::CheckEntityRef(param.EntityName, param.Key, refs, false);

    TqmDeletePromptParam prompt;
    prompt.MessagePrefix = param.EntityDescription;
    prompt.TipType = referenced ? TqmDeleteTipType::dttRECYCLE : TqmDeleteTipType::dttDIRECT;
    if (referenced) {
        prompt.Entity = param.EntityName;
        prompt.EntityID = param.Key;
        // Reads the references when the prompt calls it, separately from the check above.
        prompt.EntityRefs = [](const QString& entity, const QString& id) {
            QString message;
            TDeleteService::CheckEntityRef(entity, id, message, true);
            return message;
        };
    }
    if (!TfmDeletePrompt::ShowPrompt(prompt, parent))
        return TqmListDeleteOutcome::None;
    if (param.AllowAfterPrompt && !param.AllowAfterPrompt(param.Key))
        return TqmListDeleteOutcome::None;

    QString meanwhile;
    bool erased = false;
    try {
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            // Errors of other types than TRefusedInside pass the catch below and reach the caller.
            if (param.InsideTransaction && !param.InsideTransaction(param.Key))
                throw TRefusedInside();
            if (referenced) {
                TDeleteService::RecycleEntityData(param.EntityName, param.Key);
                return;
            }
            erased = TDeleteService::DeleteUnreferencedEntityData(param.EntityName, param.Key,
                                                                  meanwhile);
            // The window's own step may have written: nothing of it stays.
            if (!erased)
                throw TRefusedInside();
        });
    } catch (const TRefusedInside&) {
        // Still empty when InsideTransaction refused, so no message is added then. The message
        // waits until the transaction has ended, which is therefore not held open while the user
        // reads.
        if (!meanwhile.isEmpty())
            TqmWindows::GetWindows().ShowMessage(ReferencedMeanwhileMessage() + meanwhile, parent);
        return TqmListDeleteOutcome::None;
    }
    return referenced ? TqmListDeleteOutcome::Recycled : TqmListDeleteOutcome::Erased;
}
