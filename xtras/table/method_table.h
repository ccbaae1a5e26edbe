// The Lingo interface of QuorTable: the method-table text the host registers, and the selector
// of each method (its line's place after the "xtra" line).
#pragma once

#include <cstdint>

namespace quortable {

// Each line ends in a line feed except the last; the blank before it is part of the line,
// except on the two media lines.
inline constexpr char kMethodTable[] =
    "xtra QuorTable \n"
    "new object me, integer db_object, string tableName \n"
    "forget object me \n"
    "getv object me --> any \n"
    "setv object me, any object \n"
    "mImportFile object me, string fileName, string field_mark, string rec_mark \n"
    "mGoFirst object me \n"
    "mGoLast object me \n"
    "mGoNext object me \n"
    "mGoPrevious object me \n"
    "mGo object me, integer toPosition \n"
    "mGetPosition object me \n"
    "mSetIndex object me, string indexName \n"
    "mSetCriteria object me, * \n"
    "mOrderBy object me, string fieldName, * \n"
    "mSelect object me \n"
    "mSelectCount object me \n"
    "mGetField object me, string fieldName, * \n"
    "mGetFieldType object me, string fieldName \n"
    "mSetField object me, string fieldName, any value \n"
    "mGetMedia object me, string fieldName, any castLib, any castMember\n"
    "mSetMedia object me, string fieldName, any castLib, any castMember\n"
    "mAddRecord object me \n"
    "mEditRecord object me \n"
    "mUpdateRecord object me \n"
    "mDeleteRecord object me \n"
    "mStatus object me \n"
    "mError object me, integer errorNumber \n"
    "mCustom object me, * \n"
    "--";

enum Selector : int32_t {
    kNew = 0,
    kForget,
    kGetv,
    kSetv,
    kImportFile,
    kGoFirst,
    kGoLast,
    kGoNext,
    kGoPrevious,
    kGo,
    kGetPosition,
    kSetIndex,
    kSetCriteria,
    kOrderBy,
    kSelect,
    kSelectCount,
    kGetField,
    kGetFieldType,
    kSetField,
    kGetMedia,
    kSetMedia,
    kAddRecord,
    kEditRecord,
    kUpdateRecord,
    kDeleteRecord,
    kStatus,
    kError,
    kCustom,
    kMethodCount,
};
static_assert(kMethodCount == 28);

}  // namespace quortable
