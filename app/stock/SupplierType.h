#pragma once
// The supplier type: a code and a name, in the shared editor of such kinds.
#include "CodeNameForm.h"

class TfmSupplierType : public TqmCodeNameForm {
    Q_OBJECT
public:
    explicit TfmSupplierType(QWidget* parent = nullptr);
};
