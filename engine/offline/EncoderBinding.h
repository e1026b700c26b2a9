#pragma once
// Encoder plug-ins (EncoderPlugin.h) around offline packages.
//
// An OFFENCODER text (after variable expansion) lists the encoders of a
// target: items separated by ",", each a name optionally followed by "/" and
// the encoder's parameters; empty items are skipped. Names must be plain
// (IsPlainPluginName, at most 10 characters).
//
// Sending applies every listed encoder in order; any failure (a name that is
// not plain, a library that cannot be loaded, EncProcess answering false, an
// output that does not start with a wrapper header of that encoder) fails the
// package: it is never sent without one of its layers.
//
// Receiving unwraps layer after layer while the package starts with a wrapper
// header. A layer's encoder is loaded only when its name is listed (compared
// exactly) in the target's OFFENCODER text; at most kMaxEncoderLayers layers
// are unwrapped.
// Every failure raises EMirrovanError code 1.
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"

namespace mirro {

class TMirrovan;

inline constexpr int kMaxEncoderLayers = 8;

struct TEncoderItem {
    std::string Name;
    std::string Params;
};

// The items of an OFFENCODER text; a name that is not plain raises
// EMirrovanError code 1 "Bad encoder name "<name>"".
std::vector<TEncoderItem> ParseEncoderList(const std::string& list);

// Encodes stream with every encoder of list (logging "Encoding: <item>" on
// DBLog channel 0 per item); returns the outermost layer positioned at 0, or
// null when the list names no encoder. Errors: "Cannot load encoder library
// "<list>"", "Encoder error: "<list>": "<text>"".
std::unique_ptr<TStream> EncodePackage(TMirrovan& replicator, TStream& stream, const std::string& list,
                                       const std::string& transferParams);

// Which encoders DecodePackage may load for the layers it meets.
struct TEncoderPolicy {
    // Any plain name (the package-to-XML converter, which has no target
    // configuration); otherwise only the names of Listed, compared exactly.
    bool AnyPlainName = false;
    std::vector<TEncoderItem> Listed;
    // An encoder failing without a text is reported as "failed without an
    // error text"; otherwise its empty text is kept.
    bool ExplainSilentFailure = true;
};

// The encoders of an OFFENCODER text; a list that does not parse allows none.
TEncoderPolicy ListedEncoders(const std::string& list);

// Any plain-named encoder; a failing encoder's empty text stays empty.
TEncoderPolicy AnyPlainEncoder();

// Undoes the wrappers of the package at the start of stream; returns the
// plain package positioned at 0, or null when stream itself is plain (then
// positioned at 0). Logs "Decoding: <name>/<params>" on DBLog channel 0 per
// layer. Errors: "Encoder "<name>" is not configured for this target" (a
// name the policy does not allow), "Cannot load encoder library "<name>"",
// "Encoder error: "<name>": "<text>"", "Too many encoder layers", and the
// reader's package errors.
std::unique_ptr<TStream> DecodePackage(TMirrovan& replicator, TStream& stream, const TEncoderPolicy& policy);

// DecodePackage with the encoders of an OFFENCODER text (ListedEncoders).
std::unique_ptr<TStream> DecodePackage(TMirrovan& replicator, TStream& stream, const std::string& list);

}  // namespace mirro
