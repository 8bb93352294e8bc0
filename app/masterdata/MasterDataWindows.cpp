#include "MasterDataWindows.h"

#include "ICCardIssue.h"
#include "ICCardSave.h"
#include "Member.h"
#include "MemberMasterList.h"
#include "MemberRank.h"
#include "MemberSetting.h"
#include "qmWindows.h"

void RegisterMasterDataWindows()
{
    // One line per window class: TqmWindows::RegisterFormClass<TfmX>();
    TqmWindows::RegisterFormClass<TfmICCardIssue>();
    TqmWindows::RegisterFormClass<TfmICCardSave>();
    TqmWindows::RegisterFormClass<TfmMemberMasterList>();
    TqmWindows::RegisterFormClass<TfmMember>();
    TqmWindows::RegisterFormClass<TfmMemberRank>();
    TqmWindows::RegisterFormClass<TfmMemberSetting>();
}
