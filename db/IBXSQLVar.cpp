/*
 * Moves values between TVariant and the XSQLVAR buffers of the client library. A TIBXSQLVAR owns
 * the data buffer and null indicator its XSQLVAR points to. Result columns keep the type the
 * server described, while parameters are retyped to suit the assigned value and leave the
 * conversion to the server. Blob content given to a parameter waits as pending bytes until
 * SetBlobId or SendPendingBlobAsText puts it into the message. TIBXSQLDA owns the C structure and
 * its variables: Allocate makes room, a describe call fills it, and Bind then wraps the entries.
 */
#include "db/IBXSQLVar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/Exception.h"
#include "db/IBBlob.h"
#include "db/IBConvert.h"
#include "db/IBError.h"
#include "db/IBParamList.h"

namespace mirro {

namespace {

// Copies the bytes instead of casting the pointer, because a char buffer need not be aligned for
// T.
template <typename T>
T Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Resizing may move the buffer and leave sqldata dangling, so callers follow this with SetType,
// which sets the pointer again.
template <typename T>
void Store(std::vector<char>& data, const T& v) {
    data.resize(sizeof v);
    std::memcpy(data.data(), &v, sizeof v);
}

// The largest length that the signed 16-bit sqllen holds as a positive number.
constexpr short kMaxTextParam = 32767;

// The longest blob content that travels as text inside a statement's message.
constexpr size_t kMaxInlineBlobBytes = 8192;

constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;
constexpr int kCharsetUtf8 = 4;

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF), as the server demands of a UTF8 text.
bool WellFormedUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t width = 0;
        // These bounds apply to the second byte, where overlong forms, surrogates and too large
        // values show up; later bytes are checked against 80..BF. For example ED A0 80, a
        // surrogate, fails because A0 is above 9F.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            width = 2;
        else if (c == 0xE0)
            width = 3, low = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC)
            width = 3;
        else if (c == 0xED)
            width = 3, high = 0x9F;
        else if (c >= 0xEE && c <= 0xEF)
            width = 3;
        else if (c == 0xF0)
            width = 4, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            width = 4;
        else if (c == 0xF4)
            width = 4, high = 0x8F;
        else
            return false;
        // A sequence cut off by the end of the text is malformed, and this test also keeps the
        // reads below inside the buffer.
        if (i + width > n) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k < width; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += width;
    }
    return true;
}

// The byte length of a described or current text variable. XSQLVAR keeps it in
// a signed 16-bit field, but it is a length: a value above 32767 reads as
// negative there and is taken back as the unsigned number it stands for.
int TextLength(short sqllen) { return static_cast<uint16_t>(sqllen); }

// Expects the type without its null flag, the low bit of sqltype.
bool IsExactNumeric(int type) { return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64; }
bool IsText(int type) { return type == SQL_TEXT || type == SQL_VARYING; }

// Bytes per character of the multi-byte character sets whose CHAR(n) values
// the server pads to n times that many bytes; 0 for the others (their byte
// length is the declared length).
int PaddedBytesPerChar(short subtype) {
    // The low byte of a text subtype is the character set and the high byte the collation, which
    // does not matter here.
    switch (subtype & 0xFF) {
        case 3:
            return 3;  // UNICODE_FSS
        case 4:
            return 4;  // UTF8
        default:
            return 0;
    }
}

// A CHAR(n) value of a UTF-8 character set: the first n characters of the
// buffer, n being its byte length divided by the bytes per character; the
// blanks behind them are the server's padding of the byte length.
std::string DeclaredChars(const char* p, size_t bytes, int bytesPerChar) {
    // Example: a CHAR(3) in UTF8 has 12 bytes, so 12 / 4 = 3 characters. For a two-byte letter, a
    // one-byte letter and nine blanks the loop advances 2 + 1 + 1, and 4 bytes are returned,
    // including the one blank that belongs to the declared length.
    const size_t chars = bytes / static_cast<size_t>(bytesPerChar);
    size_t at = 0;
    for (size_t n = 0; n < chars && at < bytes; ++n) {
        const auto lead = static_cast<unsigned char>(p[at]);
        // A stray continuation byte counts as one character, so malformed text still moves the
        // loop forward.
        const size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        at += width;
    }
    // The last character may claim more bytes than the buffer has, hence the limit.
    return std::string(p, std::min(at, bytes));
}

}  // namespace

