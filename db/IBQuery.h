#pragma once
// TIBQuery: a data set over one SQL text. SQL is the select text (SelectSQL);
// Open reads rows as TIBDataSet does; ExecSQL runs a statement that returns no
// rows (or the single output row of EXECUTE PROCEDURE, readable through
// Statement()) and RowsAffected tells how many rows it touched. Params are
// reached with ParamByName.
#include <string>

#include "db/IBDataSet.h"

namespace mirro {

class TIBQuery : public TIBDataSet {
public:
    using TIBDataSet::TIBDataSet;

    const std::string& SQL() const { return SelectSQL(); }
    void SetSQL(const std::string& text) { SetSelectSQL(text); }
    void ExecSQL();
    int RowsAffected() { return QSelect().RowsAffected(); }
    TIBSQL& Statement() { return QSelect(); }
};

}  // namespace mirro
