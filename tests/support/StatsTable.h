#pragma once
// One table of calls for the statistics' tests, local and on the server: the
// buckets where counting goes wrong most easily.

#include "calllog/CallRecord.h"

namespace kptest {

struct TableCall {
    int type;
    int year, month, day, hour, minute;
    const char* caller;
    int recSeconds; // 0: no recording
};
// Mon 2020-12-28 .. Sun 2021-01-03 is ISO week 2020-W53; Mon 2024-12-30 is in
// 2025-W01. Europe/Berlin skips 02:00-03:00 on 2021-03-28 and has 02:30 twice
// on 2021-10-31.
inline constexpr TableCall kStatsCalls[] = {
    {CallRecord::Incoming, 2020, 12, 28, 9, 0, "02071234567", 65},
    {CallRecord::Outgoing, 2020, 12, 31, 23, 59, "02071234567", 0},
    {CallRecord::Unanswered, 2021, 1, 1, 0, 0, "5550142", 0},
    {CallRecord::Incoming, 2021, 1, 3, 12, 30, "5550142", 3600},
    {CallRecord::Memo, 2021, 1, 4, 8, 0, "", 42},
    {CallRecord::Incoming, 2024, 12, 30, 10, 0, "02071234567", 7},
    {CallRecord::Outgoing, 2025, 1, 2, 16, 45, "0033142685300", 300},
    {CallRecord::Incoming, 2021, 3, 28, 1, 59, "5550142", 10},
    {CallRecord::Incoming, 2021, 3, 28, 2, 30, "02071234567", 20},
    {CallRecord::Outgoing, 2021, 3, 28, 3, 0, "02071234567", 0},
    {CallRecord::Incoming, 2021, 10, 31, 2, 30, "5550142", 30},
    {CallRecord::Unanswered, 2021, 10, 31, 2, 30, "02071234567", 0},
    {CallRecord::Incoming, 2021, 6, 30, 23, 59, "112", 15},
    {CallRecord::Memo, 2024, 2, 29, 23, 59, "", 90},
    {7, 2024, 3, 1, 0, 0, "112", 5},                           // a type the recorder may add: counted, in no direction
    {CallRecord::Incoming, 2040, 3, 5, 23, 59, "5550142", 12}, // past the archive's time key (2038)
};

} // namespace kptest