// The described type, length, scale and subtype are saved because assigning a parameter overwrites
// them in the XSQLVAR, and a later null or a choice of format needs the originals.
TIBXSQLVAR::TIBXSQLVAR(TIBXSQLVarOwner* owner, XSQLVAR* var, int index, bool isParam)
    : owner_(owner),
      var_(var),
      index_(index),
      isParam_(isParam),
      describedType_(var->sqltype),
      describedLen_(TextLength(var->sqllen)),
      describedScale_(var->sqlscale),
      describedSubtype_(var->sqlsubtype) {
    // A variable is its own first sibling, so the setters can loop over siblings_ without treating
    // a single marker as a special case.
    siblings_.push_back(this);
    if (isParam_) {
        // Parameters start as null in their described type.
        var_->sqltype = static_cast<short>(describedType_ | 1);
        // Two extra bytes leave room for the length word of a VARYING, which sqllen does not
        // count.
        data_.assign(static_cast<size_t>(describedLen_) + 2, 0);
        var_->sqldata = data_.data();
        ind_ = -1;
        var_->sqlind = &ind_;
    } else {
        PrepareOutputBuffer();
    }
}

// Sizes the buffer for the largest value the server may write: a VARYING of 10 bytes gets 10 + 2 +
// 1 = 13. The added byte also keeps the buffer from being empty when the described length is 0.
void TIBXSQLVAR::PrepareOutputBuffer() {
    size_t size = static_cast<size_t>(describedLen_);
    if ((describedType_ & ~1) == SQL_VARYING) size += 2;
    data_.assign(size + 1, 0);
    var_->sqldata = data_.data();
    ind_ = 0;
    var_->sqlind = &ind_;
}

std::string TIBXSQLVAR::Name() const {
    if (isParam_) return paramName_;
    // The names in an XSQLVAR are not zero-terminated, so their length fields must be used.
    return std::string(var_->sqlname, static_cast<size_t>(var_->sqlname_length));
}

std::string TIBXSQLVAR::AliasName() const {
    if (isParam_) return paramName_;
    return std::string(var_->aliasname, static_cast<size_t>(var_->aliasname_length));
}

std::string TIBXSQLVAR::RelationName() const {
    return std::string(var_->relname, static_cast<size_t>(var_->relname_length));
}

std::string TIBXSQLVAR::OwnerName() const {
    return std::string(var_->ownname, static_cast<size_t>(var_->ownname_length));
}

void TIBXSQLVAR::SetParamName(const std::string& name, bool quoted) {
    paramName_ = name;
    paramQuoted_ = quoted;
}

bool TIBXSQLVAR::MatchesName(const std::string& name) const {
    if (isParam_) {
        if (paramName_.empty()) return false;
        // An unquoted parameter also matches when the upper-case form of the given name equals the
        // stored one: "id" finds ID. A quoted name must match exactly.
        return paramName_ == name || (!paramQuoted_ && paramName_ == IBUpperCase(name));
    }
    return AliasName() == name;
}

bool TIBXSQLVAR::IsNull() const {
    // Pending blob content is a value even though no blob id exists for it yet.
    if (hasPendingBlob_) return false;
    // The indicator has a meaning only when the low bit of sqltype is set.
    return (var_->sqltype & 1) != 0 && ind_ < 0;
}

