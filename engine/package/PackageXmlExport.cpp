// TMirrovan::PackageToXml: one offline package as an XML document.
#include <map>
#include <memory>
#include <string>

#include "base/Format.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "engine/package/PackageBlocks.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageHeader.h"
#include "engine/package/PackageIO.h"
#include "engine/package/PackageText.h"
#include "engine/package/PackageXml.h"
#include "engine/records/ReplFieldDefs.h"

namespace mirro {

namespace {

// Field type of a key text, of the NEW/OLD lists and of the current-row list.
constexpr int kKeyFields = 1;
constexpr int kForeignFields = 2;
// Zero is no field type here: XmlValueList takes it as the whole field order, counted by
// defs.Order and named through ItemAt.
constexpr int kAllFields = 0;

// The dialect only quotes target names that the rendering never uses.
constexpr int kCacheDialect = 3;

// Record calls this before it renders any part of the record, so a letter other than I, U or D
// ends the export instead of leaving a record without a usable reptype.
std::string ReplTypeWord(char replType) {
    switch (replType) {
        case 'I':
            return "insert";
        case 'U':
            return "update";
        case 'D':
            return "delete";
        default:
            RaiseBadPackage();
    }
}

// The parts of a key text between its separators (empty parts kept).
std::vector<std::string> KeyParts(const std::string& text, char separator) {
    // With the separator "|" the text "7||x" gives "7", "" and "x", so a part keeps its position
    // when one before it is empty. An empty text would still give one empty part, which is why
    // XmlKeyValues returns before it gets here.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t p = text.find(separator, start);
        parts.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) return parts;
        start = p + 1;
    }
}

// The callers pass fixed words as type and state and finished markup as content, so nothing is
// escaped here; texts from the package must have gone through XmlText before.
std::string ValuesElement(const std::string& type, const std::string& state, const std::string& content) {
    return TMirrovan::XmlElement("values", {"type", "state"}, {type, state}, true, content);
}

// A key text of a record: one value element per part, named after the
// fields of fieldType in order while parts remain; "" for an empty text.
std::string XmlKeyValues(const TReplFieldDefs& defs, const TRecordBlock& record, const std::string& text,
                         const std::string& type, const std::string& state, int fieldType) {
    // No element at all for an empty text, rather than one that holds a single empty value.
    if (text.empty()) return "";
    const std::vector<std::string> parts = KeyParts(text, record.Separator);
    const std::vector<TReplFieldItem>& fields = defs.ItemsOf(fieldType);
    std::string content;
    // The shorter list sets the length: the text "7" for two key fields gives one value, and a
    // third part for two fields is not shown. The datatype is "string" for every part, because a
    // key text carries no value letters.
    for (size_t i = 0; i < fields.size() && i < parts.size(); ++i)
        content += TMirrovan::XmlElement("value", {"fieldname", "datatype"}, {XmlText(fields[i].FieldName), "string"},
                                         false, XmlText(parts[i]));
    return ValuesElement(type, state, content);
}

// A value list of a record: the k-th value belongs to the k-th field of
// fieldType (1 or 2), or of the field order for 0.
std::string XmlValueList(TStream& stream, const TReplFieldDefs& defs, const TRecordBlock& record,
                         const std::string& type, const std::string& state, int fieldType) {
    // The count stands in the stream ahead of its values, and each value is read by the loop
    // below, so the stream is past the whole list when this returns.
    const uint16_t count = ReadValueListCount(stream);
    const size_t known = fieldType == kAllFields ? defs.Order.size() : defs.ItemsOf(fieldType).size();
    // Must come before the loop, which uses k as an index without a further check. With three
    // known fields a count of 4 raises, while a count of 2 is accepted and names the first two.
    if (count > known) RaiseBadPackage();
    std::string content;
    for (uint16_t k = 0; k < count; ++k) {
        const std::string& name =
            fieldType == kAllFields ? defs.ItemAt(k).FieldName : defs.ItemsOf(fieldType)[k].FieldName;
        content += TMirrovan::XmlValueElement(stream, name, record.Utf8());
    }
    return ValuesElement(type, state, content);
}

