#include "qmListNavigator.h"

// Defined here so the interface's type information lives in this library
// and casts to it work across the programs' libraries.
TqmListNavigator::~TqmListNavigator() = default;