TVariant TIBXSQLVAR::ReadValue() const {
    if (IsNull()) return TVariant::Null();
    // Must come before the buffer is read, which may hold just a placeholder id while the content
    // is pending.
    if (hasPendingBlob_) return TVariant::FromString(pendingBlob_);
    const char* p = var_->sqldata;
    int scale = var_->sqlscale;
    switch (CurrentType()) {
        case SQL_TEXT: {
            const auto bytes = static_cast<size_t>(TextLength(var_->sqllen));
            // Parameters are left out because their length is that of the assigned text, without
            // server padding.
            if (const int perChar = PaddedBytesPerChar(var_->sqlsubtype); perChar != 0 && !isParam_)
                return TVariant::FromString(DeclaredChars(p, bytes, perChar));
            return TVariant::FromString(std::string(p, bytes));
        }
        case SQL_VARYING: {
            auto len = Load<unsigned short>(p);
            // The length word comes from the server; it may not claim more
            // than the buffer that was described for it.
            if (static_cast<size_t>(len) + 2 > data_.size())
                throw EIBClientError("Text of " + std::to_string(len) + " bytes exceeds the " +
                                     std::to_string(TextLength(var_->sqllen)) + " bytes described for \"" +
                                     AliasName() + "\"");
            return TVariant::FromString(std::string(p + 2, len));
        }
        case SQL_SHORT: {
            // Exact numbers arrive as integers with a negative scale: 12345 with scale -2 stands
            // for 123.45. Scale 0 stays an integer.
            auto v = Load<int16_t>(p);
            return scale == 0 ? TVariant::FromInt(v) : TVariant::FromDecimal(ScaledToDecimal(v, scale));
        }
        case SQL_LONG: {
            auto v = Load<int32_t>(p);
            return scale == 0 ? TVariant::FromInt(v) : TVariant::FromDecimal(ScaledToDecimal(v, scale));
        }
        case SQL_INT64: {
            auto v = Load<int64_t>(p);
            return scale == 0 ? TVariant::FromInt(v) : TVariant::FromDecimal(ScaledToDecimal(v, scale));
        }
        case SQL_FLOAT:
            return TVariant::FromDouble(static_cast<double>(Load<float>(p)));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return TVariant::FromDouble(Load<double>(p));
        case SQL_TIMESTAMP:
            return TVariant::FromDateTime(IscTimestampToDateTime(Load<ISC_TIMESTAMP>(p)), TDateKind::TimeStamp);
        case SQL_TYPE_DATE:
            return TVariant::FromDateTime(IscDateToDateTime(Load<ISC_DATE>(p)), TDateKind::Date);
        case SQL_TYPE_TIME:
            return TVariant::FromDateTime(IscTimeToDateTime(Load<ISC_TIME>(p)), TDateKind::Time);
        case SQL_BOOLEAN:
            return TVariant::FromBool(Load<unsigned char>(p) != 0);
        // The buffer holds just the blob's id. Its content is read through the owner's database
        // and transaction handle, so an owner is required.
        case SQL_BLOB: {
            if (!owner_) throw EIBClientError("Blob column without a statement");
            return TVariant::FromString(
                ReadIBBlob(owner_->OwnerDatabase(), owner_->OwnerTRHandle(), Load<ISC_QUAD>(p)));
        }
        case SQL_NULL:
            return TVariant::Null();
        default:
            throw EIBClientError("Unsupported SQL type " + std::to_string(CurrentType()) + " of \"" + AliasName() +
                                 "\"");
    }
}

TVariant TIBXSQLVAR::AsVariant() const { return ReadValue(); }

std::string TIBXSQLVAR::AsString() const { return ReadValue().AsString(); }

std::string TIBXSQLVAR::AsConvertedText(int fromCharset, int toCharset) const {
    // Pending content is refused because the conversion works on a stored blob, which needs a real
    // id.
    if (CurrentType() != SQL_BLOB || hasPendingBlob_) throw EIBClientError("\"" + AliasName() + "\" is no blob column");
    if (IsNull()) return std::string();
    if (!owner_) throw EIBClientError("Blob column without a statement");
    return ReadIBBlob(owner_->OwnerDatabase(), owner_->OwnerTRHandle(), Load<ISC_QUAD>(var_->sqldata), fromCharset,
                      toCharset);
}

int64_t TIBXSQLVAR::AsInt64() const { return ReadValue().AsInt64(); }

int32_t TIBXSQLVAR::AsInteger() const {
    // Checked in 64 bits before narrowing, so an out-of-range value raises an error instead of
    // being cut.
    int64_t v = AsInt64();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw EConvertError("Value " + std::to_string(v) + " of \"" + AliasName() + "\" is out of the integer range");
    return static_cast<int32_t>(v);
}

