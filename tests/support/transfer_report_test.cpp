// The report of a transfer that failed or came short names the DOS call it
// stopped in, of at most 0FFFFh bytes, whatever the size of the transfer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/transfer_report.h"

namespace {

using lines = std::vector<std::string>;

TEST(TransferReport, NamesTheDosCallItStoppedIn) {
  struct row {
    const char* what;
    uint16_t code;
    // Both are totals for the whole transfer, so the report itself has to work out which call they
    // end in.
    std::size_t requested, moved;
    lines written;
  };
  // 140000 bytes go as calls of 65535, 65535 and 8930, so 65535 + 7 moved stops in the second;
  // code 5 is nonzero, so those 7 bytes are reported as 0. With code 0 the partial count stands:
  // 70000 requested and 65545 moved gives 4465 requested, 10 written. A call of zero bytes cannot
  // come short, hence its different heading.
  const row rows[] = {
      {"a full disk in the one call", 0, 512, 100,
       {"**** Disk full writing file", "     DOS error number = 0", "     Requested 512 bytes, wrote 100 bytes"}},
      {"an error counts nothing of its call", 29, 512, 100,
       {"**** Disk full writing file", "     DOS error number = 29", "     Requested 512 bytes, wrote 0 bytes"}},
      {"an error in a call of nothing", 29, 0, 0,
       {"**** Failure to write file", "     DOS error number = 29", "     Requested 0 bytes, wrote 0 bytes"}},
      {"a full disk in the second call", 0, 70000, 65535 + 10,
       {"**** Disk full writing file", "     DOS error number = 0", "     Requested 4465 bytes, wrote 10 bytes"}},
      {"a full disk where the first call ended", 0, 140000, 65535,
       {"**** Disk full writing file", "     DOS error number = 0", "     Requested 65535 bytes, wrote 0 bytes"}},
      {"an error in the second of three calls", 5, 140000, 65535 + 7,
       {"**** Disk full writing file", "     DOS error number = 5", "     Requested 65535 bytes, wrote 0 bytes"}},
  };
  // EXPECT_EQ carries on after a mismatch, so r.what is needed to tell which row failed.
  for (const row& r : rows) EXPECT_EQ(support::write_report(r.code, r.requested, r.moved), r.written) << r.what;
  // A short read with code 0 keeps the failure heading, where a write would report a full disk.
  EXPECT_EQ(support::read_report(0, 512, 300),
            (lines{"**** Failure to read file", "     DOS error number = 0", "     Requested 512 bytes, read 300 bytes"}));
  EXPECT_EQ(support::read_report(100, 512, 0),
            (lines{"**** Failure to read file", "     DOS error number = 100", "     Requested 512 bytes, read 0 bytes"}));
}

}  // namespace