// Renders the blocks of a data package.
class TSourceXml {
public:
    TSourceXml(TMirrovan& replicator, const TPackageHeader& header) : replicator_(replicator), header_(header) {}

    // Each kind of block collects in a string of its own, so the groups come out as log,
    // acknowledges2, resends whatever order the blocks have in the package. The order matters only
    // between a relation block and its records: the relation has to come first, because Defs looks
    // it up while the record is being read.
    std::string Render(TStream& stream) {
        // The cache belongs to the replicator and outlives this object. Keys left from an earlier
        // package with the same schema, group and relation numbers would otherwise satisfy the
        // lookup in Defs. After the export the cache holds the relations of this package, not what
        // it held before.
        replicator_.ClearCache();
        for (int kind = PeekBlockKind(stream); kind >= 0; kind = PeekBlockKind(stream)) {
            switch (kind) {
                case kBlockRelation:
                    // A relation block gives no output of its own; it only supplies the names that
                    // later records are rendered with.
                    CacheRelation(ReadRelationBlock(stream));
                    break;
                case kBlockRecord:
                    log_ += Record(stream);
                    break;
                case kBlockAck2: {
                    const TAck2Block b = ReadAck2Block(stream);
                    acks_ += TMirrovan::XmlElement(
                        "acknowledge2", {"transferid", "transferidack", "stampsent", "stamprec", "stampproc"},
                        {Format("{}", b.TransferId), Format("{}", b.TransferIdAck), XmlStampText(b.StampSent),
                         XmlStampText(b.StampRec), XmlStampText(b.StampProc)},
                        false, "");
                    break;
                }
                case kBlockResend:
                    resends_ += ResendElement(ReadResendBlock(stream));
                    break;
                // One block of another kind fails the whole export; the strings collected so far
                // are dropped with the object.
                default:
                    RaiseBadPackage();
            }
        }
        std::string out;
        if (!log_.empty()) out += TMirrovan::XmlElement("log", {}, {}, true, log_);
        if (!acks_.empty()) out += TMirrovan::XmlElement("acknowledges2", {}, {}, true, acks_);
        if (!resends_.empty()) out += TMirrovan::XmlElement("resends", {}, {}, true, resends_);
        return out;
    }

    // Static, so that TargetXml can use it without a cache or a header: resend blocks occur in
    // both kinds of package and look the same in both.
    static std::string ResendElement(const TResendBlock& b) {
        return TMirrovan::XmlElement("resend", {"transferid", "transferidack", "stamprec", "stampproc"},
                                     {Format("{}", b.TransferId), Format("{}", b.TransferIdAck),
                                      XmlStampText(b.StampRec), XmlStampText(b.StampProc)},
                                     false, "");
    }

private:
    // Schema 3, group 2 and relation 15 give "OPX_3_2_15_". CacheRelation writes and Defs reads
    // under this prefix, so the two must go on sharing it. The closing underscore keeps the keys
    // of relation 1 from being a prefix of those of relation 15.
    std::string Prefix(int32_t relationId) const {
        return Format("OPX_{}_{}_{}_", header_.SchemaId, header_.GroupId, relationId);
    }

    // Hands the block over in the form of cache keys, since TReplFieldDefs::Load takes its
    // definitions from a value list and not from a block.
    void CacheRelation(const TRelationBlock& block) {
        const std::string k = Prefix(block.RelationId);
        TValueList& cache = replicator_.Cache;
        cache.PutValue(k + "RelationName", block.Name);
        cache.PutValue(k + "Options", "0");
        for (size_t i = 0; i < block.Fields.size(); ++i) {
            const std::string n = Format("{}", i);
            // The position in the block serves as field id and as key suffix: the third field is
            // stored as FieldId_2 with the value "2".
            cache.PutValue(k + "FieldId_" + n, n);
            cache.PutValue(k + "FieldType_" + n, Format("{}", block.Fields[i].FieldType));
            cache.PutValue(k + "FieldName_" + n, block.Fields[i].Name);
            cache.PutValue(k + "Options_" + n, "0");
        }
        // Defs takes the presence of this key as the sign that the relation was described, so it
        // is written for a relation without fields too, as "0".
        cache.PutValue(k + "Count", Format("{}", block.Fields.size()));
        // When a relation is described a second time, the definitions loaded from the first block
        // must go, or Defs would keep answering them for the records that follow.
        defs_.erase(block.RelationId);
    }