double TIBXSQLVAR::AsDouble() const { return ReadValue().AsDouble(); }

TDecimal TIBXSQLVAR::AsDecimal() const {
    // A decimal keeps the variable's own number of places (sqlscale -2 gives 2), an integer gets
    // none and other kinds get 4. Null yields a default TDecimal instead of an error.
    TVariant v = ReadValue();
    switch (v.Kind()) {
        case TVarKind::Null:
            return TDecimal{};
        case TVarKind::Decimal:
            return v.AsDecimal(-var_->sqlscale > 0 ? -var_->sqlscale : 0);
        case TVarKind::Int:
            return TDecimal{v.AsInt64(), 0};
        default:
            return v.AsDecimal(4);
    }
}

TDateTime TIBXSQLVAR::AsDateTime() const { return ReadValue().AsDateTime(); }

bool TIBXSQLVAR::AsBoolean() const { return ReadValue().AsBool(); }

// Call it after data_ has its final content, since it takes the buffer's address. It marks the
// variable as nullable but not null, which makes the server read the value.
void TIBXSQLVAR::SetType(short type, short length, short scale, short subtype) {
    var_->sqltype = static_cast<short>(type | 1);
    var_->sqllen = length;
    var_->sqlscale = scale;
    var_->sqlsubtype = subtype;
    var_->sqldata = data_.data();
    ind_ = 0;
    var_->sqlind = &ind_;
}

