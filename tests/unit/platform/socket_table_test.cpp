// Finding a connection's owner in the text of the kernel's socket tables, as this machine's
// kernel prints them (words of the address as little-endian numbers).
#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"
#include "platform/socket_table.h"

namespace numeko {

namespace {

// The first line is always passed over as a heading, whatever it holds, as the "a matching first
// line is the heading" case checks.
const std::string kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One row: the fields up to the uid, then the rest as the kernel prints them.
std::string row(const std::string& local, const std::string& remote, const std::string& uid) {
    // Puts uid in the column after the fields up to the retransmit count, and the two addresses in
    // the columns after the slot number.
    return "   0: " + local + " " + remote + " 01 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 821073 1 0000000045b3b1d3 100 0 0 10 0\n";
}

// Its last word is the same 0100007F as the IPv4 rows, and the mapped marker sits in the third
// word; the case that moves the marker to the second word must not match.
const char kMapped[] = "0000000000000000FFFF00000100007F";

}  // namespace

// A row matches only when its local endpoint is the connecting socket and its remote endpoint is
// ours, so the reverse row is rejected.
TEST(SocketTable, OwnerOfTheRowFromOneEndpointToTheOther) {
    // 127.0.0.1:40000 (the connecting socket) to 127.0.0.1:8080 (ours).
    const platform::TableEndpoint theirs{platform::makeAddress(127, 0, 0, 1), 40000};
    // The ports appear in the rows as big-endian hex: 40000 is 9C40 and 8080 is 1F90.
    const platform::TableEndpoint ours{platform::makeAddress(127, 0, 0, 1), 8080};
    const struct {
        const char* what;
        std::string table;
        bool found;
        unsigned long uid;
    } cases[] = {
        {"IPv4 row", kHeading + row("0100007F:9C40", "0100007F:1F90", "1000"), true, 1000},
        {"lower-case hex", kHeading + row("0100007f:9c40", "0100007f:1f90", "7"), true, 7},
        {"after other rows",
         kHeading + row("0100007F:9C41", "0100007F:1F90", "1") +
             row("0100007F:1F90", "0100007F:9C40", "2") +
             row("0100007F:9C40", "0100007F:1F90", "3"),
         true, 3},
        {"IPv4-mapped tcp6 row",
         kHeading + row(std::string(kMapped) + ":9C40", std::string(kMapped) + ":1F90", "65534"),
         true, 65534},
        {"only the opposite direction", kHeading + row("0100007F:1F90", "0100007F:9C40", "5"),
         false, 0},
        {"another address", kHeading + row("0200007F:9C40", "0100007F:1F90", "5"), false, 0},
        {"IPv6 loopback, not mapped",
         kHeading + row("00000000000000000000000001000000:9C40",
                        "00000000000000000000000001000000:1F90", "5"),
         false, 0},
        {"mapped marker in the wrong word",
         kHeading +
             row("00000000FFFF0000000000000100007F:9C40", std::string(kMapped) + ":1F90", "5"),
         false, 0},
        {"the heading alone", kHeading, false, 0},
        {"a matching first line is the heading", row("0100007F:9C40", "0100007F:1F90", "5"), false,
         0},
        {"empty", "", false, 0},
        {"malformed lines, then a good row",
         kHeading + "garbage\n" + "   0: 0100007F:9C40 0100007F:1F90 01\n" +
             row("0100007F:9C40", "0100007F:1F90", "x5") +
             row("0100007F:9C40", "0100007F:1F90", "-5") +
             row("0100007F9C40", "0100007F:1F90", "5") +
             row("0100007F:9C40:", "0100007F:1F90", "5") +
             row("0x00007F:9C40", "0100007F:1F90", "5") +
             row("0100007F:+C40", "0100007F:1F90", "5") +
             row("100007F:9C40", "0100007F:1F90", "5") + row("0100007F:", "0100007F:1F90", "5") +
             row("0000000000000000FFFF00000100007:9C40", "0100007F:1F90", "5") +
             row("0100007F:9C40", "0100007F:1F90", "42"),
         true, 42},
        {"a port beyond 16 bits does not wrap",
         kHeading + row("0100007F:19C40", "0100007F:1F90", "5"), false, 0},
    };
    // In "after other rows" only the third row has both endpoints right, so its uid 3 is expected.
    // In the malformed case every bad line is skipped, the "x5" and "-5" uids included, until the
    // final row gives 42. 19C40 is 105536, which would become 9C40 if cut to 16 bits, so it must
    // not match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sentinel shows that a lookup that finds nothing leaves uid untouched.
        unsigned long uid = 99999;
        EXPECT_EQ(platform::socketTableOwner(c.table, theirs, ours, uid), c.found);
        EXPECT_EQ(uid, c.found ? c.uid : 99999ul);
    }
}

}  // namespace numeko
