#pragma once
// TfmStock: one warehouse (stock room): code, name and notes.
#include "CodeNameForm.h"

class TfmStock : public TqmCodeNameForm {
    Q_OBJECT
public:
    explicit TfmStock(QWidget* parent = nullptr);
};
