// filter_fixture.hpp - a small log whose entries tell the filter rules apart.
#pragma once

#include "filter_test_util.hpp"

namespace filtertest
{

// Sequence numbers 1..10, newest first in every listing.
inline std::vector<Entry> smallLog()
{
    return {
        {1, 0, 1, 5, 1000, "ZTX001", {{"Message", "System boot"}}},
        {2, 3, 2, 5, 1001, "DSK12", {{"Message", "Disk failure on bay 2"}}},
        {3, 3, 3, 7, 1002, "ABC123", {{"Message", "All good"}}},
        {4, 2, 1, 7, 1003, "ZTA34", {{"Message", "User login"}}},
        {5, 0, 0, 5, 1004, "AB", {}},
        {6, 1, 2, 9, -5, "ZTS1", {{"Message", "pdisk removed"}}},
        {7, 3, 1, 5, 1006, "XDISK9", {{"FQDD", "disk/bay-1"}}},
        {8,
         6,
         3,
         5,
         1007,
         "ZTJ0601",
         {{"Message", "Config job"},
          {"ConfigResults", "<JobID>JID_12</JobID>"},
          {"PreviousSequenceOfLogs", "01"}}},
        {9, 4, 1, 5, 1007, "LOG7", {{"Message", "log"}}},
        {10, 5, 2, 77, 1009, "abc9", {{"Message", "keyword at end: disk"}}},
    };
}

} // namespace filtertest
