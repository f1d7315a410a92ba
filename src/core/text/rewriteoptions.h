#pragma once

#include "outputencoding.h"
#include "sizelimits.h"

class QTextCodec;

// How a replace run reads and writes its files, and whether it writes them at all. The defaults are the
// window's: one encoding for every file, written without byte-order mark and with CR LF line ends, every
// file rewritten.
struct RewriteOptions
{
    enum class LineEnds
    {
        CrLf,
        Lf,
        Keep, // the file's own style, from its first line end (CR LF, LF or a lone CR); CR LF where it has
              // none
    };

    // Null: each file in the encoding its bytes show (EncodingDetector), and written back in it; a file read
    // through its byte-order mark then keeps the mark.
    QTextCodec* codec = nullptr;
    QTextCodec* fallback = nullptr; // for files that are neither marked nor UTF-8; null: the system's
    LineEnds lineEnds = LineEnds::CrLf;
    // Every file written in this encoding instead of the one it was read in (with the target's own mark, if
    // any); Keep: as read.
    OutputEncoding::Target convertTo = OutputEncoding::Target::Keep;
    bool keepByteOrderMark =
        false;                 // a file read through its mark is written with one, if the encoding has one
    bool onlyMatching = false; // a file where no rule matched is left as it was
    bool dryRun = false;       // everything but the writing
    // A dry run hands each file's content and the content the run would give it back in its report (for a
    // preview of a few files at a time: both are held in memory).
    bool handBackContent = false;
    bool countMatches = false;
    // Files larger than this, and results that would grow larger, are streamed (SizeLimits::streamFromBytes),
    // in pieces of streamPieceBytes; smaller values let tests stream small files.
    qint64 streamFromBytes = SizeLimits::streamFromBytes;
    int streamPieceBytes = 1024 * 1024;
};