// Fills this one variable, without its siblings. The value's kind mostly decides the type sent;
// the described type decides for blobs and dates, and between number and boolean. A negative
// textCharset means that no character set was given.
void TIBXSQLVAR::AssignLocal(const TVariant& value, int textCharset) {
    const int described = describedType_ & ~1;
    // Pending content of an earlier assignment is dropped first, otherwise IsNull and ReadValue
    // would go on reporting it.
    hasPendingBlob_ = false;
    pendingBlob_.clear();
    pendingBlobCharset_ = -1;
    if (value.IsNull()) {
        // Null returns to the described type, so nothing of the previous value's type or length
        // stays behind. The zeroed buffer is what SetIsNull(false) later relies on.
        var_->sqltype = static_cast<short>(describedType_ | 1);
        var_->sqllen = static_cast<short>(describedLen_);
        var_->sqlscale = describedScale_;
        var_->sqlsubtype = describedSubtype_;
        data_.assign(static_cast<size_t>(describedLen_) + 2, 0);
        var_->sqldata = data_.data();
        ind_ = -1;
        var_->sqlind = &ind_;
        return;
    }
    if (described == SQL_ARRAY) throw EIBClientError("Array parameters are not supported");
    if (described == SQL_BLOB) {
        // The content is kept aside because the message can carry a blob just by id. A zero id
        // fills the place until SetBlobId supplies the real one.
        pendingBlob_ = value.AsString();
        hasPendingBlob_ = true;
        // A character set makes sense for text blobs; other subtypes store -1.
        pendingBlobCharset_ = describedSubtype_ == isc_blob_text ? textCharset : -1;
        Store(data_, ISC_QUAD{});
        SetType(SQL_BLOB, sizeof(ISC_QUAD), 0, describedSubtype_);
        return;
    }
    switch (value.Kind()) {
        case TVarKind::Bool:
            // Numeric parameters get the boolean as 1 or 0 in a 64-bit integer; others, text
            // included, get a real boolean.
            if (IsExactNumeric(described) || described == SQL_FLOAT || described == SQL_DOUBLE) {
                Store(data_, static_cast<int64_t>(value.AsBool() ? 1 : 0));
                SetType(SQL_INT64, 8, 0, 0);
            } else {
                Store(data_, static_cast<unsigned char>(value.AsBool() ? 1 : 0));
                SetType(SQL_BOOLEAN, 1, 0, 0);
            }
            break;
        case TVarKind::Int:
            Store(data_, value.AsInt64());
            SetType(SQL_INT64, 8, 0, 0);
            break;
        case TVarKind::Double:
            Store(data_, value.AsDouble());
            SetType(SQL_DOUBLE, 8, 0, 0);
            break;
        default:
            break;
    }
    if (value.Kind() == TVarKind::Decimal) {
        // Read the decimal with its own scale through its text (exact).
        const std::string text = value.AsString();
        // Example: "12.50" has its dot at index 2, so the scale is 5 - 2 - 1 = 2. The value goes
        // out as the integer 1250 with sqlscale -2.
        auto dot = text.find('.');
        int scale = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
        TDecimal d = value.AsDecimal(scale);
        Store(data_, d.value);
        SetType(SQL_INT64, 8, static_cast<short>(-d.scale), 0);
        return;
    }
    if (value.Kind() == TVarKind::String) {
        const std::string text = value.AsString();
        // Checked before the size is narrowed to short, where a longer text would give a wrong
        // length.
        if (text.size() > static_cast<size_t>(kMaxTextParam))
            throw EIBClientError("Text of " + std::to_string(text.size()) + " bytes is too long for parameter \"" +
                                 paramName_ + "\"");
        data_.assign(text.begin(), text.end());
        // Keeps the buffer from being empty, so that sqldata has a byte to point to. The length
        // sent is still 0.
        if (data_.empty()) data_.push_back(0);
        // A text parameter takes the given character set or else its described one; text for
        // another type, such as a number or date, goes with set 0.
        const int charset = !IsText(described) ? 0 : textCharset >= 0 ? textCharset : describedSubtype_;
        SetType(SQL_TEXT, static_cast<short>(text.size()), 0, static_cast<short>(charset));
        return;
    }
    if (value.Kind() == TVarKind::DateTime) {
        TDateTime v = value.AsDateTime();
        // The described type wins over the value's own kind, so a date assigned to a TIMESTAMP
        // parameter is sent as a timestamp. The value's kind decides when the parameter is not a
        // date or time type.
        int kind = described == SQL_TYPE_DATE            ? 1
                   : described == SQL_TYPE_TIME          ? 2
                   : described == SQL_TIMESTAMP          ? 3
                   : value.DateKind() == TDateKind::Date ? 1
                   : value.DateKind() == TDateKind::Time ? 2
                                                         : 3;
        if (kind == 1) {
            Store(data_, DateTimeToIscDate(v));
            SetType(SQL_TYPE_DATE, sizeof(ISC_DATE), 0, 0);
        } else if (kind == 2) {
            Store(data_, DateTimeToIscTime(v));
            SetType(SQL_TYPE_TIME, sizeof(ISC_TIME), 0, 0);
        } else {
            Store(data_, DateTimeToIscTimestamp(v));
            SetType(SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP), 0, 0);
        }
        return;
    }
    if (value.Kind() == TVarKind::Array) throw EIBClientError("An array value cannot be a parameter value");
}

// Takes a full copy, including the null state and pending blob, which PutValue can set again
// later. The buffer's address is left out, since it belongs to this variable.
TIBParamValue TIBXSQLVAR::TakeValue() const {
    TIBParamValue value;
    value.type = var_->sqltype;
    value.length = var_->sqllen;
    value.scale = var_->sqlscale;
    value.subtype = var_->sqlsubtype;
    value.indicator = ind_;
    value.data = data_;
    value.pendingBlob = hasPendingBlob_;
    value.blob = pendingBlob_;
    value.blobCharset = pendingBlobCharset_;
    return value;
}

// Restores the value in this variable alone; siblings are not touched. sqldata and sqlind must
// point to its own members, not to those the value was taken from.
void TIBXSQLVAR::PutValue(const TIBParamValue& value) {
    if (!isParam_) throw EIBClientError("Cannot assign a value to result column \"" + AliasName() + "\"");
    data_ = value.data;
    var_->sqltype = value.type;
    var_->sqllen = value.length;
    var_->sqlscale = value.scale;
    var_->sqlsubtype = value.subtype;
    var_->sqldata = data_.data();
    ind_ = value.indicator;
    var_->sqlind = &ind_;
    hasPendingBlob_ = value.pendingBlob;
    pendingBlob_ = value.blob;
    pendingBlobCharset_ = value.blobCharset;
}