    // The field definitions of a relation from the cache, loaded once.
    const TReplFieldDefs& Defs(const TRecordBlock& record) {
        // The reference handed out stays valid while other relations are added, because a std::map
        // does not move its elements. Only the erase in CacheRelation ends it, and that runs
        // between records, never during one.
        auto it = defs_.find(record.RelationId);
        if (it != defs_.end()) return it->second;
        const std::string k = Prefix(record.RelationId);
        // Checked before loading, so that a record without its relation is reported with both
        // numbers.
        if (replicator_.Cache.IndexOfKey(k + "Count") < 0)
            throw EMirrovanError(Format("Record {} of relation {} has no relation block in the package", record.SeqId,
                                        record.RelationId),
                                 1);
        TReplFieldDefs defs;
        defs.Load(k, replicator_.Cache, kCacheDialect);
        return defs_.emplace(record.RelationId, std::move(defs)).first->second;
    }

    // ReadRecordBlock leaves the value lists in the stream. They have to be read here, in their
    // stored order and exactly when the record announces them, or the next PeekBlockKind would
    // look into the middle of a list.
    std::string Record(TStream& stream) {
        const TRecordBlock record = ReadRecordBlock(stream);
        const std::string replType = ReplTypeWord(record.ReplType);
        const TReplFieldDefs& defs = Defs(record);
        // The three keys are already held in record, so the order in which the sum evaluates its
        // operands does not matter. The lists below read from the stream and therefore need a
        // statement each.
        std::string content = XmlKeyValues(defs, record, record.OldKey, "primary", "old", kKeyFields) +
                              XmlKeyValues(defs, record, record.NewKey, "primary", "new", kKeyFields) +
                              XmlKeyValues(defs, record, record.ThirdKey, "foreign", "new", kForeignFields);
        if (record.HasFieldData()) {
            content += XmlValueList(stream, defs, record, "foreign", "new", kForeignFields);
            content += XmlValueList(stream, defs, record, "foreign", "old", kForeignFields);
        }
        if (record.HasRowData()) content += XmlValueList(stream, defs, record, "table", "new", kAllFields);
        return TMirrovan::XmlElement("record", {"relationid", "relationname", "seqid", "reptype", "stamp"},
                                     {Format("{}", record.RelationId), XmlText(defs.RelationName),
                                      Format("{}", record.SeqId), replType, XmlStampText(record.Stamp)},
                                     true, content);
    }

    TMirrovan& replicator_;
    // Only a reference: the header must outlive this object, as it does in PackageToXml.
    const TPackageHeader& header_;
    std::map<int32_t, TReplFieldDefs> defs_;
    std::string log_, acks_, resends_;
};

