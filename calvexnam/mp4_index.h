#pragma once
// The boxes of the fragmented MP4 files the MP4 writer records: libavformat writes an empty
// index (moov) at the start and then one fragment at a time, a moof box (that fragment's
// index) followed by an mdat box with its samples. These two steps work on such a file after
// libavformat is done with it, through a descriptor open for reading and writing.

#include <cstdint>

namespace calvex::mp4
{

// Cuts the file after its last whole fragment (a moof whose mdat is not whole goes with it),
// so that a fragment cut short by a failed write does not follow the readable ones. Shrinking
// needs no room on a full disk. Returns the new size, or -1 when it could not be read or cut.
int64_t trimToWholeFragments(int fd);

// The samples of the file's whole fragments (those a reader finds in it), or -1 with errno
// set when it cannot be read as one written that way (EIO).
int64_t samplesInWholeFragments(int fd);

// Makes the file a plain MP4: appends one index for every sample of the fragments and then
// turns the start's empty index and the fragments' own indexes into free space, in place,
// in steps after each of which the file reads with every sample (a kill in between loses
// nothing). When the index cannot be appended the file is cut back to its fragments.
// Returns 0 or the errno value of the cause (EIO for a file it cannot read as one written
// that way).
int writeWholeIndex(int fd);

} // namespace calvex::mp4
