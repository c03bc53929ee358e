// The folder velt proposes for the files a person saves (recordings, parameter backups).
#pragma once
#include <QString>

namespace velt::windows {

// The desktop's documents folder (the XDG user dirs' XDG_DOCUMENTS_DIR, else ~/Documents),
// created when it does not exist yet, so that the name proposed in it can be saved at once; the
// home folder when there is none or it cannot be made.
QString documentsFolder();

} // namespace velt::windows