// The pending content is kept, so reading the parameter still returns the assigned text without
// fetching the blob.
void TIBXSQLVAR::SetBlobId(const ISC_QUAD& id) {
    Store(data_, id);
    // A blob of text in a set of its own goes with that set (a blob's
    // character set travels as its scale), so that the server converts it.
    SetType(SQL_BLOB, sizeof(ISC_QUAD), static_cast<short>(std::max(pendingBlobCharset_, 0)), describedSubtype_);
}

// Returns the character set under which the pending blob can travel as plain text in the message,
// or -1 when it has to be sent as a blob. Content over 8192 bytes, or of a subtype other than 0
// and 1, gives -1.
int TIBXSQLVAR::InlineBlobCharset() const {
    if (!hasPendingBlob_ || pendingBlob_.size() > kMaxInlineBlobBytes) return -1;
    if (describedSubtype_ == 0) return kCharsetOctets;
    if (describedSubtype_ != 1) return -1;
    const bool given = pendingBlobCharset_ >= 0;
    // Without a given set the column's own applies, which a text blob carries in the low byte of
    // its scale.
    const int charset = given ? pendingBlobCharset_ : describedScale_ & 0xFF;
    if (charset == kCharsetNone || charset == kCharsetOctets) return charset;
    // Malformed UTF-8 takes the blob route, because the server would refuse it as text.
    if (charset == kCharsetUtf8) return WellFormedUtf8(pendingBlob_) ? charset : -1;
    // Text of a set of its own is converted by the server either way.
    return given ? charset : -1;
}

// Meant for a blob that InlineBlobCharset has accepted, with the set it returned. Its size limit
// keeps the length within a short, and this method does not test it again.
void TIBXSQLVAR::SendPendingBlobAsText(int charset) {
    data_.assign(pendingBlob_.begin(), pendingBlob_.end());
    if (data_.empty()) data_.push_back(0);
    SetType(SQL_TEXT, static_cast<short>(pendingBlob_.size()), 0, static_cast<short>(charset));
}

// Estimates this variable's share of the message: 8 bytes on top of the data, with types other
// than text counted as 8. A TEXT of 10 bytes gives 18, a VARYING of 10 gives 20 and an integer 16.
size_t TIBXSQLVAR::MessageBytes() const {
    size_t bytes = 8;
    switch (CurrentType()) {
        case SQL_TEXT:
            bytes = static_cast<size_t>(TextLength(var_->sqllen));
            break;
        case SQL_VARYING:
            bytes = static_cast<size_t>(TextLength(var_->sqllen)) + 2;
            break;
        default:
            break;
    }
    return bytes + 8;
}

void TIBXSQLVAR::SetAsVariant(const TVariant& value) {
    if (!isParam_) {
        // A result column keeps the type the server writes into; it can only be
        // cleared (e.g. a stored procedure's output set to null before a call).
        if (!value.IsNull()) throw EIBClientError("Cannot assign a value to result column \"" + AliasName() + "\"");
        ind_ = -1;
        return;
    }
    // Siblings are assigned one by one, because each has its own buffer and may have been
    // described with a different type.
    for (auto* v : siblings_) v->AssignLocal(value);
}

void TIBXSQLVAR::SetNull() { SetAsVariant(TVariant::Null()); }

// For a parameter, true clears the value in all siblings, and false gives a value just to those
// that are null. For a result column this changes the indicator and leaves the buffer alone.
void TIBXSQLVAR::SetIsNull(bool null) {
    if (!isParam_) {
        ind_ = null ? -1 : 0;
        return;
    }
    if (null) {
        SetNull();
        return;
    }
    for (auto* v : siblings_) {
        if (v->hasPendingBlob_) continue;
        // Text and blobs need a real empty value, as the zeroed buffer would still have the full
        // described length. For the other types it already reads as zero, so clearing the
        // indicator is enough.
        if ((v->var_->sqltype & 1) && v->ind_ < 0) {
            // A value of the described type's zero form: empty text, 0, ...
            if (IsText(v->describedType_ & ~1) || (v->describedType_ & ~1) == SQL_BLOB)
                v->AssignLocal(TVariant::FromString(""));
            else
                v->ind_ = 0;
        }
    }
}

