#pragma once
// The supplier type: a code and a name, in the shared editor of such kinds.
#include "CodeNameTypeForm.h"

class TfmSupplierType : public TqmCodeNameTypeForm {
    Q_OBJECT
public:
    explicit TfmSupplierType(QWidget* parent = nullptr);
};
