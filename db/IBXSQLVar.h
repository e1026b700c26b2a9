#pragma once
// TIBXSQLVAR: one result column or one statement parameter of a TIBSQL.
// Metadata (as the server describes it): Name (column name or parameter
// name), AliasName, RelationName, OwnerName, SQLType (the SQL_ type code
// without the null-allowed bit), SQLScale, SQLSubtype, SQLLen, IsNullable.
// Values convert exactly between every Firebird 3 type and the system's types:
//   SMALLINT/INTEGER/BIGINT, NUMERIC/DECIMAL (scaled integers, never through
//   floating point: AsDecimal, AsVariant give TDecimal), FLOAT, DOUBLE,
//   DATE/TIME/TIMESTAMP (1/10000 s), CHAR/VARCHAR (bytes; CHAR(n) keeps its
//   padding to n characters: under UTF8 the server pads to 4n bytes, and
//   those extra blanks are cut), BOOLEAN, BLOB (every subtype: the whole content as bytes).
// A null value reads as Null / "" / 0 / false.
// Setters (parameters): the value is sent in a form the server converts to the
// parameter's type (exact numbers as scaled 64-bit integers, text as text, dates
// in the parameter's date kind); a blob parameter takes the value's text as blob
// content, sent when the statement executes: inside the statement's message as
// text that the server turns into the blob (SendPendingBlobAsText), or written
// as a blob of its own first. Setting a parameter sets every parameter of the
// same name. Text goes as text of the parameter's character set (for a text
// blob or a CHAR/VARCHAR parameter, the connection's, or the column's on a
// connection without one), unless SetAsTextOf names the set its bytes are in:
// then the server converts them from that set, blobs (inline or written
// first) and texts alike.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ibase.h>

#include "base/DateTime.h"
#include "base/Variant.h"

namespace mirro {

class TIBDatabase;

// What a column needs from its statement: the connection and transaction
// handle to read blobs with.
class TIBXSQLVarOwner {
public:
    virtual TIBDatabase& OwnerDatabase() = 0;
    virtual isc_tr_handle* OwnerTRHandle() = 0;

protected:
    ~TIBXSQLVarOwner() = default;
};

// A parameter's value as it was set (the form it is sent in, or a blob's
// pending content), to be put into a parameter described alike later.
struct TIBParamValue {
    short type = 0, length = 0, scale = 0, subtype = 0;
    short indicator = -1;
    std::vector<char> data;
    bool pendingBlob = false;
    std::string blob;
    int blobCharset = -1;  // the character set of the pending blob's bytes; -1: the parameter's
};

class TIBXSQLVAR {
public:
    TIBXSQLVAR(TIBXSQLVarOwner* owner, XSQLVAR* var, int index, bool isParam);
    TIBXSQLVAR(const TIBXSQLVAR&) = delete;
    TIBXSQLVAR& operator=(const TIBXSQLVAR&) = delete;

    int Index() const { return index_; }
    std::string Name() const;
    std::string AliasName() const;
    std::string RelationName() const;
    std::string OwnerName() const;
    int SQLType() const { return describedType_ & ~1; }
    int SQLScale() const { return describedScale_; }
    int SQLSubtype() const { return describedSubtype_; }
    int SQLLen() const { return describedLen_; }
    bool IsNullable() const { return (describedType_ & 1) != 0; }
    bool IsBlob() const { return SQLType() == SQL_BLOB; }

    bool IsNull() const;
    std::string AsString() const;
    // A blob column's content read as text of fromCharset converted by the
    // server into toCharset (character set ids); "" for a null value.
    std::string AsConvertedText(int fromCharset, int toCharset) const;
    int64_t AsInt64() const;
    int32_t AsInteger() const;  // EConvertError when out of range
    double AsDouble() const;
    double AsFloat() const { return AsDouble(); }
    TDecimal AsDecimal() const;  // exact types: their own scale; others: 4 decimals
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    TVariant AsVariant() const;
    TVariant Value() const { return AsVariant(); }