void TIBXSQLVAR::SetAsString(const std::string& value) { SetAsVariant(TVariant::FromString(value)); }

// Passes the bytes on unconverted and labels them with their character set. It goes past
// SetAsVariant, which has no way to hand on a set.
void TIBXSQLVAR::SetAsTextOf(const std::string& bytes, int charset) {
    if (!isParam_) throw EIBClientError("Cannot assign a value to result column \"" + AliasName() + "\"");
    for (auto* v : siblings_) v->AssignLocal(TVariant::FromString(bytes), charset);
}
void TIBXSQLVAR::SetAsInt64(int64_t value) { SetAsVariant(TVariant::FromInt(value)); }
void TIBXSQLVAR::SetAsDouble(double value) { SetAsVariant(TVariant::FromDouble(value)); }
void TIBXSQLVAR::SetAsDecimal(const TDecimal& value) { SetAsVariant(TVariant::FromDecimal(value)); }
// The three date setters differ in the kind they attach, which counts when the parameter is not
// described as a date, time or timestamp.
void TIBXSQLVAR::SetAsDateTime(TDateTime value) { SetAsVariant(TVariant::FromDateTime(value, TDateKind::TimeStamp)); }
void TIBXSQLVAR::SetAsDate(TDateTime value) { SetAsVariant(TVariant::FromDateTime(value, TDateKind::Date)); }
void TIBXSQLVAR::SetAsTime(TDateTime value) { SetAsVariant(TVariant::FromDateTime(value, TDateKind::Time)); }
void TIBXSQLVAR::SetAsBoolean(bool value) { SetAsVariant(TVariant::FromBool(value)); }

// ---- TIBXSQLDA ----

TIBXSQLDA::TIBXSQLDA() { Allocate(1); }

// The structure comes from calloc, so it must go back through free and not delete.
TIBXSQLDA::~TIBXSQLDA() { std::free(sqlda_); }

void TIBXSQLDA::Allocate(int n) {
    if (n < 1) n = 1;
    // The variables hold pointers into the old structure and have to go before it is freed.
    // Pointers handed out earlier by ByName become invalid here.
    vars_.clear();
    std::free(sqlda_);
    sqlda_ = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!sqlda_) throw EIBClientError("Out of memory");
    sqlda_->version = SQLDA_VERSION1;
    // sqln is the capacity, while sqld is the number of entries a describe call reports; calloc
    // leaves sqld at 0.
    sqlda_->sqln = static_cast<short>(n);
}

// Call it after a describe that fitted: sqld must not exceed the allocated sqln, or the loop would
// run past sqlvar. Creating a variable also gives its entry a buffer and an indicator, so this
// must come before execute or fetch.
void TIBXSQLDA::Bind(TIBXSQLVarOwner* owner, bool isParam) {
    vars_.clear();
    for (int i = 0; i < sqlda_->sqld; ++i)
        vars_.push_back(std::make_unique<TIBXSQLVAR>(owner, &sqlda_->sqlvar[i], i, isParam));
}

// The allocated structure stays, with its capacity, for the next describe.
void TIBXSQLDA::Clear() {
    vars_.clear();
    sqlda_->sqld = 0;
}

// Matching by MatchesName comes first over all variables, so with columns "Id" and "ID" each is
// found by its own spelling. The second pass ignores case, quoted parameters included. With
// duplicates the first one wins, and null means not found.
TIBXSQLVAR* TIBXSQLDA::ByName(const std::string& name) const {
    for (const auto& v : vars_)
        if (v->MatchesName(name)) return v.get();
    std::string upper = IBUpperCase(name);
    for (const auto& v : vars_)
        if (IBUpperCase(v->AliasName()) == upper) return v.get();
    return nullptr;
}

}  // namespace mirro
