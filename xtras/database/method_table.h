// The Lingo interface of QuorBase: the method-table text the host registers, and the selector
// of each method (its line's place after the "xtra" line).
#pragma once

#include <cstdint>

namespace quorbase {

// Each line ends in one blank and a line feed, the last one too.
inline constexpr char kMethodTable[] =
    "xtra QuorBase \n"
    "new object me, string dbName, string openMode, * \n"
    "forget object me \n"
    "mGetRef object me \n"
    "mCreateTable object me, string tableName \n"
    "mCreateField object me, string tableName, string fieldName, * \n"
    "mCreateIndex object me, string tableName, string indexName, string isUnique, string "
    "fieldName, string order, * \n"
    "mBuild object me \n"
    "mGetDBVersion object me \n"
    "mStatus object me \n"
    "mSetPassword object me, string oldPassword, string newPassword \n"
    "mDumpStructure object me \n"
    "mError object me, integer errorNumber \n"
    "mCustom object me, * \n";

enum Selector : int32_t {
    kNew = 0,
    kForget,
    kGetRef,
    kCreateTable,
    kCreateField,
    kCreateIndex,
    kBuild,
    kGetDBVersion,
    kStatus,
    kSetPassword,
    kDumpStructure,
    kError,
    kCustom,
    kMethodCount,
};

}  // namespace quorbase
