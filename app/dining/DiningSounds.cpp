/*
 * Plays one of three fixed feedback sounds, each function passing its own audio code to the beep.
 */
#include "DiningSounds.h"

#include "CommonFunc.h"

namespace DiningSounds {

void Notify()
{
    TCommonFunc::Beep(TFeedAudioEnum::tfdaNotify);
}

void Online()
{
    TCommonFunc::Beep(TFeedAudioEnum::tfdaNotifyOnline);
}

void Offline()
{
    TCommonFunc::Beep(TFeedAudioEnum::tfdaNotifyOffline);
}

} // namespace DiningSounds
