#pragma once
// The delete of a row from a list window, the same in every list, document
// and master-detail window: the reference check, the prompt (a referenced row
// can only go to the recycle bin, any other is erased for good), the
// window's own checks, and the change in one transaction that commits whole
// or not at all. A row that another station began to use after the user was
// asked is not erased: the user is told why.
#include <QString>
#include <functional>

class QWidget;

struct TqmListDeleteParam {
    QString EntityName;        // in the entity model
    QString EntityDescription; // what users call the row, in the prompt
    QString Key;
    // Asked after the user confirmed; false stops the delete.
    std::function<bool(const QString& key)> AllowAfterPrompt;
    // Runs inside the delete's transaction before the row goes; false, or
    // any error, rolls everything back.
    std::function<bool(const QString& key)> InsideTransaction;
};

enum class TqmListDeleteOutcome { None, Recycled, Erased };

class TqmListDelete {
public:
    // Told when the row became referenced while the user was asked.
    static QString ReferencedMeanwhileMessage()
    {
        return QStringLiteral("该数据在确认删除时已被其他业务使用，没有删除！");
    }
    // Runs the protocol; errors of the book reach the caller (nothing is
    // changed then).
    static TqmListDeleteOutcome Run(const TqmListDeleteParam& param, QWidget* parent);
};
