#pragma once
// What a program on this machine takes from its book at start: this
// machine's POS site (made when the machine is new to the book, its last
// login stamped), the site's current shift and the book's identity.
class TqmAppEnv;

// Fills env's LocalPosSiteID, LocalPosSiteName, WorkShiftID, StoreName,
// BookName, DbID, ClosePeriod and IsAutoCalcCost from the default book.
// Raises what the book raises.
void LoadLocalSiteEnv(TqmAppEnv& env);
