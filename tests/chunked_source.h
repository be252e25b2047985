// A byte source that hands on the bytes of another in pieces of chosen sizes,
// and may shorten runs of zero bytes as the file source shortens a sparse
// file's holes: what the reader's promise about its sources allows, for the
// tests and the reader's fuzz target to hold against the bytes in memory.
// Allocates nothing and throws nothing.
#pragma once

#include <cstddef>
#include <cstring>

#include "profile_reader.h"

struct TChunkedSource {
    TByteSource Inner;          // read as a run reads it, a whole buffer at a time
    const unsigned char* Data;  // the inner source's bytes, to decide where to cut
    std::size_t Size;
    const std::size_t* Pieces;  // bytes handed out per call, in turn
    std::size_t PieceCount;
    std::size_t Calls;          // calls so far, counted from where the turn starts
    bool ShortenZeroRuns;       // an even run of zeros from an even offset, or all to the end, as two
    std::size_t Offset;         // bytes of Inner handed out or passed over
    unsigned char Staged[kProfileReadBytes];
    std::size_t StagedPos;
    std::size_t StagedEnd;
};

// Starts `source` over `inner`, whose bytes are `data`; the turn of piece
// sizes starts at pieces[firstPiece % pieceCount].
inline void StartChunked(TChunkedSource& source, TByteSource inner, const unsigned char* data, std::size_t size,
                         const std::size_t* pieces, std::size_t pieceCount, std::size_t firstPiece,
                         bool shortenZeroRuns) {
    source.Inner = inner;
    source.Data = data;
    source.Size = size;
    source.Pieces = pieces;
    source.PieceCount = pieceCount;
    source.Calls = firstPiece;
    source.ShortenZeroRuns = shortenZeroRuns;
    source.Offset = 0;
    source.StagedPos = 0;
    source.StagedEnd = 0;
}

// Up to `count` bytes of the inner source, into `out` unless it is null;
// fewer only where the inner source ends.
inline std::size_t TakeChunked(TChunkedSource& s, unsigned char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (s.StagedPos == s.StagedEnd) {
            const std::size_t got = s.Inner.Read(s.Inner.Context, s.Staged, sizeof s.Staged);
            if (got == 0 || got > sizeof s.Staged) break;
            s.StagedPos = 0;
            s.StagedEnd = got;
        }
        std::size_t n = s.StagedEnd - s.StagedPos;
        if (n > count - done) n = count - done;
        if (out != nullptr) std::memcpy(out + done, s.Staged + s.StagedPos, n);
        s.StagedPos += n;
        done += n;
    }
    s.Offset += done;
    return done;
}

inline bool StartsZeroPair(const TChunkedSource& s, std::size_t offset) {
    return offset + 1 < s.Size && s.Data[offset] == 0 && s.Data[offset + 1] == 0;
}

inline std::size_t ReadChunked(void* context, unsigned char* buffer, std::size_t capacity) {
    TChunkedSource& s = *static_cast<TChunkedSource*>(context);
    // Past the end of Data the inner source has nothing more to give, and any
    // bytes it did give would make the answers differ.
    if (s.Offset >= s.Size) return TakeChunked(s, buffer, capacity);
    if (s.ShortenZeroRuns && s.Offset % 2 == 0 && StartsZeroPair(s, s.Offset) && capacity >= 2) {
        std::size_t run = 2;
        while (s.Offset + run < s.Size && s.Data[s.Offset + run] == 0) ++run;
        if (s.Offset + run < s.Size) run &= ~static_cast<std::size_t>(1);
        if (run > 2) {
            if (TakeChunked(s, nullptr, run) != run) return 0;
            buffer[0] = 0;
            buffer[1] = 0;
            return 2;
        }
    }
    std::size_t n = s.Pieces[s.Calls++ % s.PieceCount];
    if (n > capacity) n = capacity;
    if (n > s.Size - s.Offset) n = s.Size - s.Offset;
    if (s.ShortenZeroRuns) {
        // Stop short of a zero run that could be shortened, so that the next
        // call starts at it.
        for (std::size_t i = 2 - s.Offset % 2; i < n; i += 2) {
            if (StartsZeroPair(s, s.Offset + i)) {
                n = i;
                break;
            }
        }
    }
    return TakeChunked(s, buffer, n);
}

inline TByteSource ChunkedByteSource(TChunkedSource& source) { return {&source, ReadChunked}; }
