#pragma once
// Value accessors of log records (TReplLogField): one interface over a
// result column of a statement (TReplLogField_IBSQL: current rows and the
// logged values of the FIELD2 procedure) and over a typed value inside a
// package (TReplLogField_Offline).
//
// Field type codes (PackageFormat.h, kFieldType*): 0 none, 1 string, 2 small
// integer, 3 integer, 6 float, 8 BCD (scaled integer), 9 date, 10 time, 11
// date and time, 15 blob, 16 memo (text blob), 25 64-bit integer. The same
// codes stand in byte 1 of the package value tags.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Streams.h"
#include "base/Variant.h"

namespace mirro {

class TIBXSQLVAR;

// A read of the source for a change failed (a deferred read of its rows, a
// value read from a source column); Source is the source's own error.
class ESourceReadFailed : public std::runtime_error {
public:
    ESourceReadFailed(const std::string& message, std::exception_ptr source)
        : std::runtime_error(message), Source(std::move(source)) {}
    std::exception_ptr Source;
};

// read() reads the source for a change: its error is raised as
// ESourceReadFailed (one that already is one passes unchanged).
template <typename Read>
auto ReadFromSource(const Read& read) -> decltype(read()) {
    try {
        return read();
    } catch (const ESourceReadFailed&) {
        throw;
    } catch (const std::exception& e) {
        throw ESourceReadFailed(e.what(), std::current_exception());
    }
}

// The code of a result column: VARYING/TEXT 1; DOUBLE/FLOAT 6; LONG 3 at scale
// 0, else 8, or 6 below scale -4; SHORT 2 at scale 0, else 8; INT64 25 at
// scale 0, else 8, or 6 below scale -4; TIMESTAMP 11; TIME 10; DATE 9; BLOB 16
// for subtype 1, else 15; every other type 0. sqlType without the null bit.
uint8_t SQLTypeFieldCode(int sqlType, int scale, int subType);

class TReplLogField {
public:
    virtual ~TReplLogField() = default;

    virtual uint8_t GetDataType() const = 0;
    virtual std::string GetAsString() const = 0;
    virtual TVariant GetAsVariant() const = 0;
    virtual int64_t GetAsInt64() const = 0;
    virtual double GetAsFloat() const = 0;
    virtual int32_t GetAsInteger() const = 0;
    virtual TDateTime GetAsDateTime() const = 0;
    virtual bool GetIsNull() const = 0;

    bool IsBlob() const {
        uint8_t t = GetDataType();
        return t == 15 || t == 16;
    }
    // The bytes of a text value and the id of the character set they are in,
    // when the value's text (GetAsString, in the connection's character set)
    // is the server's conversion of them: a writer that sends them with
    // their set (TIBXSQLVAR::SetAsTextOf) spares the conversion. False when
    // the text is the value itself.
    virtual bool GetTextBytes(std::string& /*bytes*/, int& /*charset*/) const { return false; }

protected:
    TReplLogField() = default;
    TReplLogField(const TReplLogField&) = default;
    TReplLogField& operator=(const TReplLogField&) = default;
};

// The letter of the FIELD data column that holds a value of the accessor's
// type: 'N' for a null value; else by code 2, 3 'I'; 6 'D', but 'S' for an
// exact decimal that no double holds at its scale; 9, 10, 11 'T'; 15 'B'; 16 'M'; every other code
// (strings, 64-bit integers, scaled numbers of code 8) 'S': exact decimals go
// as text, as the logging triggers write them, so no digit is lost; a text
// that holds a zero byte 'B', as the triggers write it (the text form ends at
// the first zero byte).
char LogFieldDataLetter(const TReplLogField& field);

// Over a result column (not owned; may be absent). With TextBlob a blob
// column counts as a memo (code 16) whatever its subtype. With Text, the
// value is that string (code 1): the logged value of a text column as the
// connection reads it (source/LoggedText.h), whatever the column holds.
// Carried (not owned; may be absent) is a text column of the same row that
// carries the whole content of the blob column Column when it is not null,
// so that the value is read from there without reading the blob.
// SetTextCharsets(from, to): the blob column holds text of the set from,
// which the connection reads in the set to: its text is read converted
// (once per binding), its bytes are what GetTextBytes answers.
// The columns are the source's: an error of reading a value (a blob, a
// conversion) is raised as ESourceReadFailed.
class TReplLogField_IBSQL : public TReplLogField {
public:
    explicit TReplLogField_IBSQL(const TIBXSQLVAR* column = nullptr, bool textBlob = false,
                                 const TIBXSQLVAR* carried = nullptr)
        : Column(column), TextBlob(textBlob), Carried(carried) {}