// After the block head come ItemCount items, each a flags byte, a sequence number and then the
// parts its flags announce, the text ahead of the conflict. A count of zero gives an acknowledge1
// without seqid elements.
std::string Ack1Element(TStream& stream) {
    const TAck1Block block = ReadAck1Block(stream);
    std::string items;
    for (int32_t i = 0; i < block.ItemCount; ++i) {
        const uint8_t flags = ReadPackageU8(stream);
        const int32_t seqId = ReadPackageI32(stream);
        std::string content;
        if (flags & kItemHasText)
            content += TMirrovan::XmlElement("reason", {}, {}, false, XmlText(ReadPackageText(stream, 2, true, true)));
        if (flags & kItemHasConflict) content += TMirrovan::XmlConflict(stream);
        // The action follows kItemFailed alone: an item with a text but without that flag still
        // shows "delete", with the reason inside it.
        items +=
            TMirrovan::XmlElement("seqid", {"seqid", "action"},
                                  {Format("{}", seqId), (flags & kItemFailed) ? "manual" : "delete"}, true, content);
    }
    return TMirrovan::XmlElement(
        "acknowledge1", {"transferidack", "stamprec", "stampproc"},
        {Format("{}", block.TransferId), XmlStampText(block.StampRec), XmlStampText(block.StampProc)}, true, items);
}

// Renders the blocks of an answer package.
std::string TargetXml(TStream& stream) {
    // The counterpart of TSourceXml::Render for answers: again one string per group and a fixed
    // order of output, but no relation blocks and so no use of the cache.
    std::string acks1, acks3, resends;
    for (int kind = PeekBlockKind(stream); kind >= 0; kind = PeekBlockKind(stream)) {
        switch (kind) {
            case kBlockAck1:
                acks1 += Ack1Element(stream);
                break;
            case kBlockAck3: {
                const TAck3Block b = ReadAck3Block(stream);
                acks3 += TMirrovan::XmlElement("acknowledge3", {"transferidack", "stampsent"},
                                               {Format("{}", b.TransferId), XmlStampText(b.StampSent)}, false, "");
                break;
            }
            case kBlockResend:
                resends += TSourceXml::ResendElement(ReadResendBlock(stream));
                break;
            default:
                RaiseBadPackage();
        }
    }
    std::string out;
    if (!acks1.empty()) out += TMirrovan::XmlElement("acknowledges1", {}, {}, true, acks1);
    if (!acks3.empty()) out += TMirrovan::XmlElement("acknowledges3", {}, {}, true, acks3);
    if (!resends.empty()) out += TMirrovan::XmlElement("resends", {}, {}, true, resends);
    return out;
}

}  // namespace

// Removes the encoder layers, checks the plain package, renders its blocks as the status demands
// and puts the root element and document head around them. Errors leave as exceptions, so a caller
// never gets part of a document.
std::string TMirrovanReplication::PackageToXml(TStream& stream, uint8_t level) {
    std::unique_ptr<TStream> decoded = UnwrapPackageLayers(Self(), stream);
    // decoded owns the plain package and has to live as long as this reference, that is to the end
    // of the method.
    TStream& package = decoded ? *decoded : stream;
    package.SetPosition(0);
    const TPackageHeader header = ReadPackageHeader(package);
    // The magic number comes before the checksum, so that a stream of another kind is reported as
    // that and not as a damaged package. No block is read until both checks have passed, and the
    // rendering reads on from where they leave the stream.
    CheckPackageMagic(header);
    CheckPackageCrc(header, package);
    std::string content;
    if (header.Status == kPackageSource)
        content = TSourceXml(Self(), header).Render(package);
    else if (header.Status == kPackageTarget)
        content = TargetXml(package);
    else
        RaiseBadPackage();
    // A package that names its predecessor (PackageLink.h) shows it last.
    const std::string element =
        XmlElement("package",
                   {"version", "schemaid", "transferid", "status", "srcdbid", "tgtdbid", "groupid", "stamp",
                    header.Link.Linked ? "prevtransferid" : ""},
                   {VersionText(header.Version), Format("{}", header.SchemaId), Format("{}", header.TransferId),
                    header.Status == kPackageSource ? "source" : "target", Format("{}", header.SourceDBId),
                    Format("{}", header.TargetDBId), Format("{}", header.GroupId), XmlStampText(header.Stamp),
                    Format("{}", header.Link.PreviousTransferId)},
                   true, content);
    // The level affects the document head only; the package element is the same for every level.
    return XmlHeader(kXmlDocumentName, kXmlSystemId, level) + element;
}

}  // namespace mirro
