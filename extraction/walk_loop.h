// The one loop of imgspill over the walk's events (fat/walker.h): the
// extraction's, the listing's or the test's. It alone decides what an
// event shows, asks and makes, and when the run ends: before every event
// but a file the batch puts off, what the batch put off is settled
// (extract.h: settle), so that no line, question, file or stop comes
// before the files the walk met ahead of it; an N to any question of the
// run (a damage, a name taken, a folder not entered, a time or attributes
// not set) ends it at once (exit code 1), and a read of the image that
// fails stops it after the settling. A file is handed on as begin, its pieces (the
// damage where it falls among them), end.
#pragma once

#include "extraction/extract.h"
#include "extraction/listing.h"
#include "extraction/reports.h"
#include "extraction/testing.h"
#include "fat/walker.h"

namespace extraction {

// Pulls every event of w and acts on it as the run says, up to the end,
// handing each one, and each file's bytes, to the reports r first (a file
// the batch puts off only where r hashes no file, the batch being off
// otherwise).
void walk_loop(fat::walker& w, extraction_run& run, reports& r);
void walk_loop(fat::walker& w, listing_run& run, reports& r);
void walk_loop(fat::walker& w, test_run& run, reports& r);

}  // namespace extraction
