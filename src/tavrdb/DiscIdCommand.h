// tavrdb id: the IDs the title services know a disc by, from its image or its drive.
#pragma once

#include <iosfwd>
#include <string>

namespace tavr {

// Prints the MusicBrainz disc ID and the freedb ID of the disc in `source` (a disc image, or
// a drive under /dev), one a line. 0 done, 1 no disc there, 2 the file cannot be read.
int PrintDiscIds(const std::string& source, std::ostream& out, std::ostream& err);

}  // namespace tavr