    void SetNull();
    void SetIsNull(bool null);
    void SetAsString(const std::string& value);
    // bytes that are text of the character set charset (a set id of the
    // server): a blob or CHAR/VARCHAR parameter gets them converted by the
    // server from that set; any other parameter as SetAsString.
    void SetAsTextOf(const std::string& bytes, int charset);
    void SetAsInt64(int64_t value);
    void SetAsInteger(int32_t value) { SetAsInt64(value); }
    void SetAsDouble(double value);
    void SetAsDecimal(const TDecimal& value);
    void SetAsDateTime(TDateTime value);  // in the parameter's date kind (timestamp when not a date type)
    void SetAsDate(TDateTime value);
    void SetAsTime(TDateTime value);
    void SetAsBoolean(bool value);
    void SetAsVariant(const TVariant& value);
    void SetValue(const TVariant& value) { SetAsVariant(value); }
    // Parameters: the value as set, and that value put back (into this or
    // another parameter of the same described type).
    TIBParamValue TakeValue() const;
    void PutValue(const TIBParamValue& value);

    // For TIBSQL.
    void SetParamName(const std::string& name, bool quoted);
    bool MatchesName(const std::string& name) const;
    void SetSiblings(std::vector<TIBXSQLVAR*> siblings) { siblings_ = std::move(siblings); }
    bool HasPendingBlob() const { return hasPendingBlob_; }
    const std::string& PendingBlob() const { return pendingBlob_; }
    // The pending blob goes as the blob written under id.
    void SetBlobId(const ISC_QUAD& id);
    // The character set in which the pending blob's content can travel as
    // text and arrive as the blob it would be written as: the set its bytes
    // were given in (SetAsTextOf; UTF8 only when they are well-formed), else
    // the blob's own one for a text blob of a character set that takes any
    // bytes, or of UTF8 when the content is well-formed UTF-8; OCTETS for a
    // binary blob. -1: none (other subtypes and character sets, too long a
    // content).
    int InlineBlobCharset() const;
    // The pending blob goes as text of charset (InlineBlobCharset).
    void SendPendingBlobAsText(int charset);
    // The bytes this parameter takes in the statement's message in its
    // present form, with room for alignment and its null flag.
    size_t MessageBytes() const;
    void PrepareOutputBuffer();

private:
    // textCharset: the character set of a text value's bytes; -1: the
    // parameter's.
    void AssignLocal(const TVariant& value, int textCharset = -1);
    void SetType(short type, short length, short scale, short subtype);
    int CurrentType() const { return var_->sqltype & ~1; }
    TVariant ReadValue() const;

    TIBXSQLVarOwner* owner_;
    XSQLVAR* var_;
    int index_;
    bool isParam_;
    short describedType_;
    int describedLen_;  // bytes, 0..65535 (XSQLVAR's sqllen read unsigned)
    short describedScale_, describedSubtype_;
    std::vector<char> data_;
    short ind_ = 0;
    std::string paramName_;
    bool paramQuoted_ = false;
    bool hasPendingBlob_ = false;
    std::string pendingBlob_;
    int pendingBlobCharset_ = -1;  // -1: the parameter's character set
    std::vector<TIBXSQLVAR*> siblings_;
};

// TIBXSQLDA: an XSQLDA with its variables and their buffers.
class TIBXSQLDA {
public:
    TIBXSQLDA();
    ~TIBXSQLDA();
    TIBXSQLDA(const TIBXSQLDA&) = delete;
    TIBXSQLDA& operator=(const TIBXSQLDA&) = delete;

    XSQLDA* Data() { return sqlda_; }
    // Makes room for n variables (the described contents are lost).
    void Allocate(int n);
    // Builds the variable objects after the server described n variables.
    void Bind(TIBXSQLVarOwner* owner, bool isParam);
    void Clear();

    size_t Count() const { return vars_.size(); }
    TIBXSQLVAR& operator[](size_t i) const { return *vars_.at(i); }
    TIBXSQLVAR* ByName(const std::string& name) const;

private:
    XSQLDA* sqlda_ = nullptr;
    std::vector<std::unique_ptr<TIBXSQLVAR>> vars_;
};

}  // namespace mirro
