// A host's check of the record a module's run left: a host runs the module
// twice on the same settings, each time on a fresh block (host_grid.h) whose
// every byte is that run's sentinel but for the RowCount and ColCount it
// sets, and then checks each block alone and both together. gridhost and the
// playground's careful host (record.mjs, through the WebAssembly) both call
// these, so that a broken record is told in the same words by both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_grid.h"
#include "surface.h"

// One run's block as the module left it: the guard, the record of
// AllocatedRows rows, and everything after it up to Size bytes, all watched;
// and the RowCount and ColCount the host set.
struct TRunBlock {
    const unsigned char* Bytes = nullptr;
    std::size_t Size = 0;
    int32_t AllocatedRows = 0;
    int32_t HostRows = 0;
    int32_t HostCols = 0;
};

// Readies the block of run `run` (0 or 1): every one of its `size` bytes the
// run's sentinel, and in the record, kHostGuardBytes in, the host's RowCount
// and ColCount.
void PrepareRunBlock(unsigned char* block, std::size_t size, int run, int32_t hostRows, int32_t hostCols);

// The checks one run can make alone (on a block of at least RunBlockBytes,
// else it fails): nothing written before or after the
// record, nor in the host's part of its head; Kind is 2; the declared R and C
// fit the record (R no more than the rows allocated, C no more than a row's
// slots) and are not negative, unless the host set that very count, which a
// Size other than 0 and 1 keeps as it is (a negative count then declares no
// points, and columns past a row's slots are not written); no point outside
// the declared points written.
// On failure sets `problem` to words that complete "it ..." ("it wrote
// point (9, 0), outside the 9 x 129 grid it declared").
bool CheckRunBlock(const TRunBlock& block, int run, std::string& problem);

// The checks of both runs together, once each has passed its own: the same
// Kind, R and C; every coordinate of the declared points written (it does not
// hold the sentinel in both runs) and the same in both, so nothing of the
// result came from bytes the module must not read; every coordinate finite.
// Fills `surface` from the first run.
bool CheckBothRunBlocks(const TRunBlock (&blocks)[2], TSurface& surface, std::string& problem);

// The surface of a block that passed CheckRunBlock: its Kind and declared
// points, a negative count taken as 0 and columns past a row's slots left out.
TSurface RunSurface(const TRunBlock& block);