    const TIBXSQLVAR* Column;
    bool TextBlob;
    std::optional<std::string> Text;
    const TIBXSQLVAR* Carried;

    // Forgets Text and the character sets (for a new binding of the columns).
    void ClearText();
    void SetTextCharsets(int from, int to);

    // Code of the column; 0 without one.
    uint8_t GetDataType() const override;
    // "" without a column.
    std::string GetAsString() const override;
    bool GetTextBytes(std::string& bytes, int& charset) const override;
    // Null without a column (and for a null value); blob, memo and 64-bit
    // integer columns as their text; otherwise the column's own value (exact
    // decimals for scaled columns).
    TVariant GetAsVariant() const override;
    int64_t GetAsInt64() const override;
    double GetAsFloat() const override;
    int32_t GetAsInteger() const override;
    TDateTime GetAsDateTime() const override;
    bool GetIsNull() const override;  // true without a column

private:
    // The column the value is read from: Carried when it carries it.
    const TIBXSQLVAR* Source() const;

    int textCharset_ = -1, connectionCharset_ = -1;  // SetTextCharsets; -1: none
    mutable std::optional<std::string> converted_;   // the text read converted
};

// The typed values of one value list of a package record: Stream holds the
// values, Offsets[n] the position in Stream at which the value of position n
// begins (-1: no value). Utf8 tells how 'C' and 'M' texts are encoded.
struct TReplOffRecordBuffer {
    std::unique_ptr<TStream> Stream;
    bool Utf8 = true;
    std::vector<int32_t> Offsets;

    bool HasStream() const { return Stream != nullptr; }
    // A stream and a non-negative offset at index.
    bool HasValue(int index) const;
    // A new memory stream and count offsets of -1.
    void Reset(int count);
};

// Reads the typed value at the stream's position as a variant (moving past
// it): ' ' gives Null (as "no value"), 'N' Null, 'B' Bool, 'C'/'M' the text,
// 'H' and 'O' the raw bytes as a string, 'I' and 'J' an exact integer, 'D',
// 'T', 'S' a date-time, 'F' the exact decimal when one with 0..18 decimals
// comes back as the same 80-bit number (so scaled numbers written exactly come
// back exactly), otherwise the nearest double; 'H' of a float field (code 6)
// the exact decimal of its text. Bounded by the bytes left
// ("Bad package", EMirrovanError code 1).
TVariant ReadPackageFieldVariant(TStream& stream, bool utf8);

// Over the value of position Index of a record buffer (not owned).
class TReplLogField_Offline : public TReplLogField {
public:
    explicit TReplLogField_Offline(TReplOffRecordBuffer* buffer = nullptr, int32_t index = 0)
        : Buffer(buffer), Index(index) {}

    TReplOffRecordBuffer* Buffer;
    int32_t Index;

    // The value's tag (letter, field type code); false when there is no value.
    // The stream position is left at the value.
    bool ReadTag(char& letter, uint8_t& fieldType) const;

    uint8_t GetDataType() const override;      // tag byte 1; 0 without a value
    std::string GetAsString() const override;  // "" for no value and null
    TVariant GetAsVariant() const override;    // Null without a value; ReadPackageFieldVariant
    // The 64-bit integer of a 'J' value exactly; other values converted; 0
    // for no value and null.
    int64_t GetAsInt64() const override;
    double GetAsFloat() const override;
    int32_t GetAsInteger() const override;
    TDateTime GetAsDateTime() const override;
    bool GetIsNull() const override;  // no value, or the letter 'N'
};

}  // namespace mirro
