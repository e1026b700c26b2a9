#pragma once
// An answer package ('T') without an acknowledge1 block: made at the end of
// a target run's processing when the run answered no data package but holds
// a data package that arrived before a predecessor the target has not
// received (PackageOrder.h). Otherwise the source would hear of it only with
// the answer of a data package it may never send again. It carries a resend
// block for every package to report (RESEND_FLAG 'Y': that one, and any
// received more than once).
//
// The source processes it like any answer (resend blocks only) and confirms
// it like any answer, with an acknowledge2 block; as it answers no data
// package, that block names data package 0.
#include <cstdint>
#include <string>

namespace mirro {

class TMirrovan;
class TIBDatabase;

// Builds the answer, records it in TRANSFER and saves it in dir (in the
// default transaction of database, committed here); returns its TRANSFERID,
// 0 when no waiting package is to be reported.
int32_t PrepareReceiptAnswer(TMirrovan& replicator, TIBDatabase& database, const std::string& prefix, int32_t schemaId,
                             int32_t groupId, int32_t sourceDBId, int32_t dbId, const std::string& dir);

}  // namespace mirro
