#include "windows/documentsfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velt::windows {

QString documentsFolder()
{
    // On a new account the folder the desktop names may not exist yet (xdg-user-dirs makes it at
    // the first graphical login, and not every desktop runs it).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && (QFileInfo(documents).isDir() || QDir().mkpath(documents)) && QFileInfo(documents).isWritable())
        return documents;
    return QDir::homePath();
}

} // namespace velt::windows
